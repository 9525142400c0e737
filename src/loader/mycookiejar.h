#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

// The cookie jar that all pages of one job share: configured cookies go with every request, and the
// stored cookies can be read from and saved to a cookie file.
class MyCookieJar : public QNetworkCookieJar {
public:
    MyCookieJar();

    // Returns false, and keeps nothing, when the cookie could not be sent intact (see isSendable).
    bool useCookie(const QUrl& url, const QString& name, const QString& value);
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    void loadFromFile(const QString& path);
    // Replaces the file atomically; returns false, with why set when given, when it could not be
    // written. A symbolic link at path is followed only into the same folder.
    bool saveToFile(const QString& path, QString* why = nullptr);

    // A cookie travels as "name=value" inside one Cookie header line, written as it stands. A name
    // that is empty or holds a blank, '=', ';', ',' or a control character, or a value that holds
    // ';' or a control character, would break that line apart (into other cookies or headers).
    static bool isSendable(const QNetworkCookie& cookie);

    QList<QNetworkCookie> extraCookies;
};
