/*
 * Tests how MyQWebPage turns JavaScript dialogs, uncaught script errors and the slow-script
 * question into loader warnings. Each test loads a page through MultiPageLoader while a
 * LoaderWaiter collects warnings. Then it either runs script on the finished page or calls the
 * page's slot directly. The rows expect alerts to be logged without blocking, confirm to be
 * answered yes, and prompt to be answered with its default value.
 */
#include "loader/multipageloader.h"
#include "loader/myqwebpage.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"

#include <QTest>
#include <QWebFrame>

class tst_MyQWebPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dialogs_data();
    void dialogs();
    void consoleMessages_data();
    void consoleMessages();
    void slowScript_data();
    void slowScript();
};

void tst_MyQWebPage::dialogs_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("debugJavascript");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("title");

    // Alerts must not stop the script: three warnings, and the title set afterwards is still
    // applied.
    QTest::newRow("alert-three-times") << "for (var i = 0; i < 3; ++i) alert('hi'); document.title = 'went on';" << false
                                       << QStringList { "Javascript alert: hi", "Javascript alert: hi", "Javascript alert: hi" }
                                       << "went on";
    QTest::newRow("confirm") << "document.title = confirm('Delete?') ? 'yes' : 'no';" << false
                             << QStringList { "Javascript confirm: Delete? (answered yes)" } << "yes";
    QTest::newRow("prompt") << "document.title = prompt('Name?', 'anon');" << false
                            << QStringList { "Javascript prompt: Name? (answered anon)" } << "anon";
    // The percent signs must come through exactly as written, so a message built by substituting
    // %1 and %2 would fail this row.
    QTest::newRow("prompt-percent-text") << "document.title = prompt('%2 of %1', '50%');" << false
                                         << QStringList { "Javascript prompt: %2 of %1 (answered 50%)" } << "50%";
}

void tst_MyQWebPage::dialogs()
{
    QFETCH(QString, script);
    QFETCH(bool, debugJavascript);
    QFETCH(QStringList, warnings);
    QFETCH(QString, title);

    LoadSettings settings;
    settings.jsDelay = 0;
    settings.debugJavascript = debugJavascript;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    // about:blank needs no server, and object->page is used again after the load.
    LoaderObject* object = loader.addResource(QUrl(QStringLiteral("about:blank")), settings);
    loader.load();
    QVERIFY(waiter.waitFinished());
    // A blank page must produce no warnings during the load, so every warning compared later comes
    // from the script alone.
    QVERIFY(waiter.warnings.isEmpty());

    // evaluateJavaScript runs synchronously, so the warnings can be compared right after it.
    object->page->mainFrame()->evaluateJavaScript(script);
    QCOMPARE(waiter.warnings, warnings);
    QCOMPARE(object->page->mainFrame()->title(), title);
}

void tst_MyQWebPage::consoleMessages_data()
{
    QTest::addColumn<bool>("debugJavascript");
    QTest::addColumn<bool>("reported");

    QTest::newRow("debug") << true << true;
    QTest::newRow("quiet") << false << false;
}

void tst_MyQWebPage::consoleMessages()
{
    QFETCH(bool, debugJavascript);
    QFETCH(bool, reported);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.route("/", TestHttpResponse::html("<html><body><script src=\"/app.js\"></script></body></html>"));
    server.route("/app.js", TestHttpResponse::text("text/javascript", "var x = 1;\nnoSuchFunction();\n"));
    LoadSettings settings;
    settings.jsDelay = 0;
    settings.debugJavascript = debugJavascript;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    loader.addResource(server.url("/"), settings);
    loader.load();
    QVERIFY(waiter.waitFinished());

    // An uncaught error is reported with its source and line.
    const QStringList expected { server.urlString("/app.js") + ":2 ReferenceError: Can't find variable: noSuchFunction" };
    // With debugJavascript off, no warning at all is expected, not even the error.
    QCOMPARE(waiter.warnings, reported ? expected : QStringList());
}

void tst_MyQWebPage::slowScript_data()
{
    QTest::addColumn<bool>("stopSlowScripts");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("stopped") << true << true << QStringList { "A slow script was stopped" };
    QTest::newRow("left-running") << false << false << QStringList();
}

void tst_MyQWebPage::slowScript()
{
    QFETCH(bool, stopSlowScripts);
    QFETCH(bool, stopped);
    QFETCH(QStringList, warnings);

    LoadSettings settings;
    settings.stopSlowScripts = stopSlowScripts;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(QUrl(QStringLiteral("about:blank")), settings);

    // The engine never asks this itself; the answer is what it would act on.
    auto* page = qobject_cast<MyQWebPage*>(object->page);
    QVERIFY(page);
    // The answer starts as the opposite of the expected value, so a call that never sets it fails
    // the compare.
    bool answer = !stopped;
    // invokeMethod reaches the method by name, so it must be a slot or invokable. DirectConnection
    // runs it at once on this thread.
    QVERIFY(QMetaObject::invokeMethod(page, "shouldInterruptJavaScript", Qt::DirectConnection, Q_RETURN_ARG(bool, answer)));
    QCOMPARE(answer, stopped);
    QCOMPARE(waiter.warnings, warnings);
}

QTEST_MAIN(tst_MyQWebPage)
#include "tst_myqwebpage.moc"
