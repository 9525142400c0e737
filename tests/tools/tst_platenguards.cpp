// The command's guards against pages and servers that never end and servers that cannot prove who
// they are: --timeout, --load-timeout and the TLS check (--ignore-tls-errors).

#include "platenprocess.h"
#include "support/httpsserver.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// init runs before every test function and replaces both folders: work holds the output and is the
// command's current folder where passed, and temp is given to the command as TMPDIR, so leftovers
// of each run can be counted.
class tst_PlatenGuards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.listen());
        // The script never returns, so the page never finishes loading on its own.
        server.route(QStringLiteral("/loop"),
                     TestHttpResponse::html("<p>before</p><script>for (;;) {}</script><p>after</p>"));
        // A path whose request is accepted and never answered.
        server.route(QStringLiteral("/stall"), TestHttpResponse::stall());
        // An ordinary page that never sets window.status, so a wait for --window-status ready
        // never ends.
        server.route(QStringLiteral("/unready"), TestHttpResponse::html("<p>never ready</p>"));
        server.route(QStringLiteral("/fine"), TestHttpResponse::html("<p>fine</p>"));
    }

    void init()
    {
        // Resetting the pointer deletes the previous test's folder along with its contents.
        work.reset(new QTemporaryDir);
        temp.reset(new QTemporaryDir);
        QVERIFY(work->isValid() && temp->isValid());
    }

    void timeoutStops_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("pdf, script never ends") << "pdf" << "/loop" << QStringList();
        QTest::newRow("mhtml, script never ends") << "mhtml" << "/loop" << QStringList();
        QTest::newRow("svg, server never answers") << "svg" << "/stall" << QStringList {"--load-timeout", "0"};
        QTest::newRow("pdf, window.status never comes")
            << "pdf" << "/unready" << QStringList {"--window-status", "ready", "--load-timeout", "0"};
    }

    // Stopped at the limit with a message and exit status 1; the old output stays as it was and no
    // temporary or staged file is left.
    void timeoutStops()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, options);
        // The output already exists with known bytes, so the test can show that a stopped run
        // leaves it untouched.
        const QString output = work->filePath(QStringLiteral("out.") + kind);
        QVERIFY(TestSupport::writeFile(output, "the previous result"));
        // The second argument is empty, so nothing comes on standard input. TMPDIR points the
        // command's temporary files into temp.
        const TestSupport::HostRun result
            = runPlaten(QStringList {kind, server.urlString(path), output, "--timeout", "2"} + options, QByteArray(),
                        120000, work->path(), {QStringLiteral("TMPDIR=") + temp->path()});
        QVERIFY(result.ended);
        // A normal exit means the command stopped itself and reported code 1, rather than being
        // killed or crashing.
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(
                     "platen: the conversion took longer than 2 s (--timeout) and was stopped; nothing was written"),
                 result.err.constData());
        QCOMPARE(TestSupport::readFile(output), QByteArray("the previous result"));
        QCOMPARE(QDir(work->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList {QStringLiteral("out.") + kind});
        QStringList left = QDir(temp->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        // An entry named runtime-root may remain in TMPDIR and is not counted as a leftover.
        left.removeAll(QStringLiteral("runtime-root"));
        QCOMPARE(left, QStringList());
    }

    // A conversion that ends in time is not touched by its limit.
    void timeoutNotReached()
    {
        // A 600-second limit that this small page never comes near.
        const QString output = work->filePath(QStringLiteral("out.pdf"));
        const TestSupport::HostRun result
            = runPlaten({"pdf", server.urlString(QStringLiteral("/fine")), output, "--timeout", "600"});
        QVERIFY(result.ended);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(TestSupport::readFile(output).startsWith("%PDF"));
    }

    // A server that accepts and never answers fails the request after --load-timeout.
    void loadTimeout()
    {
        // The load limit is 1 s and the abort policy makes the failed request fail the run. The
        // message must name the stalled URL, and the outcome line must report code 1.
        const QString output = work->filePath(QStringLiteral("out.pdf"));
        const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/stall")), output,
                                               "--load-timeout", "1", "--load-error-handling", "abort"});
        QVERIFY(result.ended);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("No data from %1 for 1 s: the request was stopped")
                                                   .arg(server.urlString(QStringLiteral("/stall")))
                                                   .toUtf8()),
                 result.err.constData());
        QVERIFY2(result.err.contains("Exit with code 1 due to http error: 1004"), result.err.constData());
        // The output did not exist before, and a failed run must not create it.
        QVERIFY(!QFile::exists(output));
    }

    // The image row checks that the refusal works for images as it does for PDF. Only PDF is tried
    // with the check switched off.
    void tls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ignore");
        QTest::newRow("pdf, checked") << "pdf" << false;
        QTest::newRow("image, checked") << "image" << false;
        QTest::newRow("pdf, --ignore-tls-errors") << "pdf" << true;
    }

    // A self-signed certificate is refused with a message unless --ignore-tls-errors is given, and the
    // server then hears nothing of the cookie meant for it.
    void tls()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ignore);
        // A fresh HTTPS server for each row, with a self-signed certificate. failure() explains
        // why listening did not work.
        TestHttpsServer secure;
        QVERIFY2(secure.listen(), qPrintable(secure.failure()));
        secure.route(QStringLiteral("/"), TestHttpResponse::html("<p>secure page</p>"));
        const QString output = work->filePath(kind == QLatin1String("pdf") ? "out.pdf" : "out.png");
        // The cookie lets the test see whether any request reached the server.
        QStringList arguments {kind, secure.urlString(QStringLiteral("/")), output, "--cookie", "session=secret",
                               "--load-error-handling", "abort"};
        if (ignore)
            arguments << "--ignore-tls-errors";
        const TestSupport::HostRun result = runPlaten(arguments);
        QVERIFY(result.ended);
        // With the check off, the run succeeds, notes the ignored error on standard error, and the
        // cookie arrives with the request.
        if (ignore) {
            QVERIFY2(result.exitCode == 0, result.err.constData());
            QVERIFY(result.err.contains("SSL error ignored"));
            QVERIFY(QFile::exists(output));
            QCOMPARE(secure.lastRequest(QStringLiteral("/")).cookie("session"), QByteArray("secret"));
            return;
        }
        // With the check on, the run exits with 1 and the message names the host and the option.
        // An empty request log shows the refusal came before any request, cookie included, was
        // sent.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Refused the TLS certificate of 127.0.0.1: "), result.err.constData());
        QVERIFY2(result.err.contains("(--ignore-tls-errors accepts it)"), result.err.constData());
        QVERIFY(!QFile::exists(output));
        QCOMPARE(secure.requests().size(), 0);
    }

private:
    TestHttpServer server;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QTemporaryDir> temp;
};

QTEST_MAIN(tst_PlatenGuards)
#include "tst_platenguards.moc"
