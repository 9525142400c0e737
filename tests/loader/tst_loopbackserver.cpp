/*
 * Tests the TestHttpServer used by the loader tests by sending it real requests through a
 * QNetworkAccessManager. initTestCase starts the server on the loopback address and registers
 * fixed routes and a served folder; answers then fetches one path per row and compares error,
 * status, content type and body. fetch turns each finished reply into a plain Answer. The routes,
 * the request log and the manager are shared by all slots, so the log is cleared before requests
 * are counted.
 */
#include "support/httpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/testsupport.h"

namespace {

// Fields keep these defaults when the reply has nothing for them; status stays 0 when no HTTP
// answer arrives, as for a reset connection.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray location;
};

Answer fetch(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& postBody = QByteArray())
{
    // A null body means GET; any non-null body, even an empty one, is sent as a POST.
    QNetworkReply* reply = postBody.isNull() ? manager.get(request) : manager.post(request, postBody);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The spy is made after the request, so a reply that had already finished would never signal;
    // the wait is skipped then. It gives up after 10 s and the reply is read as it stands.
    if (!reply->isFinished())
        finished.wait(10000);
    Answer a;
    a.error = reply->error();
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    a.body = reply->readAll();
    a.location = reply->rawHeader("Location");
    // The reply is only scheduled for deletion; the Answer already holds copies of what the checks
    // need.
    reply->deleteLater();
    return a;
}

} // namespace

class tst_LoopbackServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void logsWhatRequestsCarried();
    void stalledAnswerClosed();

private:
    TestHttpServer server;
    QTemporaryDir folder;
    QNetworkAccessManager manager;
};

void tst_LoopbackServer::initTestCase()
{
    QVERIFY(server.listen());
    // The server must listen on loopback only.
    QVERIFY(server.serverAddress() == QHostAddress::LocalHost);
    QVERIFY(TestSupport::writeFile(folder.filePath("page.html"), "<p>file</p>"));
    QVERIFY(TestSupport::writeFile(folder.filePath("style.css"), "p{}"));
    server.route("/", TestHttpResponse::html("<p>root</p>"));
    server.route("/teapot", TestHttpResponse::text("text/plain", "short and stout", 418));
    // Both "/q?a=1" and "/q" are registered so the rows can show that an exact target match wins
    // and other queries fall back to the path.
    server.route("/q?a=1", TestHttpResponse::html("exact"));
    server.route("/q", TestHttpResponse::html("path"));
    server.route("/moved", TestHttpResponse::redirect("/", 301));
    server.route("/reset", TestHttpResponse::reset());
    server.route("/slow", TestHttpResponse::slow("late", 100));
    // Files in the temporary folder are served under "/files"; the rows expect the content type to
    // follow the file's extension.
    server.serveFolder("/files", folder.path());
}

void tst_LoopbackServer::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    const int none = QNetworkReply::NoError;
    QTest::newRow("route") << "/" << none << 200 << QByteArray("text/html; charset=utf-8") << QByteArray("<p>root</p>");
    // The 418 status is passed through as given; the row expects Qt to report it as
    // ProtocolInvalidOperationError.
    QTest::newRow("any-status") << "/teapot" << int(QNetworkReply::ProtocolInvalidOperationError) << 418 << QByteArray("text/plain") << QByteArray("short and stout");
    QTest::newRow("exact-target-first") << "/q?a=1" << none << 200 << QByteArray("text/html; charset=utf-8") << QByteArray("exact");
    QTest::newRow("then-path") << "/q?a=2" << none << 200 << QByteArray("text/html; charset=utf-8") << QByteArray("path");
    // Unrouted paths get a 404 with "not found" as HTML.
    QTest::newRow("unrouted") << "/nothing" << int(QNetworkReply::ContentNotFoundError) << 404 << QByteArray("text/html; charset=utf-8") << QByteArray("not found");
    QTest::newRow("redirect") << "/moved" << none << 301 << QByteArray("text/html; charset=utf-8") << QByteArray();
    QTest::newRow("folder-file") << "/files/page.html" << none << 200 << QByteArray("text/html") << QByteArray("<p>file</p>");
    QTest::newRow("folder-css") << "/files/style.css" << none << 200 << QByteArray("text/css") << QByteArray("p{}");
    // Encoded dots that would climb out of the served folder must not reach files outside it: the
    // server answers 404.
    QTest::newRow("folder-escape") << "/files/%2E%2E/%2E%2E/etc/passwd" << int(QNetworkReply::ContentNotFoundError) << 404 << QByteArray("text/html; charset=utf-8") << QByteArray("not found");
    QTest::newRow("slow") << "/slow" << none << 200 << QByteArray("text/html; charset=utf-8") << QByteArray("late");
    // A reset gives no HTTP status and no headers, so status 0 and an empty content type.
    QTest::newRow("reset") << "/reset" << int(QNetworkReply::RemoteHostClosedError) << 0 << QByteArray() << QByteArray();
}

