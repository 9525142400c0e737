#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

// The cookie jar that all pages of one job share: configured cookies go with every request, and the
// stored cookies can be read from and saved to a cookie file.
class MyCookieJar : public QNetworkCookieJar {
public:
    MyCookieJar();

    void useCookie(const QUrl& url, const QString& name, const QString& value);
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    void loadFromFile(const QString& path);
    // Replaces the file atomically; returns false when it could not be written.
    bool saveToFile(const QString& path);

    QList<QNetworkCookie> extraCookies;
};
