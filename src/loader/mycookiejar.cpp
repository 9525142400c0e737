#include "loader/mycookiejar.h"

#include <QFile>
#include <QSaveFile>

MyCookieJar::MyCookieJar() = default;

void MyCookieJar::useCookie(const QUrl&, const QString& name, const QString& value)
{
    extraCookies.append(QNetworkCookie(name.toUtf8(), value.toUtf8()));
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
    setAllCookies(QNetworkCookie::parseCookies(file.readAll()));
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
