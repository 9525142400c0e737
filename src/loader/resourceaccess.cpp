// What a page adds to its traffic beyond the address: the POST body, the proxy, credentials and the
// handling of TLS errors.
#include "loader/resourceobject.h"

#include "loader/mynetworkaccessmanager.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslError>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

QByteArray postBody(const QList<PostField>& fields)
{
    QUrlQuery query;
    for (const PostField& field : fields)
        query.addQueryItem(field.name, field.value);
    // The server reads the body as a form, where '+' stands for a blank; QUrlQuery leaves a literal
    // '+' of a field as it is, so "1+1" would arrive as "1 1". Blanks are already "%20" here, so
    // every '+' left is one of the fields' own.
    return query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")).toUtf8();
}

void applyProxy(QNetworkAccessManager& manager, const ProxySettings& settings)
{
    if (settings.host.isEmpty())
        return;
    QNetworkProxy proxy;
    proxy.setHostName(settings.host);
    proxy.setType(static_cast<QNetworkProxy::ProxyType>(settings.type));
    quint16 port = static_cast<quint16>(settings.port);
    const bool portUsed = proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    if (portUsed && (settings.port < 0 || settings.port > 65535)) {
        // Cut to 16 bits, 70000 would quietly become port 4464, and falling back to no proxy would
        // send traffic meant for the proxy straight to the servers. Port 0 refuses every connection,
        // so each request fails as one through an unreachable proxy, and the reason is told.
        port = 0;
        if (auto* mine = qobject_cast<MyNetworkAccessManager*>(&manager))
            Q_EMIT mine->warning(QStringLiteral("Proxy port %1 is outside 0..65535: requests through the proxy %2 will fail")
                                        .arg(settings.port)
                                        .arg(settings.host));
    }
    proxy.setPort(port);
    if (proxy.type() == QNetworkProxy::HttpProxy)
        proxy.setCapabilities(QNetworkProxy::CachingCapability | QNetworkProxy::TunnelingCapability);
    if (!settings.user.isEmpty())
        proxy.setUser(settings.user);
    if (!settings.password.isEmpty())
        proxy.setPassword(settings.password);
    manager.setProxy(proxy);
}

bool setCustomHeaders(QNetworkRequest& request, const PairList& headers,
                      const std::function<void(const QString&)>& warn)
{
    bool allSet = true;
    for (const auto& header : headers) {
        // A line break would end the header early and let the rest pose as a header of its own; a
        // blank or ':' in the name would make the text after it part of the value of another name.
        const auto hasControl = [](const QString& s) {
            return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
        };
        const bool badName = header.first.isEmpty() || hasControl(header.first)
            || header.first.contains(QLatin1Char(' ')) || header.first.contains(QLatin1Char(':'));
        if (badName || hasControl(header.second)) {
            warn(QStringLiteral("Dropped custom header \"%1\": a header name must not be empty or hold a blank or ':', and neither name nor value may hold a line break or another control character")
                     .arg(header.first.simplified()));
            allSet = false;
            continue;
        }
        request.setRawHeader(header.first.toLatin1(), header.second.toLatin1());
    }
    return allSet;
}

void ResourceObject::handleAuthenticationRequired(QNetworkReply*, QAuthenticator* authenticator)
{
    if (settings.username.isEmpty()) {
        error(QStringLiteral("Authentication Required"));
        return;
    }
    if (loginTry < 2) {
        // After a refusal Qt hands back the authenticator still holding the refused credentials, and
        // takes an answer that changes nothing for giving up: the second offer would never be sent
        // and the third challenge, with its message, never come. Detaching marks it as answered anew.
        if (authenticator->user() == settings.username && authenticator->password() == settings.password)
            authenticator->detach();
        authenticator->setUser(settings.username);
        authenticator->setPassword(settings.password);
        ++loginTry;
        return;
    }
    error(QStringLiteral("Invalid username or password"));
}

void ResourceObject::sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (settings.ignoreTlsErrors) {
        reply->ignoreSslErrors();
        warning(QStringLiteral("SSL error ignored"));
        return;
    }
    // Left unignored, the reply fails with a handshake error, which is recorded as its failure.
    QStringList reasons;
    for (const QSslError& sslError : errors)
        reasons << sslError.errorString();
    reasons.removeDuplicates();
    error(QStringLiteral("Refused the TLS certificate of %1: %2 (--ignore-tls-errors accepts it)")
              .arg(reply->url().host(), reasons.join(QStringLiteral("; "))));
}
