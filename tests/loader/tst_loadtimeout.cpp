/*
 * Tests the load timeout against a local HTTP server that can stall or trickle its answers. Each
 * slot routes one path, sets loadTimeout in seconds together with the error policy or the awaited
 * window.status, and runs the page through load(), which builds a fresh loader and waiter inside a
 * Run. The checks then read the waiter's ok flag, errors and warnings and the loader's
 * httpErrorCode. A timed-out request reports 1000 plus the network error code.
 */
#include "loader/multipageloader.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"

#include <QNetworkReply>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(TestHttpResponse)
Q_DECLARE_METATYPE(LoadErrorPolicy)

// The load timeout: a request that receives nothing for that long fails, and so does a wait for a
// window.status that never comes.
class tst_LoadTimeout : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the waiter goes before the loader it listens to;
    // page belongs to the loader and is only a pointer into it.
    struct Run {
        std::unique_ptr<MultiPageLoader> loader;
        std::unique_ptr<LoaderWaiter> waiter;
        LoaderObject* page = nullptr;
        bool ended = false;
    };

    // The page loads through a main loader (the one that waits for window.status); the waiter gives
    // up long after the timeout would have ended the load.
    void load(Run& run, const QUrl& url, const LoadSettings& settings)
    {
        run.loader.reset(new MultiPageLoader(CookieFileSettings(), true));
        run.waiter.reset(new LoaderWaiter(*run.loader));
        run.page = run.loader->addResource(url, settings);
        run.loader->load();
        // ended stays false if the 30 s wait runs out, which each slot checks first.
        run.ended = run.waiter->waitFinished(30000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(server.listen()); }

    void stalledAnswers_data()
    {
        QTest::addColumn<TestHttpResponse>("page");
        QTest::addColumn<LoadErrorPolicy>("policy");
        QTest::addColumn<bool>("ok");
        // Under ignore the timed-out page does not fail the cycle, yet the timeout code and
        // warning are still expected.
        QTest::newRow("never answers, ignored") << TestHttpResponse::stall() << LoadErrorPolicy::ignore << true;
        QTest::newRow("never answers, abort") << TestHttpResponse::stall() << LoadErrorPolicy::abort << false;
        TestHttpResponse half = TestHttpResponse::html(QByteArray(4000, 'x'));
        // The answer starts its body before it stalls, so the timeout must also cover a body
        // already under way.
        half.mode = TestHttpResponse::Mode::StallBody;
        QTest::newRow("stops in the body") << half << LoadErrorPolicy::abort << false;
    }

    // The stalled request fails as a timeout (1000 + TimeoutError), with a warning naming it.
    void stalledAnswers()
    {
        QFETCH(TestHttpResponse, page);
        QFETCH(LoadErrorPolicy, policy);
        QFETCH(bool, ok);
        server.route(QStringLiteral("/stall"), page);
        LoadSettings settings;
        settings.jsDelay = 0;
        // One second keeps the test short; the expected warning text below carries the same
        // number.
        settings.loadTimeout = 1;
        settings.loadErrorHandling = policy;
        Run run;
        load(run, server.url(QStringLiteral("/stall")), settings);
        QVERIFY(run.ended);
        QCOMPARE(run.waiter->ok, ok);
        QCOMPARE(run.loader->httpErrorCode(), 1000 + int(QNetworkReply::TimeoutError));
        const QString expected = QStringLiteral("No data from %1 for 1 s: the request was stopped")
                                     .arg(server.urlString(QStringLiteral("/stall")));
        QVERIFY2(run.waiter->warnings.contains(expected), qPrintable(run.waiter->warnings.join(QLatin1Char('\n'))));
    }

    // An answer that keeps coming, slower than the timeout in all but never silent that long, loads.
    void slowAnswerWithinTheTimeout()
    {
        server.route(QStringLiteral("/slow"), TestHttpResponse::slow("<p>late but here</p>", 400));
        LoadSettings settings;
        settings.jsDelay = 0;
        settings.loadTimeout = 5;
        Run run;
        load(run, server.url(QStringLiteral("/slow")), settings);
        QVERIFY(run.ended);
        QVERIFY(run.waiter->ok);
        // Zero means neither a timeout nor any other failure was recorded.
        QCOMPARE(run.loader->httpErrorCode(), 0);
        QCOMPARE(run.page->page->mainFrame()->toPlainText(), QStringLiteral("late but here"));
    }

    void windowStatus_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("ok");
        // With a 1 s timeout and a status that never reads "ready", the wait for window.status
        // must end in an error.
        QTest::newRow("never set") << QByteArray("") << 1 << false;
        QTest::newRow("set to another text") << QByteArray("window.status='loading';") << 1 << false;
        // The status changes about 300 ms after the script runs, well inside the 20 s timeout, so
        // the load succeeds with no error.
        QTest::newRow("set later") << QByteArray("setTimeout(function(){window.status='ready'}, 300);") << 20 << true;
    }

    void windowStatus()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, timeout);
        QFETCH(bool, ok);
        server.route(QStringLiteral("/status"),
                     TestHttpResponse::html("<p>page</p><script>" + script + "</script>"));
        LoadSettings settings;
        settings.jsDelay = 0;
        settings.loadTimeout = timeout;
        settings.windowStatus = QStringLiteral("ready");
        Run run;
        load(run, server.url(QStringLiteral("/status")), settings);
        QVERIFY(run.ended);
        QCOMPARE(run.waiter->ok, ok);
        const QString error = QStringLiteral("window.status did not become \"ready\" within %1 s").arg(timeout);
        // The error is expected exactly when the load fails.
        QCOMPARE(run.waiter->errors.contains(error), !ok);
    }

private:
    TestHttpServer server;
};

QTEST_MAIN(tst_LoadTimeout)
#include "tst_loadtimeout.moc"
