#pragma once

#include "support/httpserver.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

// The loopback test server speaking HTTPS with a self-signed certificate for 127.0.0.1, made at
// start by the openssl command in a temporary folder. Routes, handlers and the request log are those
// of TestHttpServer.
//
//     TestHttpsServer server;
//     QVERIFY2(server.listen(), qPrintable(server.failure()));
//     server.route("/", TestHttpResponse::html("<p>secret</p>"));
//     load(server.url("/"));   // https://127.0.0.1:<port>/
class TestHttpsServer : public TestHttpServer {
    Q_OBJECT
public:
    explicit TestHttpsServer(QObject* parent = nullptr);

    // Makes the certificate (once), then listens on 127.0.0.1. False when openssl is missing or
    // failed; failure() tells why.
    bool listen();
    QString failure() const;

    // "https://127.0.0.1:<port>" followed by the path. These hide the plain server's http:// forms.
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QString urlString(const QString& path = QStringLiteral("/")) const;

    QSslCertificate certificate() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool makeCertificate();

    QTemporaryDir folder;
    QSslCertificate cert;
    QSslKey key;
    QString why;
};
