#include "loader/mycookiejar.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include <QFile>

namespace {

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

} // namespace

MyCookieJar::MyCookieJar() = default;

bool MyCookieJar::isSendable(const QNetworkCookie& cookie)
{
    const QByteArray name = cookie.name();
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (isControl(c) || c == ' ' || c == '=' || c == ';' || c == ',')
            return false;
    }
    for (const char c : cookie.value()) {
        if (isControl(c) || c == ';')
            return false;
    }
    return true;
}

bool MyCookieJar::useCookie(const QUrl&, const QString& name, const QString& value)
{
    const QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    if (!isSendable(cookie))
        return false;
    extraCookies.append(cookie);
    return true;
}

QList<QNetworkCookie> MyCookieJar::cookiesForUrl(const QUrl& url) const
{
    QList<QNetworkCookie> cookies = QNetworkCookieJar::cookiesForUrl(url);
    cookies.append(extraCookies);
    return cookies;
}

void MyCookieJar::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Text mode drops the carriage returns, so a file written with CR LF line ends reads back too.
    // A damaged or foreign file can parse into cookies of binary garbage; those are left out rather
    // than stored, sent and written back.
    QList<QNetworkCookie> cookies;
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(file.readAll())) {
        if (isSendable(cookie))
            cookies.append(cookie);
    }
    setAllCookies(cookies);
}

bool MyCookieJar::saveToFile(const QString& path, QString* why)
{
    // Written beside the old file and renamed over it, so a failed save never loses the old cookies;
    // a link planted at the path is followed only within its folder.
    OutputTarget file(LocalPath::encode(path), OutputTarget::CompanionFile);
    bool saved = file.open();
    if (saved) {
        // A failed write is kept by the device and fails the commit, with the reason.
        for (const QNetworkCookie& cookie : allCookies()) {
            file.device()->write(cookie.toRawForm(QNetworkCookie::Full));
            file.device()->write(";\n");
        }
        saved = file.commit();
    }
    if (!saved && why)
        *why = file.errorString();
    return saved;
}
