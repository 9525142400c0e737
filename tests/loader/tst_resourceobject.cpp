/*
 * Tests how the loader decides that a page is done and how it treats requests, failed
 * sub-resources and the viewport. One shared local server, started in initTestCase, serves pages
 * whose scripts change the title or window status at known times. Each test builds its own loader
 * and waiter, loads one page and checks what was seen when the loader reported the end;
 * TitleAtFinish records the title at that moment, which shows whether the loader waited for a
 * delay, a status or scripts. Later tests cover the method, headers and cookies on the wire, codes
 * and messages for failed media, refusal of requests after the end, and the viewport size.
 */
#include "loader/multipageloader.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"
#include "support/loopbackport.h"

#include <QTest>
#include <QWebFrame>
#include <QWebPage>

// Lets QList<PostField> be used as a column type in request_data.
Q_DECLARE_METATYPE(QList<PostField>)

namespace {

using TestSupport::closedPort;

// Expected among the warnings when a page that has already finished still tries to fetch
// something.
const QString disposedWarning = QStringLiteral(
    "Received createRequest signal on a disposed ResourceObject's NetworkAccessManager. This might be an indication of an iframe taking too long to load.");

// The page's title at the moment the loader reports the end of its cycle.
struct TitleAtFinish : QObject {
    // Reads the title in the loadFinished slot, so it is the title at the moment the end is
    // signalled; object must stay alive until then.
    TitleAtFinish(MultiPageLoader& loader, LoaderObject* object)
    {
        connect(&loader, &MultiPageLoader::loadFinished, this, [this, object]() {
            title = object->page->mainFrame()->title();
        });
    }
    QString title;
};

} // namespace

class tst_ResourceObject : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void waitsBeforeDone_data();
    void waitsBeforeDone();
    void unsetStatusKeepsPolling();
    void printRequestEndsWaitAtOnce();
    void request_data();
    void request();
    void mediaRule_data();
    void mediaRule();
    void laterNetworkErrorReplacesCode_data();
    void laterNetworkErrorReplacesCode();
    void requestsAfterDoneAreRefused();
    void viewportRaisedToContentAndMinimum();

private:
    TestHttpServer server;
};

void tst_ResourceObject::initTestCase()
{
    QVERIFY(server.listen());
    // The title turns from start to late and the status to ready 150 ms after onload;
    // waitsBeforeDone relies on that timing.
    server.route("/timer", TestHttpResponse::html(
        "<html><head><title>start</title></head><body onload=\"setTimeout(function() {"
        " document.title = 'late'; window.status = 'ready'; }, 150)\">timer</body></html>"));
    server.route("/plain", TestHttpResponse::html("<html><head><title>start</title></head><body>plain</body></html>"));
    // The page calls window.print() while its image is still being fetched from the slow route.
    server.route("/print", TestHttpResponse::html(
        "<html><head><title>start</title></head><body><script>window.print();</script>"
        "<img src=\"/slow.png\"></body></html>"));
    server.route("/slow.png", TestHttpResponse::slow("", 300));
    server.handle("/echo", [](const TestHttpRequest&) { return TestHttpResponse::html("<p>echo</p>"); });
    // Content 3000 px tall and 50 px wide, for viewportRaisedToContentAndMinimum.
    server.route("/tall", TestHttpResponse::html(
        "<html><body style=\"margin:0\"><div style=\"width:50px;height:3000px\"></div></body></html>"));
}

void tst_ResourceObject::waitsBeforeDone_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("jsDelay");
    QTest::addColumn<QString>("windowStatus");
    QTest::addColumn<bool>("mainLoader");
    QTest::addColumn<QStringList>("runScript");
    QTest::addColumn<QString>("title");

    // The page changes its title 150 ms after load; the title seen at the end tells whether the
    // resource waited.
    QTest::newRow("no-delay") << "/timer" << 0 << QString() << true << QStringList() << "start";
    // 600 ms outlasts the 150 ms timer, so the title is already late at the end.
    QTest::newRow("delay") << "/timer" << 600 << QString() << true << QStringList() << "late";
    // No delay, but waiting for status ready holds the end until the same timer fires.
    QTest::newRow("status") << "/timer" << 0 << "ready" << true << QStringList() << "late";
    // Scripts run in order before the end: one, then two appended to it.
    QTest::newRow("scripts-run") << "/plain" << 0 << QString() << true
                                 << QStringList { "document.title = 'one'", "document.title += ' two'" } << "one two";
    // A loader that is not the main one waits neither the 60 s delay nor for the status, and runs
    // no scripts: the title is still start.
    QTest::newRow("secondary-loader") << "/timer" << 60000 << "ready" << false
                                      << QStringList { "document.title = 'ran'" } << "start";
}

void tst_ResourceObject::waitsBeforeDone()
{
    QFETCH(QString, path);
    QFETCH(int, jsDelay);
    QFETCH(QString, windowStatus);
    QFETCH(bool, mainLoader);
    QFETCH(QStringList, runScript);
    QFETCH(QString, title);

    LoadSettings settings;
    settings.jsDelay = jsDelay;
    settings.windowStatus = windowStatus;
    settings.runScript = runScript;
    // The second argument says whether this is the main loader, taken from the row.
    MultiPageLoader loader(CookieFileSettings(), mainLoader);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(server.url(path), settings);
    TitleAtFinish seen(loader, object);

    loader.load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
    QCOMPARE(seen.title, title);
}

