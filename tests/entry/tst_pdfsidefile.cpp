/*
 * Runs the pdf entry of entry_host on a local HTML file with the links, headings and forms
 * switches. It then checks the side file written beside the PDF, named with .txt in place of .pdf.
 * The first test compares its lines with the PDF through SideFileCheck. The second converts two
 * pages to the same PDF path and checks that the second's lines replace the first's.
 */
#include "support/hostprocess.h"
#include "support/sidefilecheck.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The side file that WebKitHtmlToPdf writes beside the PDF, as a C host sees it.
class tst_PdfSideFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAgreeWithThePdf()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString page = dir.filePath("page.html");
        // The fixture is large enough that the PDF spans at least three pages, as checked below.
        QVERIFY(TestSupport::writeFile(page, SideFileCheck::fixturePage(1100).toUtf8()));
        const QString pdf = dir.filePath("report.pdf");

        const TestSupport::HostRun run = TestSupport::runEntryHost(
            {"pdf", page, "8.5", "11", pdf, "--links", "1", "--headings", "1", "--forms", "1", "--js-delay", "0"},
            dir.path());
        QVERIFY2(run.returnedNormally(), run.err.constData());

        // The side file of report.pdf is report.txt in the same folder.
        const QByteArray text = TestSupport::readFile(dir.filePath("report.txt"));
        int pages = 0;
        const QString mismatch = SideFileCheck::compareWithPdf(text, pdf, &pages);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // compareWithPdf reports the number of pages it read through the pointer.
        QVERIFY(pages >= 3);
    }

    void secondConversionReplacesTheLines()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath("first.html");
        const QString second = dir.filePath("second.html");
        QVERIFY(TestSupport::writeFile(first, SideFileCheck::fixturePage(300).toUtf8()));
        QVERIFY(TestSupport::writeFile(second, "<html><body><h1 id=only>Second</h1></body></html>"));
        const QString pdf = dir.filePath("out.pdf");

        for (const QString& page : {first, second}) {
            const TestSupport::HostRun run = TestSupport::runEntryHost(
                {"pdf", page, "8.5", "11", pdf, "--links", "1", "--forms", "1", "--js-delay", "0"}, dir.path());
            QVERIFY2(run.returnedNormally(), run.err.constData());
        }
        const QByteArray text = TestSupport::readFile(dir.filePath("out.txt"));
        // Three lines remain, the heading, formbegin and formend, and no line of the first page
        // survives.
        QVERIFY2(text.startsWith("Header,H1,only,Second,1,"), text.constData());
        QCOMPARE(text.count('\n'), 3);
        QVERIFY(text.endsWith("\nformbegin\nformend\n"));
    }
};

QTEST_MAIN(tst_PdfSideFile)
#include "tst_pdfsidefile.moc"
