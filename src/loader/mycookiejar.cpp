#include "loader/mycookiejar.h"

#include <QFile>
#include <QSaveFile>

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

bool MyCookieJar::saveToFile(const QString& path)
{
    // Written beside the old file and renamed over it, so a failed save never loses the old cookies.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QNetworkCookie& cookie : allCookies()) {
        file.write(cookie.toRawForm(QNetworkCookie::Full));
        file.write(";\n");
    }
    return file.commit();
}