// Waits for status never: the title reaching late shows the page's timer ran and set status ready,
// yet 300 ms later nothing has finished; only setting the awaited status from outside ends the
// wait.
void tst_ResourceObject::unsetStatusKeepsPolling()
{
    LoadSettings settings;
    settings.jsDelay = 0;
    settings.windowStatus = QStringLiteral("never");
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(server.url("/timer"), settings);
    loader.load();

    QTRY_COMPARE(object->page->mainFrame()->title(), QStringLiteral("late"));
    QTest::qWait(300);
    QCOMPARE(waiter.finishedCount, 0);

    object->page->mainFrame()->evaluateJavaScript(QStringLiteral("window.status = 'never'"));
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
}

void tst_ResourceObject::printRequestEndsWaitAtOnce()
{
    LoadSettings settings;
    settings.jsDelay = 60000;
    settings.windowStatus = QStringLiteral("never");
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    loader.addResource(server.url("/print"), settings);

    loader.load();
    // Neither the status nor the delay will ever end the wait: only the print request can.
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
    // The print request ends the cycle once, and without a warning, though the image may still be
    // loading.
    QCOMPARE(waiter.finishedCount, 1);
    QVERIFY(waiter.warnings.isEmpty());
}

void tst_ResourceObject::request_data()
{
    QTest::addColumn<QList<PostField>>("post");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("get") << QList<PostField>() << QByteArray("GET") << QByteArray();
    QTest::newRow("post") << QList<PostField> { { "q", "a b" }, { "lang", "en" } } << QByteArray("POST")
                          << QByteArray("q=a%20b&lang=en");
}

void tst_ResourceObject::request()
{
    QFETCH(QList<PostField>, post);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);

    LoadSettings settings;
    settings.jsDelay = 0;
    settings.post = post;
    // The second header's value carries CR LF; it is expected to be dropped entirely, with one
    // warning naming it, while the clean header is sent.
    settings.customHeaders << qMakePair(QStringLiteral("X-Test"), QStringLiteral("yes"))
                           << qMakePair(QStringLiteral("X-Bad"), QStringLiteral("a\r\nX-Injected: 1"));
    settings.cookies << qMakePair(QStringLiteral("session"), QStringLiteral("42"));
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    // The server is shared by all tests, so its log is cleared before the load and lastRequest can
    // only be this one.
    server.clearLog();
    loader.addResource(server.url("/echo"), settings);

    loader.load();
    QVERIFY(waiter.waitFinished());
    const TestHttpRequest request = server.lastRequest("/echo");
    QCOMPARE(request.method, method);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("X-Test"), QByteArray("yes"));
    QVERIFY(!request.hasHeader("X-Bad"));
    QVERIFY(!request.hasHeader("X-Injected"));
    QCOMPARE(request.cookie("session"), QByteArray("42"));
    QCOMPARE(waiter.warnings.size(), 1);
    QVERIFY(waiter.warnings.first().contains("X-Bad"));
}


void tst_ResourceObject::mediaRule_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorSuffix");   // after the URL, empty for none
    QTest::addColumn<QString>("warningSuffix"); // after the URL, empty for none

    const int notFound = 404;
    // Under abort a failed media request is reported as an error with its status code and a hint
    // for ignoring it.
    const QString abortText = QStringLiteral(", with code: %1 (sometimes it will work just to ignore this error with --load-media-error-handling ignore)").arg(notFound);
    const int abort = int(LoadErrorPolicy::abort);
    QTest::newRow("css-abort") << "/style.css" << abort << notFound << abortText << QString();
    // An upper-case extension is treated like a lower-case one.
    QTest::newRow("upper-case-abort") << "/STYLE.CSS" << abort << notFound << abortText << QString();
    // skip and ignore leave the code at 0 and only warn, naming the policy in the warning.
    QTest::newRow("css-skip") << "/style.css" << int(LoadErrorPolicy::skip) << 0 << QString() << " (skip)";
    QTest::newRow("css-ignore") << "/style.css" << int(LoadErrorPolicy::ignore) << 0 << QString() << " (ignore)";
    // What a document pulls in is media whatever its address looks like.
    QTest::newRow("several-dots-abort") << "/jquery.min.js" << abort << notFound << abortText << QString();
    QTest::newRow("query-abort") << "/style.css?v=2" << abort << notFound << abortText << QString();
    QTest::newRow("query-ignore") << "/style.css?v=2" << int(LoadErrorPolicy::ignore) << 0 << QString() << " (ignore)";
    QTest::newRow("no-suffix-ignore") << "/css?family=Sans" << int(LoadErrorPolicy::ignore) << 0 << QString() << " (ignore)";
    QTest::newRow("no-suffix-abort") << "/picture" << abort << notFound << abortText << QString();
}

