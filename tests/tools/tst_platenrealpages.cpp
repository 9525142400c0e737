// The command on what real pages do: print style sheets and a failing sub-resource.
#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

// Each test runs the command on pages from its own loopback HTTP server, whose routes are all
// registered once in initTestCase before any test runs.
class tst_PlatenRealPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(server.listen());
        // This style sheet is linked only for print media, so the banner it hides stays visible on
        // screen and vanishes only when printing.
        server.route("/print.css", TestHttpResponse::text("text/css", ".banner { display: none }"));
        // In print media, .navigation is hidden and .printed is shown; on screen, .printed stays
        // hidden. The screen-only rule styles a class no element carries, so it changes no text.
        server.route("/styled", TestHttpResponse::html(
            "<html><head><style>.printed { display: none }"
            " @media print { .navigation { display: none } .printed { display: block } }"
            " @media only screen and (min-width: 10px) { .wide { color: red } }</style>"
            "<link rel='stylesheet' media='print' href='/print.css'></head><body>"
            "<p class='navigation'>Navigation</p><p class='banner'>Banner</p>"
            "<p class='printed'>Printed</p><p>Body</p></body></html>"));
        // Any request for the style sheet answers 404, whatever query string it carries.
        server.route("/missing.css", TestHttpResponse::html("gone", 404));
        // The stylesheet address carries a query string, so the warning checked below must quote
        // the address with its query.
        server.route("/failing", TestHttpResponse::html(
            "<html><head><link rel='stylesheet' href='/missing.css?v=3'></head><body><p>Whole text</p></body></html>"));
    }

    void mediaType_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("text");

        // On screen, navigation and banner show and .printed is hidden, giving this joined text.
        QTest::newRow("default: screen") << QStringList() << "Navigation Banner Body";
        QTest::newRow("screen") << QStringList { "--media", "screen" } << "Navigation Banner Body";
        // Print media hides navigation through the inline @media rule and the banner through
        // print.css, and shows .printed.
        QTest::newRow("print") << QStringList { "--media", "print" } << "Printed Body";
    }

    void mediaType()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, text);

        // Every row writes the same file name, so each run overwrites the previous row's PDF.
        const QString pdf = dir.filePath(QStringLiteral("media.pdf"));
        const TestSupport::HostRun run = runPlaten(QStringList { "pdf", server.urlString("/styled"), pdf, "--quiet" } + options);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 0);
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        // simplified() folds Poppler's line breaks into single spaces, so the expected text is the
        // paragraphs joined by spaces.
        QCOMPARE(PdfTestUtil::pageText(document.get(), 0).simplified(), text);
    }

    void unknownMediaTypeRefused()
    {
        const TestSupport::HostRun run = runPlaten({ "pdf", server.urlString("/styled"), dir.filePath("tv.pdf"), "--media", "tv" });
        QVERIFY(run.ended);
        // An unknown media type is an argument error: exit code 1, a message quoting the value,
        // and no PDF file left behind.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("\"tv\" is not a media type"), run.err.constData());
        QVERIFY(!QFile::exists(dir.filePath("tv.pdf")));
    }

    void failingStyleSheetWithQueryWarns()
    {
        const QString pdf = dir.filePath(QStringLiteral("failing.pdf"));
        const TestSupport::HostRun run = runPlaten({ "pdf", server.urlString("/failing"), pdf });
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 0);
        // A failed sub-resource is only a warning ending in "(ignore)": the exit code stays 0 and
        // the page text is still printed.
        QVERIFY2(run.err.contains("Failed to load " + server.urlString("/missing.css?v=3").toUtf8() + " (ignore)"),
                 run.err.constData());
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("Whole text")));
    }

private:
    QTemporaryDir dir;
    TestHttpServer server;
};

QTEST_MAIN(tst_PlatenRealPages)
#include "tst_platenrealpages.moc"