void tst_LoopbackServer::answers()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    QUrl url = server.url();
    // The path is set decoded and the query separately, so "?" is not escaped into the path.
    url.setPath(QUrl::fromPercentEncoding(path.section('?', 0, 0).toLatin1()), QUrl::DecodedMode);
    if (path.contains('?'))
        url.setQuery(path.section('?', 1));
    // For the escape row the URL is rebuilt from the raw string in strict mode, so the encoded
    // dots are sent as written instead of being decoded here first.
    if (path.contains("%2E"))
        url = QUrl::fromEncoded(server.urlString(path).toLatin1(), QUrl::StrictMode);
    const Answer a = fetch(manager, QNetworkRequest(url));
    QCOMPARE(int(a.error), error);
    QCOMPARE(a.status, status);
    QCOMPARE(a.contentType, contentType);
    QCOMPARE(a.body, body);
    // The redirect is not followed: the 301 itself is checked, with its Location.
    if (path == "/moved")
        QCOMPARE(a.location, QByteArray("/"));
}

void tst_LoopbackServer::logsWhatRequestsCarried()
{
    // Earlier slots leave requests in the log; clearing it lets the counts below be exact.
    server.clearLog();
    server.handle("/echo", [](const TestHttpRequest& request) {
        // The echo makes the answer prove the server saw both the method and the raw body.
        return TestHttpResponse::text("text/plain", request.method + ' ' + request.body);
    });
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    QNetworkRequest request(server.url("/echo?x=1"));
    request.setRawHeader("X-Custom", "value 1");
    request.setRawHeader("Cookie", "a=1; b=two");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const Answer a = fetch(manager, request, "q=a%20b");

    QCOMPARE(a.body, QByteArray("POST q=a%20b"));
    QCOMPARE(received.size(), 1);
    const QList<TestHttpRequest> log = server.requests("/echo");
    QCOMPARE(log.size(), 1);
    const TestHttpRequest r = log.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QStringLiteral("/echo?x=1"));
    QCOMPARE(r.query, QStringLiteral("x=1"));
    QCOMPARE(r.body, QByteArray("q=a%20b"));
    // The header was sent as "X-Custom" and is looked up in lower case, so the lookup must ignore
    // case.
    QCOMPARE(r.header("x-custom"), QByteArray("value 1"));
    QCOMPARE(r.cookie("a"), QByteArray("1"));
    QCOMPARE(r.cookie("b"), QByteArray("two"));
    // A cookie absent from the header reads as a null array.
    QVERIFY(r.cookie("c").isNull());
    // The signal carries the request itself; its path has no query.
    QCOMPARE(received.first().first().value<TestHttpRequest>().path, QStringLiteral("/echo"));
}

void tst_LoopbackServer::stalledAnswerClosed()
{
    // This route closes the connection after a stall instead of answering.
    server.route("/stall", TestHttpResponse::stall(100));
    const Answer a = fetch(manager, QNetworkRequest(server.url("/stall")));
    QCOMPARE(a.error, QNetworkReply::RemoteHostClosedError);
    // At least one request rather than exactly one, since the client may send it again after the
    // connection closes.
    QCOMPARE(server.requests("/stall").size() >= 1, true);
}

QTEST_MAIN(tst_LoopbackServer)
#include "tst_loopbackserver.moc"
