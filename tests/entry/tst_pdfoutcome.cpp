/*
 * Checks the outcome line that the pdf entry of entry_host writes on standard error. The local
 * server has a good page, a 404, a 401 and a route built with TestHttpResponse::reset(). Each row
 * gives the page and the exact expected line, where an empty line means success and no outcome
 * line at all.
 */
#include "support/hostprocess.h"
#include "support/httpserver.h"

#include <QTemporaryDir>
#include <QtTest>

// WebKitHtmlToPdf says on standard error when a conversion failed, like the other entries: a PDF of
// an error page must not pass for the document.
class tst_PdfOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.listen());
        server.route(QStringLiteral("/fine"), TestHttpResponse::html("<p>fine</p>"));
        server.route(QStringLiteral("/gone"), TestHttpResponse::html("<p>gone</p>", 404));
        server.route(QStringLiteral("/locked"), TestHttpResponse::html("no", 401));
        server.route(QStringLiteral("/reset"), TestHttpResponse::reset());
    }

    void outcomeLine_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("success") << server.urlString(QStringLiteral("/fine")) << QByteArray();
        QTest::newRow("404") << server.urlString(QStringLiteral("/gone"))
                             << QByteArray("Exit with code 2 due to http error: 404 Page not found\n");
        QTest::newRow("401") << server.urlString(QStringLiteral("/locked"))
                             << QByteArray("Exit with code 3 due to http error: 401 Unauthorized\n");
        // This row expects code 1 with the number 1002 in place of an HTTP status.
        QTest::newRow("connection reset") << server.urlString(QStringLiteral("/reset"))
                                          << QByteArray("Exit with code 1 due to http error: 1002 \n");
        // Written as a path, so a missing file and never a request to a host named "nonexistent".
        QTest::newRow("missing absolute path") << QStringLiteral("/nonexistent/pages/missing.html")
                                               << QByteArray("Exit with code 1 due to http error: 1203 \n");
        // An empty page marks the tiny-paper row; outcomeLine swaps in /fine and a width of 0.01.
        QTest::newRow("paper too small") << QString() << QByteArray("Exit with code 1, due to unknown error.\n");
    }

    void outcomeLine()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, line);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // Only the tiny-paper row changes the page and width; every other row prints on 8.5 by 11.
        const bool tinyPaper = page.isEmpty();
        if (tinyPaper)
            page = server.urlString(QStringLiteral("/fine"));
        const QString width = tinyPaper ? QStringLiteral("0.01") : QStringLiteral("8.5");
        const TestSupport::HostRun run = TestSupport::runEntryHost(
            {"pdf", page, width, "11", work.filePath(QStringLiteral("out.pdf"))}, work.path());
        QVERIFY2(run.returnedNormally(), run.err.constData());
        if (line.isEmpty())
            QVERIFY2(!run.err.contains("Exit with code"), run.err.constData());
        else
            QVERIFY2(run.err.contains(line), run.err.constData());
        // A failure writes exactly one outcome line and success writes none.
        QCOMPARE(run.err.count("Exit with code"), line.isEmpty() ? 0 : 1);
    }

private:
    TestHttpServer server;
};

QTEST_MAIN(tst_PdfOutcome)
#include "tst_pdfoutcome.moc"
