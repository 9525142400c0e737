/*
 * Tests how the loader builds and sends requests: the body that post fields encode to, GET versus
 * POST on the wire, the proxy settings applied to the network access manager, loads through a real
 * local proxy and through unreachable ones, Basic credentials, and an HTTPS server. Each network
 * test starts its own local server and loads one page with a fresh loader through load(). It then
 * compares what the server logged with what the loader and its waiter reported. The proxy test is
 * skipped when the proxy executable is absent; its helper writes a configuration into a temporary
 * folder, starts the process and polls the port until it accepts connections.
 */
#include "loader/multipageloader.h"
#include "loader/mynetworkaccessmanager.h"
#include "loader/resourceobject.h"
#include "support/httpsserver.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"
#include "support/loopbackport.h"
#include "support/testsupport.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QtTest>

#include <memory>

namespace {

// Name the proxy writes into the Via header it adds; throughTinyproxy looks for it in the request
// the server saw, which shows the request went through the proxy and not straight to the server.
const char viaName[] = "platen-test-proxy";

// One page loaded by a loader of its own, with everything it reported.
struct Load {
    // Kept here so that the page pointer and the waiter's results stay readable after load()
    // returns; each call to load() replaces it.
    std::unique_ptr<MultiPageLoader> loader;
    // Declared after loader, so it is destroyed first; it holds a reference to that loader.
    std::unique_ptr<LoaderWaiter> waiter;
    // Returned by addResource and read after the load for the page's text, while loader is still
    // held here.
    LoaderObject* page = nullptr;
    // False when the loader did not report the end within 30 seconds; tests check it before
    // reading any other result.
    bool ended = false;
};

// Passes false as the loader's second argument, as in the secondary-loader row of
// tst_ResourceObject. The waiter is attached before load() so that it is connected before anything
// is reported, then the call blocks up to 30000 ms.
void load(Load& run, const QUrl& url, const LoadSettings& settings)
{
    run.loader.reset(new MultiPageLoader(CookieFileSettings(), false));
    run.waiter.reset(new LoaderWaiter(*run.loader));
    run.page = run.loader->addResource(url, settings);
    run.loader->load();
    run.ended = run.waiter->waitFinished(30000);
}

// A tinyproxy of our own on a free loopback port, with its configuration and log in a temporary
// folder, in the foreground so that the test owns the process.
class Tinyproxy {
public:
    // Asks the process to end, kills it if it has not ended within 5 s, then waits again so the
    // QProcess is not destroyed while still running.
    ~Tinyproxy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    // Searches PATH and returns an empty string when the executable is not found; throughTinyproxy
    // skips in that case.
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("tinyproxy")); }

    // An empty text when it listens; otherwise why it does not.
    QString start()
    {
        // The configuration, log and pid files all live in this folder, so nothing can start
        // without it.
        if (!folder.isValid())
            return QStringLiteral("no temporary folder");
        // Port 0 lets the system choose a free loopback port; the probe is closed so the proxy can
        // bind the same number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no free port");
        port = probe.serverPort();
        probe.close();

        const QString config = folder.filePath(QStringLiteral("tinyproxy.conf"));
        // Listens on and allows only loopback, writes its log into the temporary folder where
        // throughTinyproxy looks for the requested path, and sets the Via name checked on the
        // server side.
        const QByteArray text = "Port " + QByteArray::number(port) + "\n"
            "Listen 127.0.0.1\n"
            "Allow 127.0.0.1\n"
            "Timeout 30\n"
            "MaxClients 20\n"
            "LogLevel Info\n"
            "LogFile \"" + logPath().toUtf8() + "\"\n"
            "PidFile \"" + folder.filePath(QStringLiteral("tinyproxy.pid")).toUtf8() + "\"\n"
            "ViaProxyName \"" + viaName + "\"\n";
        if (!TestSupport::writeFile(config, text))
            return QStringLiteral("cannot write the configuration");
        // Merged channels make readAll below return both standard output and standard error for
        // the failure text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // With -c the process reads the configuration just written; -d is what keeps it in the
        // foreground.
        process.start(binary(), { QStringLiteral("-d"), QStringLiteral("-c"), config });
        if (!process.waitForStarted(10000))
            return QStringLiteral("tinyproxy did not start: ") + process.errorString();
        // A started process may not listen yet: polls up to 100 times, each a 200 ms connect
        // attempt plus a 50 ms pause, so about 25 s at most, and stops early once the process has
        // exited.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return QString();
            if (process.state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        // Both the process output and the log file go into the failure text so that a failing test
        // shows why.
        return QStringLiteral("tinyproxy does not listen: ") + QString::fromLocal8Bit(process.readAll())
            + TestSupport::readFile(logPath());
    }

    QString logPath() const { return folder.filePath(QStringLiteral("tinyproxy.log")); }

    // Set by start(); 0 until then.
    quint16 port = 0;

private:
    QTemporaryDir folder;
    QProcess process;
};

