// What a page adds to its traffic beyond the address: the POST body, the proxy, credentials and the
// handling of TLS errors.
#include "loader/resourceobject.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>

QByteArray postBody(const QList<PostField>& fields)
{
    QUrlQuery query;
    for (const PostField& field : fields)
        query.addQueryItem(field.name, field.value);
    return query.query(QUrl::FullyEncoded).toUtf8();
}

void applyProxy(QNetworkAccessManager& manager, const ProxySettings& settings)
{
    if (settings.host.isEmpty())
        return;
    QNetworkProxy proxy;
    proxy.setHostName(settings.host);
    proxy.setPort(static_cast<quint16>(settings.port));
    proxy.setType(static_cast<QNetworkProxy::ProxyType>(settings.type));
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
        // A line break would end the header early and let the rest pose as a header of its own.
        const auto hasBreak = [](const QString& s) {
            return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
        };
        if (header.first.isEmpty() || hasBreak(header.first) || hasBreak(header.second)) {
            warn(QStringLiteral("Dropped custom header \"%1\": a header name must not be empty and neither name nor value may hold a line break")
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
        authenticator->setUser(settings.username);
        authenticator->setPassword(settings.password);
        ++loginTry;
        return;
    }
    error(QStringLiteral("Invalid username or password"));
}

void ResourceObject::sslErrors(QNetworkReply* reply, const QList<QSslError>&)
{
    reply->ignoreSslErrors();
    warning(QStringLiteral("SSL error ignored"));
}
