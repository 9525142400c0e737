/*
 * Tests MultiPageLoader as a whole: one load() cycle over several resources, the error policies,
 * the error code it reports, progress and teardown. A TestHttpServer on loopback serves fixed
 * pages, a 404, a cookie, a reset, stalls and an endless redirect, and closedPort supplies an
 * address that refuses connections. Each test adds resources, attaches a LoaderWaiter that records
 * started, finished, progress, warnings and errors, calls load() and waits for the end. The last
 * tests delete the loader at awkward moments and then run deferred deletions to show that late
 * events reach nothing.
 */
#include "loader/multipageloader.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"
#include "support/loopbackport.h"

#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

namespace {

using TestSupport::closedPort;

// Every other setting keeps its default; a zero jsDelay keeps pages from waiting after they load.
LoadSettings quickSettings()
{
    LoadSettings s;
    s.jsDelay = 0;
    return s;
}

} // namespace

class tst_MultiPageLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void emptyLoaderFinishesAtOnce();
    void pagePolicy_data();
    void pagePolicy();
    void badAddress_data();
    void badAddress();
    void largestCodeOverResources();
    void progressIsAveragedOverAllResources();
    void twoPagesOneCycle();
    void cookieJarOutlivesReleasedResources();
    void destroyedWhileLoading();
    void destroyedByItsOwnReceiver();
    void releasedPageStaysSilent();

private:
    TestHttpServer server;
};

void tst_MultiPageLoader::initTestCase()
{
    QVERIFY(server.listen());
    server.route("/", TestHttpResponse::html("<html><body><p>front</p></body></html>"));
    server.route("/second", TestHttpResponse::html("<html><body><p>second</p></body></html>"));
    server.route("/missing", TestHttpResponse::html("<p>no such page</p>", 404));
    server.route("/cookie", TestHttpResponse::html("<p>cookie</p>").withHeader("Set-Cookie", "flavour=oat; Path=/"));
    server.route("/reset", TestHttpResponse::reset());
    server.route("/stall-close", TestHttpResponse::stall(200));
    server.route("/stall", TestHttpResponse::stall());
    server.handle("/loop", [](const TestHttpRequest& request) {
        // Each answer redirects to the next number, so the chain never ends: the first request has
        // no query, toInt gives 0, and it is sent to "/loop?1", which goes to "/loop?2" and so on.
        return TestHttpResponse::redirect("/loop?" + QByteArray::number(request.query.toInt() + 1));
    });
}

void tst_MultiPageLoader::emptyLoaderFinishesAtOnce()
{
    QTemporaryDir dir;
    CookieFileSettings cookies;
    // The folder starts empty, so the cookie file checked at the end can only come from load().
    cookies.cookieFilePath = dir.filePath("cookies.txt");
    MultiPageLoader loader(cookies, true);
    LoaderWaiter waiter(loader);

    loader.load();

    // Emitted inside load(), before any event processing.
    QCOMPARE(waiter.finishedCount, 1);
    QCOMPARE(waiter.ok, true);
    QCOMPARE(loader.httpErrorCode(), 0);
    QVERIFY(QFile::exists(cookies.cookieFilePath));
}

void tst_MultiPageLoader::pagePolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("suffix");

    // Each message's suffix names the policy: abort reports an error with a hint, skip and ignore
    // report a warning.
    QTest::newRow("abort") << int(LoadErrorPolicy::abort) << false << true
                           << " (sometimes it will work just to ignore this error with --load-error-handling ignore)";
    QTest::newRow("skip") << int(LoadErrorPolicy::skip) << true << false << " (skipped)";
    QTest::newRow("ignore") << int(LoadErrorPolicy::ignore) << true << false << " (ignored)";
}