using TestSupport::closedPort;

// Answers 200 only to the right Basic credentials, and 401 with a challenge otherwise.
TestHttpServer::Handler guarded(const QByteArray& user, const QByteArray& password)
{
    // Built once when the handler is made, e.g. ann and secret give "Basic " followed by the
    // base64 of "ann:secret"; the handler compares the whole header byte for byte.
    const QByteArray expected = "Basic " + (user + ':' + password).toBase64();
    return [expected](const TestHttpRequest& request) {
        if (request.header("Authorization") == expected)
            return TestHttpResponse::html("<p>welcome</p>");
        // The Basic challenge lets the loader answer with its configured user and password; the
        // credentials rows count how many requests then carried them.
        return TestHttpResponse::html("<p>who are you</p>", 401).withHeader("WWW-Authenticate", "Basic realm=\"test\"");
    };
}

} // namespace

class tst_RequestAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and row so that a response cached for one URL cannot satisfy
    // a later load without reaching the server, which would break the request counts.
    void init()
    {
        QWebSettings::clearMemoryCaches();
    }

    // Clears once more after the last test so no cached pages are left behind.
    void cleanupTestCase()
    {
        QWebSettings::clearMemoryCaches();
    }

    void body_data()
    {
        QTest::addColumn<QStringList>("fields"); // name, value, name, value, ...
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no fields") << QStringList() << QByteArray();
        // A space becomes %20, not +, and & joins the pairs.
        QTest::newRow("blank and two fields") << QStringList { "q", "a b", "lang", "en" } << QByteArray("q=a%20b&lang=en");
        // No fields give an empty body, while one pair with empty name and value gives "=".
        QTest::newRow("empty name and value") << QStringList { "", "" } << QByteArray("=");
        // + is encoded as %2B so that a receiver cannot read it back as a space.
        QTest::newRow("plus sign kept") << QStringList { "sum", "1+1" } << QByteArray("sum=1%2B1");
        // Every delimiter in a value is percent-encoded, % included, so the body splits back
        // without ambiguity.
        QTest::newRow("delimiters inside a value") << QStringList { "x", "a&b=c#d%" } << QByteArray("x=a%26b%3Dc%23d%25");
        // Names and values are encoded as UTF-8 bytes before percent-encoding.
        QTest::newRow("non-ascii") << QStringList { "n\u00e4me", "\u00e9t\u00e9" } << QByteArray("n%C3%A4me=%C3%A9t%C3%A9");
    }

    void body()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, body);
        QList<PostField> post;
        // Pairs the flat list; the i + 1 < size test drops an odd trailing name and never reads
        // past the end.
        for (int i = 0; i + 1 < fields.size(); i += 2)
            post.append(PostField { fields.at(i), fields.at(i + 1) });
        QCOMPARE(postBody(post), body);
    }

    void postOnTheWire_data()
    {
        QTest::addColumn<bool>("withFields");
        QTest::newRow("fields make a POST") << true;
        QTest::newRow("no fields make a GET") << false;
    }

    // The handler echoes the method into the page, so the method is checked both in the server log
    // and in the text the page rendered.
    void postOnTheWire()
    {
        QFETCH(bool, withFields);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.handle(QStringLiteral("/form"), [](const TestHttpRequest& request) {
            return TestHttpResponse::html("<p>" + request.method + "</p>");
        });
        LoadSettings settings;
        // Any post field turns the load into a POST; with none the same URL is fetched by GET with
        // an empty body.
        if (withFields)
            settings.post << PostField { QStringLiteral("q"), QStringLiteral("a b") }
                          << PostField { QStringLiteral("lang"), QStringLiteral("en") };
        Load run;
        load(run, server.url(QStringLiteral("/form")), settings);
        QVERIFY(run.ended);
        QVERIFY(run.waiter->ok);
        // Exactly one request: the load must not also send a GET before or after the POST.
        QCOMPARE(server.requests(QStringLiteral("/form")).size(), 1);
        const TestHttpRequest request = server.lastRequest(QStringLiteral("/form"));
        QCOMPARE(request.method, withFields ? QByteArray("POST") : QByteArray("GET"));
        QCOMPARE(request.body, withFields ? QByteArray("q=a%20b&lang=en") : QByteArray());
        QCOMPARE(run.page->page->mainFrame()->toPlainText(), withFields ? QStringLiteral("POST") : QStringLiteral("GET"));
    }

    void proxyObject_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<bool>("warned");
        const int http = QNetworkProxy::HttpProxy;
        const int socks = QNetworkProxy::Socks5Proxy;
        // HTTP proxies are expected to carry caching and tunneling capabilities; SOCKS5 keeps what
        // QNetworkProxy gives that type by default.
        const int caching = int(QNetworkProxy::CachingCapability | QNetworkProxy::TunnelingCapability);
        const int socksDefault = int(QNetworkProxy(QNetworkProxy::Socks5Proxy).capabilities());
        QTest::newRow("http, port 80, no user") << http << 80 << "" << "" << 80 << caching << false;
        QTest::newRow("socks with credentials") << socks << 1080 << "ann" << "secret" << 1080 << socksDefault << false;
        QTest::newRow("highest port") << http << 65535 << "" << "" << 65535 << caching << false;
        // 70000 does not fit a port: the expected port is 0 and one warning is emitted; -1, the
        // unset default, is handled the same way.
        QTest::newRow("port above the range") << http << 70000 << "" << "" << 0 << caching << true;
        QTest::newRow("port not set") << http << -1 << "" << "" << 0 << caching << true;
    }

    void proxyObject()
    {
        QFETCH(int, type);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, expectedPort);
        QFETCH(int, capabilities);
        QFETCH(bool, warned);

        LoadSettings settings;
        MyNetworkAccessManager manager(settings);
        // Connected before applyProxy so that a warning emitted during that call is counted.
        QSignalSpy warnings(&manager, &MyNetworkAccessManager::warning);
        ProxySettings proxySettings;
        proxySettings.type = type;
        proxySettings.port = port;
        // Every row sets a host; noProxyWithoutHost covers the case without one.
        proxySettings.host = QStringLiteral("proxy.example");
        proxySettings.user = user;
        proxySettings.password = password;
        applyProxy(manager, proxySettings);

        const QNetworkProxy proxy = manager.proxy();
        QCOMPARE(int(proxy.type()), type);
        QCOMPARE(proxy.hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(int(proxy.port()), expectedPort);
        QCOMPARE(int(proxy.capabilities()), capabilities);
        QCOMPARE(proxy.user(), user);
        QCOMPARE(proxy.password(), password);
        QCOMPARE(warnings.size(), warned ? 1 : 0);
    }

    void noProxyWithoutHost()
    {
        LoadSettings settings;
        MyNetworkAccessManager manager(settings);
        ProxySettings proxySettings;
        proxySettings.type = QNetworkProxy::HttpProxy;
        proxySettings.port = 3128;
        // With no host the manager keeps the default proxy, even though a type and port were
        // given.
        applyProxy(manager, proxySettings);
        QCOMPARE(manager.proxy().type(), QNetworkProxy::DefaultProxy);
        QCOMPARE(manager.proxy().hostName(), QString());
    }

    void throughTinyproxy()
    {
        if (Tinyproxy::binary().isEmpty())
            QSKIP("the tinyproxy binary is not installed (scripts/install-deps.sh installs it)");
        Tinyproxy proxy;
        const QString why = proxy.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));

        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/proxied"), TestHttpResponse::html("<p>through</p>"));
        LoadSettings settings;
        settings.proxy.type = QNetworkProxy::HttpProxy;
        settings.proxy.host = QStringLiteral("127.0.0.1");
        // Port chosen by start(); the host is loopback, the only address the proxy listens on and
        // allows.
        settings.proxy.port = proxy.port;
        Load run;
        load(run, server.url(QStringLiteral("/proxied")), settings);
        QVERIFY(run.ended);
        QVERIFY(run.waiter->ok);
        QCOMPARE(run.loader->httpErrorCode(), 0);
        QCOMPARE(run.page->page->mainFrame()->toPlainText(), QStringLiteral("through"));
        QCOMPARE(server.requests(QStringLiteral("/proxied")).size(), 1);
        const QByteArray via = server.lastRequest(QStringLiteral("/proxied")).header("Via");
        QVERIFY2(via.contains(viaName), via.constData());
        // The proxy may write its log after the response arrives, so the file is polled for up to
        // 10 s instead of read once.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readFile(proxy.logPath()).contains("/proxied"), 10000);
    }

    // A proxy that cannot be reached fails the page; the server is never asked directly.
    void unreachableProxy_data()
    {
        QTest::addColumn<bool>("portInRange");
        QTest::newRow("nothing listens") << true;
        QTest::newRow("port outside the range") << false;
    }

    void unreachableProxy()
    {
        QFETCH(bool, portInRange);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html("<p>direct</p>"));
        LoadSettings settings;
        // abort makes the failing page fail the cycle, so ok is expected to be false.
        settings.loadErrorHandling = LoadErrorPolicy::abort;
        settings.proxy.type = QNetworkProxy::HttpProxy;
        settings.proxy.host = QStringLiteral("127.0.0.1");
        // closedPort gives a loopback port with nothing listening; 70000 is outside the range and
        // is expected to fail the same way plus a warning.
        settings.proxy.port = portInRange ? closedPort() : 70000;
        Load run;
        load(run, server.url(QStringLiteral("/")), settings);
        QVERIFY(run.ended);
        QVERIFY(!run.waiter->ok);
        // Network failures are expected as codes from 1000 up, above any HTTP status;
        // tst_ResourceObject expects 1000 plus the QNetworkReply error.
        QVERIFY2(run.loader->httpErrorCode() >= 1000, qPrintable(QString::number(run.loader->httpErrorCode())));
        // No request at all reaches the server, so the loader must not fall back to a direct
        // connection.
        QCOMPARE(server.requests().size(), 0);
        bool warned = false;
        // Only the out-of-range row may carry the port warning; startsWith allows text after the
        // expected start.
        for (const QString& text : run.waiter->warnings)
            warned = warned || text.startsWith(QStringLiteral("Proxy port 70000 is outside 0..65535"));
        QCOMPARE(warned, !portInRange);
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<int>("attempts");   // requests that carried credentials
        QTest::addColumn<QStringList>("errors");
        // Right credentials: one request carries them and the page is welcomed. Wrong: two carry
        // them and an invalid-credentials error is reported. No user name: none are ever sent and
        // the 401 stands as an authentication error.
        QTest::newRow("right credentials") << "ann" << "secret" << true << 1 << QStringList();
        QTest::newRow("wrong credentials") << "ann" << "wrong" << false << 2
                                           << QStringList { QStringLiteral("Invalid username or password") };
        QTest::newRow("no user name") << "" << "secret" << false << 0
                                      << QStringList { QStringLiteral("Authentication Required") };
    }

    void credentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, welcome);
        QFETCH(int, attempts);
        QFETCH(QStringList, errors);

        TestHttpServer server;
        QVERIFY(server.listen());
        server.handle(QStringLiteral("/secret"), guarded("ann", "secret"));
        LoadSettings settings;
        settings.username = user;
        settings.password = password;
        Load run;
        load(run, server.url(QStringLiteral("/secret")), settings);
        QVERIFY(run.ended);
        QCOMPARE(run.waiter->errors, errors);

        // Counts only requests with an Authorization header, so any request sent without
        // credentials is left out.
        int withCredentials = 0;
        for (const TestHttpRequest& request : server.requests(QStringLiteral("/secret")))
            withCredentials += request.hasHeader("Authorization") ? 1 : 0;
        QCOMPARE(withCredentials, attempts);
        QCOMPARE(run.page->page->mainFrame()->toPlainText() == QLatin1String("welcome"), welcome);
        // A nonzero code marks each failed row and only those.
        QCOMPARE(run.loader->httpErrorCode() != 0, !welcome);
    }

    // The HTTPS server's certificate raises an SSL error the loader is expected to ignore: the
    // page loads with an "SSL error ignored" warning and no error.
    void selfSignedHttps()
    {
        TestHttpsServer server;
        QVERIFY2(server.listen(), qPrintable(server.failure()));
        server.route(QStringLiteral("/"), TestHttpResponse::html("<p>secure</p>"));
        LoadSettings settings;
        Load run;
        load(run, server.url(QStringLiteral("/")), settings);
        QVERIFY(run.ended);
        QVERIFY(run.waiter->ok);
        QVERIFY2(run.waiter->warnings.contains(QStringLiteral("SSL error ignored")),
                 qPrintable(run.waiter->warnings.join(QLatin1Char('\n'))));
        QCOMPARE(run.waiter->errors, QStringList());
        QCOMPARE(run.loader->httpErrorCode(), 0);
        QCOMPARE(server.requests(QStringLiteral("/")).size(), 1);
        QCOMPARE(run.page->page->mainFrame()->toPlainText(), QStringLiteral("secure"));
    }
};

QTEST_MAIN(tst_RequestAccess)
#include "tst_requestaccess.moc"
