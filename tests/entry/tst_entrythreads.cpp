#include "support/hostprocess.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

// Entries called from threads other than the main one, and from two threads at the same time: each
// call waits for the one before it and prints the right document.
class tst_EntryThreads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.listen());
        // The style sheet is the engine's tell: converted on a thread the engine does not know, it
        // printed the text of the <style> element as if it were a paragraph.
        server.route(QStringLiteral("/styled"),
                     TestHttpResponse::html("<html><head><title>T</title><style>.note { color: navy }</style></head>"
                                            "<body><p class='note'>Threaded conversion works</p></body></html>"));
    }

    void callsFromThreads_data()
    {
        QTest::addColumn<bool>("mainFirst");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("callsEach");
        QTest::newRow("second thread, calls in a row") << false << 1 << 3;
        QTest::newRow("main thread, then a second thread") << true << 1 << 2;
        QTest::newRow("main thread, then two threads at once") << true << 2 << 1;
        QTest::newRow("two threads at once") << false << 2 << 2;
        QTest::newRow("four threads at once") << false << 4 << 1;
    }

    void callsFromThreads()
    {
        QFETCH(bool, mainFirst);
        QFETCH(int, threads);
        QFETCH(int, callsEach);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString output = work.filePath(QStringLiteral("out%d.pdf"));
        TestSupport::HostOptions options;
        options.workingFolder = work.path();
        options.environment << QStringLiteral("XDG_RUNTIME_DIR=") + work.path() + QStringLiteral("/.runtime");
        options.timeoutMs = 120000;
        QStringList arguments {"--threads", QString::number(threads), "--repeat", QString::number(callsEach), "pdf",
                               server.urlString(QStringLiteral("/styled")), "8.5", "11", output};
        if (mainFirst)
            arguments.prepend(QStringLiteral("--main-first"));
        const int calls = threads * callsEach + (mainFirst ? 1 : 0);
        const TestSupport::HostRun run
            = TestSupport::runHostProcess(TestSupport::entryHostProgram(), arguments, options);
        QVERIFY2(run.returnedNormally(calls), run.err.constData());
        // Nothing failed, so the entries said nothing but the host's own lines.
        QVERIFY2(!run.err.contains("Exit with code"), run.err.constData());
        QCOMPARE(server.requests(QStringLiteral("/styled")).size(), calls);
        server.clearLog();

        QList<int> numbers;
        for (int thread = 0; thread < threads; ++thread)
            numbers << thread;
        if (mainFirst)
            numbers << 99;
        for (int thread : numbers) {
            const QString path = work.filePath(QStringLiteral("out%1.pdf").arg(thread));
            auto document = PdfTestUtil::openPdf(path);
            QVERIFY2(document, qPrintable(path));
            QCOMPARE(document->numPages(), 1);
            const QString text = PdfTestUtil::pageText(document.get(), 0);
            QVERIFY2(text.contains(QStringLiteral("Threaded conversion works")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("navy")), qPrintable(text));
        }
    }

private:
    TestHttpServer server;
};

QTEST_MAIN(tst_EntryThreads)
#include "tst_entrythreads.moc"