void tst_MultiPageLoader::pagePolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, ok);
    QFETCH(bool, isError);
    QFETCH(QString, suffix);

    // Nothing listens on this port, so the connection is refused at once.
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
    LoadSettings settings = quickSettings();
    settings.jsDelay = 60000; // a failed page must not wait for the delay
    settings.loadErrorHandling = LoadErrorPolicy(policy);
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(QUrl(address), settings);
    QVERIFY(object && object->page);

    loader.load();
    QVERIFY(waiter.waitFinished());

    const QString text = QStringLiteral("Failed loading page ") + address + suffix;
    QCOMPARE(waiter.ok, ok);
    QCOMPARE(waiter.finishedCount, 1);
    // Exactly one message, in the list the policy selects, and nothing in the other.
    QCOMPARE(isError ? waiter.errors : waiter.warnings, QStringList { text });
    QVERIFY((isError ? waiter.warnings : waiter.errors).isEmpty());
    // The refused connection gives 1000 plus the network error code whatever the policy.
    QCOMPARE(loader.httpErrorCode(), 1000 + int(QNetworkReply::ConnectionRefusedError));
}

void tst_MultiPageLoader::badAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("codeExpected");

    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()) << true;
    QTest::newRow("no-such-host") << QStringLiteral("http://no-such-host.invalid/") << true;
    QTest::newRow("reset") << server.urlString("/reset") << true;
    QTest::newRow("stalled-then-closed") << server.urlString("/stall-close") << true;
    // The loop and the malformed address must still fail the page, but no code above 1000 is
    // required of them.
    QTest::newRow("redirect-loop") << server.urlString("/loop") << false;
    QTest::newRow("not-an-address") << QStringLiteral("http://[::1") << false;
}

void tst_MultiPageLoader::badAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, codeExpected);

    LoadSettings settings = quickSettings();
    settings.loadErrorHandling = LoadErrorPolicy::abort;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(address, settings);
    QVERIFY(object);

    loader.load();
    QVERIFY(waiter.waitFinished(60000));
    QCOMPARE(waiter.ok, false);
    QCOMPARE(waiter.finishedCount, 1);
    QCOMPARE(waiter.errors.size(), 1);
    QVERIFY2(waiter.errors.first().startsWith("Failed loading page "), qPrintable(waiter.errors.first()));
    if (codeExpected)
        QVERIFY2(loader.httpErrorCode() > 1000, QByteArray::number(loader.httpErrorCode()));
}

void tst_MultiPageLoader::largestCodeOverResources()
{
    LoadSettings settings = quickSettings();
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    loader.addResource(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())), settings);
    loader.addResource(server.url("/missing"), settings);

    loader.load();
    QVERIFY(waiter.waitFinished());
    // Ignored failures do not fail the cycle, but their codes are kept: 1001 (refused) and 404; the
    // loader reports the larger.
    QCOMPARE(waiter.ok, true);
    QCOMPARE(loader.httpErrorCode(), 1000 + int(QNetworkReply::ConnectionRefusedError));
}

void tst_MultiPageLoader::progressIsAveragedOverAllResources()
{
    LoadSettings settings = quickSettings();
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    QList<LoaderObject*> objects;
    // Three copies of the same page, so progress is averaged over three.
    for (int i = 0; i < 3; ++i)
        objects << loader.addResource(server.url("/"), settings);

    // The pages report progress through their own signal; one at 100 and two at 0 average to 33.
    QVERIFY(QMetaObject::invokeMethod(objects.at(1)->page, "loadProgress", Q_ARG(int, 100)));
    // No load() has run: the average comes straight from the page's loadProgress signal, (100 + 0
    // + 0) / 3 = 33 after integer division.
    QCOMPARE(waiter.progress, QList<int> { 33 });
    QVERIFY(QMetaObject::invokeMethod(objects.at(1)->page, "loadProgress", Q_ARG(int, 40)));
    // Progress can go down: (40 + 0 + 0) / 3 = 13.
    QCOMPARE(waiter.progress.last(), 13);
}

void tst_MultiPageLoader::twoPagesOneCycle()
{
    LoadSettings settings = quickSettings();
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* first = loader.addResource(server.url("/"), settings);
    LoaderObject* second = loader.addResource(server.url("/second"), settings);

    loader.load();
    QVERIFY(waiter.waitFinished());
    // A short extra wait lets any late second started or finished signal arrive, so the counts of
    // one mean something.
    QTest::qWait(100);
    QCOMPARE(waiter.startedCount, 1);
    QCOMPARE(waiter.finishedCount, 1);
    QCOMPARE(waiter.ok, true);
    // The last progress value reaches 100 once both pages are done.
    QCOMPARE(waiter.progress.last(), 100);
    QCOMPARE(first->page->mainFrame()->toPlainText().trimmed(), QStringLiteral("front"));
    QCOMPARE(second->page->mainFrame()->toPlainText().trimmed(), QStringLiteral("second"));
    // started must be recorded before the successful finish.
    QVERIFY(waiter.events.indexOf("started") < waiter.events.indexOf("finished true"));
}