void tst_ResourceObject::mediaRule()
{
    QFETCH(QString, resource);
    QFETCH(int, policy);
    QFETCH(int, code);
    QFETCH(QString, errorSuffix);
    QFETCH(QString, warningSuffix);

    // Re-routed for each row; the onerror handler sets the awaited status, so the wait ends once
    // the image has failed.
    server.route("/media", TestHttpResponse::html(
        "<html><body><img src=\"" + resource.toUtf8() + "\" onerror=\"window.status = 'done'\"></body></html>"));
    LoadSettings settings;
    settings.jsDelay = 0;
    settings.windowStatus = QStringLiteral("done");
    // The page itself uses abort, so the rows differ only in the media policy.
    settings.loadErrorHandling = LoadErrorPolicy::abort;
    settings.mediaLoadErrorHandling = LoadErrorPolicy(policy);
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    loader.addResource(server.url("/media"), settings);

    loader.load();
    QVERIFY(waiter.waitFinished());
    // A failed sub-resource never fails the cycle, whatever its policy.
    QCOMPARE(waiter.ok, true);
    QCOMPARE(loader.httpErrorCode(), code);
    const QString resourceUrl = server.urlString(resource);
    QCOMPARE(waiter.errors, errorSuffix.isEmpty() ? QStringList() : QStringList { "Failed to load " + resourceUrl + errorSuffix });
    QCOMPARE(waiter.warnings, warningSuffix.isEmpty() ? QStringList() : QStringList { "Failed to load " + resourceUrl + warningSuffix });
}

void tst_ResourceObject::laterNetworkErrorReplacesCode_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("code");

    // A loopback port where nothing listens, so that image fails at connection level.
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(closedPort()) + "/gone";
    QTest::newRow("404-alone") << QByteArray("/missing") << QByteArray() << 404;
    // A refused connection replaces an earlier 404, while a 404 after a refusal leaves the network
    // code, e.g. 1000 plus ConnectionRefusedError in both orders.
    QTest::newRow("404-then-refused") << QByteArray("/missing") << refused << 1000 + int(QNetworkReply::ConnectionRefusedError);
    QTest::newRow("refused-then-404") << refused << QByteArray("/missing") << 1000 + int(QNetworkReply::ConnectionRefusedError);
}

void tst_ResourceObject::laterNetworkErrorReplacesCode()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, code);

    // The second image is only asked for once the first has failed, so the order is certain.
    const QByteArray then = second.isEmpty()
        ? QByteArray("window.status = 'done'")
        : "var i = new Image(); i.onerror = function() { window.status = 'done'; }; i.src = '" + second + "';";
    server.route("/chain", TestHttpResponse::html(
        "<html><body><img src=\"" + first + "\" onerror=\"" + then + "\"></body></html>"));
    LoadSettings settings;
    settings.jsDelay = 0;
    // Failed images are media: only under abort do they give the conversion a code.
    settings.mediaLoadErrorHandling = LoadErrorPolicy::abort;
    settings.windowStatus = QStringLiteral("done");
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    loader.addResource(server.url("/chain"), settings);

    loader.load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(loader.httpErrorCode(), code);
}

void tst_ResourceObject::requestsAfterDoneAreRefused()
{
    LoadSettings settings;
    settings.jsDelay = 0;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(server.url("/plain"), settings);
    loader.load();
    QVERIFY(waiter.waitFinished());

    // Cleared so that any request for the late image would be the only one logged.
    server.clearLog();
    object->page->mainFrame()->evaluateJavaScript(QStringLiteral(
        "var late = new Image(); late.onload = late.onerror = function() { document.title = 'answered'; };"
        " late.src = '/late.png';"));
    // The image's handler runs, so the request is answered, yet it never reaches the server and
    // the disposed warning is logged.
    QTRY_COMPARE(object->page->mainFrame()->title(), QStringLiteral("answered"));
    QVERIFY(waiter.warnings.contains(disposedWarning));
    QVERIFY(server.requests("/late.png").isEmpty());
}

// Changes the global minimum viewport size and restores it before any check, so a failing
// assertion cannot leave the changed values for later tests.
void tst_ResourceObject::viewportRaisedToContentAndMinimum()
{
    const int oldWidth = viewportMinWidth;
    const int oldHeight = viewportMinHeight;
    viewportMinWidth = 1234;
    viewportMinHeight = 10;

    LoadSettings settings;
    settings.jsDelay = 0;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(server.url("/tall"), settings);
    loader.load();
    // Kept in a variable so the globals are restored before QVERIFY can return early.
    const bool finished = waiter.waitFinished();
    viewportMinWidth = oldWidth;
    viewportMinHeight = oldHeight;

    QVERIFY(finished);
    // Width stays at the minimum 1234 because the content is only 50 px wide; height grows past
    // the minimum 10 to the 3000 px content.
    QCOMPARE(object->page->viewportSize().width(), 1234);
    QVERIFY2(object->page->viewportSize().height() >= 3000, QByteArray::number(object->page->viewportSize().height()));
}

QTEST_MAIN(tst_ResourceObject)
#include "tst_resourceobject.moc"
