/*
 * Adds TLS to the loopback test server: a self-signed key and certificate are made once by running
 * the openssl command, and each accepted socket is wrapped in a QSslSocket carrying them before
 * the plain server's request handling takes over. listen must succeed before connections arrive,
 * since incomingConnection uses the stored key and certificate; each failure path leaves a reason
 * for failure().
 */
#include "support/httpsserver.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>

TestHttpsServer::TestHttpsServer(QObject* parent)
    : TestHttpServer(parent)
{
}

bool TestHttpsServer::makeCertificate()
{
    // A certificate kept from an earlier call makes this return at once, so listen() can run again
    // without invoking openssl.
    if (!cert.isNull())
        return true;
    if (!QSslSocket::supportsSsl()) {
        why = QStringLiteral("Qt has no TLS support here");
        return false;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        why = QStringLiteral("the openssl command is not installed");
        return false;
    }
    if (!folder.isValid()) {
        why = QStringLiteral("no temporary folder for the certificate");
        return false;
    }
    const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
    const QString certPath = folder.filePath(QStringLiteral("cert.pem"));
    QProcess process;
    // Merged channels put openssl's diagnostics into the single readAll below for the failure
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl, { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
                             QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") });
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("openssl wrote no key or certificate");
        return false;
    }
    key = QSslKey(keyFile.readAll(), QSsl::Rsa);
    cert = QSslCertificate(certFile.readAll());
    if (key.isNull() || cert.isNull()) {
        why = QStringLiteral("the key or certificate that openssl wrote does not parse");
        // The certificate is reset so a later call does not see this half-loaded pair as made and
        // report success.
        cert = QSslCertificate();
        return false;
    }
    return true;
}

bool TestHttpsServer::listen()
{
    if (!makeCertificate())
        return false;
    if (!TestHttpServer::listen()) {
        why = errorString();
        return false;
    }
    return true;
}

QString TestHttpsServer::failure() const
{
    return why;
}

QUrl TestHttpsServer::url(const QString& path) const
{
    return QUrl(urlString(path));
}

QString TestHttpsServer::urlString(const QString& path) const
{
    QString s = TestHttpServer::urlString(path);
    return s.replace(0, 4, QStringLiteral("https"));
}

QSslCertificate TestHttpsServer::certificate() const
{
    return cert;
}

void TestHttpsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(cert);
    socket->setPrivateKey(key);
    // The server asks the client for no certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // A client that gives up on the certificate closes the connection; nothing to answer then.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
    // Encryption starts before serveConnection connects readyRead, which a QSslSocket raises only
    // for decrypted data.
    socket->startServerEncryption();
    serveConnection(socket);
}