void tst_MultiPageLoader::cookieJarOutlivesReleasedResources()
{
    QTemporaryDir dir;
    CookieFileSettings cookies;
    cookies.cookieFilePath = dir.filePath("cookies.txt");
    LoadSettings settings = quickSettings();
    MultiPageLoader loader(cookies, true);
    {
        // The first waiter is scoped so it is gone before the second cycle is counted.
        LoaderWaiter waiter(loader);
        loader.addResource(server.url("/cookie"), settings);
        loader.addResource(server.url("/"), settings);
        loader.load();
        QVERIFY(waiter.waitFinished());
    }
    // Releasing the resources and running deferred deletions removes the pages and their managers,
    // leaving only the jar.
    loader.clearResources();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The shared jar must still be there after every manager that used it is gone.
    QFile::remove(cookies.cookieFilePath);
    // The second cycle has no resources, so only the jar can bring the cookie back into the newly
    // written file.
    LoaderWaiter waiter(loader);
    loader.load();
    QCOMPARE(waiter.finishedCount, 1);
    QVERIFY(QFile(cookies.cookieFilePath).open(QIODevice::ReadOnly));
    QFile file(cookies.cookieFilePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The cookie set by the first cycle's /cookie answer is still there.
    QVERIFY(file.readAll().contains("flavour=oat"));
}

void tst_MultiPageLoader::destroyedWhileLoading()
{
    LoadSettings settings = quickSettings();
    auto* loader = new MultiPageLoader(CookieFileSettings(), true);
    // This request is never answered, so the loader is deleted mid-load.
    loader->addResource(server.url("/stall"), settings);
    const QString html = QStringLiteral("<p>text</p>");
    loader->addResource(QStringLiteral("-"), settings, &html);
    loader->load();
    // Waits until the server has the request, so a reply is really in flight at deletion.
    QTRY_VERIFY(!server.requests("/stall").isEmpty());
    delete loader;
    // What is still in flight reaches nobody: no crash while the deferred deletions run.
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_MultiPageLoader::destroyedByItsOwnReceiver()
{
    LoadSettings settings = quickSettings();
    // The script's alert gives the loader a warning to emit after the page loads.
    settings.runScript << QStringLiteral("alert('after load')");
    auto* loader = new MultiPageLoader(CookieFileSettings(), true);
    loader->addResource(server.url("/"), settings);
    bool destroyed = false;
    // The flag lives on this stack frame and the lambda captures it by reference; QTRY_VERIFY
    // below keeps the frame alive until it is set.
    connect(loader, &QObject::destroyed, this, [&]() { destroyed = true; });
    // The page is still on the call stack when the receiver of the warning destroys the loader.
    connect(loader, &MultiPageLoader::warning, loader, [loader]() { delete loader; });
    loader->load();
    QTRY_VERIFY(destroyed);
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_MultiPageLoader::releasedPageStaysSilent()
{
    LoadSettings settings = quickSettings();
    auto* loader = new MultiPageLoader(CookieFileSettings(), true);
    LoaderWaiter waiter(*loader);
    LoaderObject* object = loader->addResource(server.url("/"), settings);
    loader->load();
    QVERIFY(waiter.waitFinished());
    // The pointer is taken before the loader goes; the page itself stays alive until deferred
    // deletions run.
    QWebPage* page = object->page;
    loader->clearResources();
    delete loader;

    // The page lives until its deferred deletion; a dialog it shows now has no loader to report to.
    page->mainFrame()->evaluateJavaScript(QStringLiteral("alert('nobody listens')"));
    // The waiter outlives the loader and shows no warning came from the alert.
    QVERIFY(waiter.warnings.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(tst_MultiPageLoader)
#include "tst_multipageloader.moc"
