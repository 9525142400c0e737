/*
 * Drives the converter end to end against a local HTTP server and checks the PDFs it writes with
 * Poppler: paper sizes and their limits, destinations that cannot be written, replacing an
 * existing file, a document kept in memory, the element chosen for printing, load-error policies,
 * pages that overflow the paper, and the window size that scripts see. initTestCase points TMPDIR
 * at a folder of the test's own and registers every route before any test runs. cleanup then
 * checks after each test function that this folder is empty again, so every conversion must remove
 * its temporary PDF and side file. The convert helper builds one Converter per call, collects its
 * error signals and returns the result together with the output bytes.
 */
#include "converter/converter_p.h"
#include "support/httpserver.h"
#include "support/imagebytes.h"
#include "support/pdftestutil.h"
#include "support/testsettings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The one error text that every failed write in these tests must produce, with no other error
// beside it.
const QString unableToWrite = QStringLiteral("Unable to write to destination");

using TestSupport::letterPdfSettings;
using TestSupport::pageSettings;

// Outcome of one conversion: the convert() result, every text the error signal sent during it, and
// what output() returned afterwards, which is the PDF itself when no output path is set.
struct Run {
    bool ok = false;
    QStringList errors;
    QByteArray output;
};

// Converts a single page object with a fresh Converter. The error handler is connected before
// convert() so that no message is lost. The viewport height is always 600 here;
// pageLoadsAtThePrintSize builds its own Converter to vary it.
Run convert(const PdfSettings& settings, const PageObjectSettings& page, const char* elementId = "",
            bool produceLinks = false, int viewportWidth = 800)
{
    Converter converter(settings, produceLinks, viewportWidth, 600, false, false, false, elementId);
    converter.addPageObject(page, nullptr);
    Run run;
    QObject::connect(&converter, &Converter::error, [&](const QString& text) { run.errors << text; });
    run.ok = converter.convert();
    run.output = converter.output();
    return run;
}

// Size in points of the page at index, or an empty size when Poppler gives no page. The unique_ptr
// deletes the page object that Poppler hands over.
QSizeF pageSize(Poppler::Document* document, int index)
{
    std::unique_ptr<Poppler::Page> page(document->page(index));
    return page ? page->pageSizeF() : QSizeF();
}

}

// The printed document: paper, destinations, the element to render and awkward pages.
class tst_PdfOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(temp.isValid());
        // Temporary PDFs and side files must not outlive a conversion: watch a folder of our own.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // QDir::tempPath() follows TMPDIR, so this proves the setting took effect. canonicalPath
        // covers a temporary folder that is reached through a symbolic link.
        QCOMPARE(QDir::tempPath(), QDir(temp.path()).canonicalPath());

        QVERIFY(server.listen());
        server.route("/text", TestHttpResponse::html(
            "<html><body style='margin:0'><p style='margin:0'>Alpha words</p>"
            "<a href='http://example.com/x'>Outward</a></body></html>"));
        server.route("/element", TestHttpResponse::html(
            "<html><body><div id='main'><div id='2nd.part'><p>Inside</p></div></div><p>Outside</p></body></html>"));
        server.route("/tall", TestHttpResponse::html(
            "<html><body style='margin:0'><div style='height:50000px;position:relative'><p>Top</p>"
            "<p style='position:absolute;top:49900px;margin:0'>Bottom</p></div></body></html>"));
        server.route("/wide", TestHttpResponse::html(
            "<html><body style='margin:0'><div style='width:3000px;position:relative;height:100px'>"
            "<span>Leftmost</span><span style='position:absolute;left:2850px'>Rightmost</span></div>"
            "</body></html>"));
        // An empty body must still print at least one page (see awkwardPages).
        server.route("/empty", TestHttpResponse::html(""));
        server.route("/image", TestHttpResponse::html(
            "<html><body style='margin:0'><img src='/tall.png' style='display:block'></body></html>"));
        // A 400 x 3000 px red image, taller than one page at an 800 px viewport.
        server.route("/tall.png", TestHttpResponse::text("image/png",
            TestSupport::pngOf(Qt::red, QSize(400, 3000), QImage::Format_RGB32)));
        // Used by pageFailing as a page whose load fails.
        server.route("/reset", TestHttpResponse::reset());
        server.route("/window", TestHttpResponse::html(
            "<html><body style='margin:0'><script>document.write('Window ' + innerWidth + 'x' + innerHeight);"
            "</script></body></html>"));
        // Measured again in the script wait after the load: the window is still the one the page
        // loaded in, not the height of its content.
        server.route("/window-later", TestHttpResponse::html(
            "<html><body style='margin:0'><p>Tall</p><div style='height:5000px'></div><script>"
            "window.addEventListener('load', function () { setTimeout(function () {"
            " document.body.firstChild.textContent = 'Window ' + innerWidth + 'x' + innerHeight; }, 50); });"
            "</script></body></html>"));
    }

    void cleanup()
    {
        // Runs after every test function: anything left in the TMPDIR folder, hidden files
        // included, is a temporary file that a conversion did not remove.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void paper_data()
    {
        QTest::addColumn<int>("pageSizeId");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QSizeF>("expected"); // points; empty: the conversion must fail

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        // Worked numbers: 8.5 x 72 = 612 and 11 x 72 = 792 points, while 210 mm and 297 mm give
        // 595.3 and 841.9 points, all within the 1-point tolerance that paper() allows.
        QTest::newRow("letter in inches") << 30 << 8.5 << 11.0 << 2 << QSizeF(612, 792);
        QTest::newRow("A4 in millimetres") << 30 << 210.0 << 297.0 << 0 << QSizeF(595, 842);
        // With height -1 the size comes from the page size id, so the 8.5 inch width goes unused:
        // 595 x 842 is expected, not 612 wide.
        QTest::newRow("height -1 uses the page size") << 0 << 8.5 << -1.0 << 2 << QSizeF(595, 842);
        QTest::newRow("both -1 with A5") << 9 << -1.0 << -1.0 << 2 << QSizeF(420, 595);
        // 14400 points a side is the largest size accepted. The rows below lie outside the
        // accepted range and must fail, for example 300 inches (21600 points) or 0.01 inch (0.72
        // points).
        QTest::newRow("largest PDF page") << 30 << 14400.0 << 14400.0 << 1 << QSizeF(14400, 14400);
        QTest::newRow("zero width") << 30 << 0.0 << 11.0 << 2 << QSizeF();
        QTest::newRow("negative height") << 30 << 8.5 << -5.0 << 2 << QSizeF();
        QTest::newRow("NaN width") << 30 << nan << 11.0 << 2 << QSizeF();
        QTest::newRow("infinite height") << 30 << 8.5 << infinity << 2 << QSizeF();
        QTest::newRow("300 inches") << 30 << 300.0 << 11.0 << 2 << QSizeF();
        QTest::newRow("a hundredth of an inch") << 30 << 0.01 << 11.0 << 2 << QSizeF();
        QTest::newRow("unknown unit") << 30 << 8.5 << 11.0 << 99 << QSizeF();
    }

    void paper()
    {
        QFETCH(int, pageSizeId);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, unit);
        QFETCH(QSizeF, expected);

        const QString output = dir.filePath("paper.pdf");
        // Existing content lets a failing row prove that the destination is left as it was.
        QVERIFY(TestSupport::writeFile(output, "old contents"));
        PdfSettings settings = letterPdfSettings(output);
        settings.paper.pageSize = pageSizeId;
        settings.paper.width = {width, unit};
        settings.paper.height = {height, unit};
        const Run run = convert(settings, pageSettings(server.urlString("/text")));

        if (expected.isEmpty()) {
            QCOMPARE(run.ok, false);
            QCOMPARE(run.errors, QStringList{unableToWrite});
            QCOMPARE(TestSupport::readFile(output), QByteArray("old contents"));
        } else {
            QVERIFY(run.ok);
            auto document = PdfTestUtil::openPdf(output);
            QVERIFY(document);
            // Every page, not only the first, must have the expected size.
            for (int i = 0; i < document->numPages(); ++i) {
                const QSizeF size = pageSize(document.get(), i);
                QVERIFY2(std::abs(size.width() - expected.width()) < 1 && std::abs(size.height() - expected.height()) < 1,
                         qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
            }
            QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains("Alpha"));
        }
        // Neither a failure nor a success leaves a temporary file beside the output.
        QCOMPARE(QDir(dir.path()).entryList({".paper*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void unwritableDestination_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("missing folder") << dir.filePath("no/such/folder/out.pdf");
        QTest::newRow("path is a folder") << dir.path();
        // A system folder in which creating a file fails.
        QTest::newRow("folder that takes no files") << QStringLiteral("/proc/out.pdf");
    }

    void unwritableDestination()
    {
        QFETCH(QString, output);
        // The listing is taken first, so the check at the end proves that no temporary or partial
        // file was left in the test folder.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const Run run = convert(letterPdfSettings(output), pageSettings(server.urlString("/text")));
        QCOMPARE(run.ok, false);
        QCOMPARE(run.errors, QStringList{unableToWrite});
        QVERIFY(!QFileInfo(output).isFile());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void successReplacesTheFileAndKeepsItsPermissions()
    {
        // A folder of its own, so that the listing below can name every file in it.
        QTemporaryDir folder;
        const QString output = folder.filePath("report.pdf");
        QVERIFY(TestSupport::writeFile(output, "old contents"));
        // A mode set on the old file, which the written file must keep.
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(output, permissions));

        // With links produced (true), a side file is written beside the PDF.
        const Run run = convert(letterPdfSettings(output), pageSettings(server.urlString("/text")), "", true);
        QVERIFY(run.ok);
        QVERIFY(TestSupport::readFile(output).startsWith("%PDF-"));
        // Owner, group and other bits; the "user" bits depend on who runs the test.
        QCOMPARE(QFile::permissions(output) & 0xf0ff, permissions);
        // The side file lies beside the PDF, named after it, and nothing else is left there.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"report.pdf", "report.txt"}));
        // The side file records the outward link that the /text page holds.
        QVERIFY(TestSupport::readFile(folder.filePath("report.txt")).contains("Hyperlink,http://example.com/x,1,"));
    }

    void longFileNameIsWritten()
    {
        QTemporaryDir folder;
        // 250 characters plus ".pdf" make a 254-character name, one short of the usual 255-byte
        // limit for a file name, and the conversion must still succeed.
        const QString output = folder.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".pdf"));
        const Run run = convert(letterPdfSettings(output), pageSettings(server.urlString("/text")));
        QVERIFY2(run.ok, qPrintable(run.errors.join('|')));
        QVERIFY(TestSupport::readFile(output).startsWith("%PDF-"));
    }

    void noOutputPathKeepsTheDocumentInMemory()
    {
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // With no path the PDF must come back through output(). Links are on, so a side file is
        // made too and cleanup() can check that it was removed.
        const Run run = convert(letterPdfSettings(QString()), pageSettings(server.urlString("/text")), "", true);
        QVERIFY(run.ok);
        QVERIFY(run.output.startsWith("%PDF-"));
        // loadFromData parses the bytes without any file.
        std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(run.output));
        QVERIFY(document);
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains("Alpha"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // cleanup() checks that neither the temporary PDF nor its side file is left.
    }

    // The document (and its side file) waits in the shared temporary folder until it is handed over:
    // no other user may read it meanwhile.
    void temporaryDocumentIsPrivate()
    {
        // Built by hand rather than through convert(), so that a handler can watch the progress
        // signal while the conversion runs.
        Converter converter(letterPdfSettings(QString()), true, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/text")), nullptr);
        QMap<QString, QFile::Permissions> seen;
        // Progress -1: the document is printed and annotated, and not yet handed over.
        connect(&converter, &Converter::progressChanged, this, [&](int progress) {
            if (progress != -1)
                return;
            // temp is the TMPDIR folder, so the temporary document and its side file sit here.
            const QDir folder(temp.path());
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                seen.insert(name, QFile::permissions(folder.filePath(name)));
        });
        QVERIFY(converter.convert());
        // Exactly two files are seen: the document and its side file.
        QCOMPARE(seen.size(), 2);
        const QFile::Permissions othersAndGroup = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Each file must have no group or other permission bit at all.
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            QVERIFY2(!(it.value() & othersAndGroup), qPrintable(it.key()));
    }

    void elementToRender_data()
    {
        QTest::addColumn<QByteArray>("elementId");
        QTest::addColumn<bool>("outsidePrinted");
        QTest::newRow("id") << QByteArray("main") << false;
        QTest::newRow("id with #") << QByteArray("#main") << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("no such element") << QByteArray("nothing") << true;
        // An invalid selector falls back to printing the whole page, just like an element that
        // does not exist.
        QTest::newRow("not a selector") << QByteArray("1[bad") << true;
        // A valid id that is no valid selector on its own still names its element.
        QTest::newRow("id that is no selector") << QByteArray("2nd.part") << false;
    }

    void elementToRender()
    {
        QFETCH(QByteArray, elementId);
        QFETCH(bool, outsidePrinted);
        const QString output = dir.filePath("element.pdf");
        // The elementId is passed as a const char*, and an empty QByteArray gives an empty string.
        const Run run = convert(letterPdfSettings(output), pageSettings(server.urlString("/element")),
                                elementId.constData());
        QVERIFY(run.ok);
        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        const auto words = PdfTestUtil::words(document.get());
        // Inside is printed in every row; only whether Outside is printed changes from row to row.
        QVERIFY(PdfTestUtil::findWord(words, "Inside").page >= 0);
        QCOMPARE(PdfTestUtil::findWord(words, "Outside").page >= 0, outsidePrinted);
    }

    void pageFailing_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("printed");
        QTest::newRow("abort") << int(LoadErrorPolicy::abort) << false;
        QTest::newRow("skip") << int(LoadErrorPolicy::skip) << true;
        QTest::newRow("ignore") << int(LoadErrorPolicy::ignore) << true;
    }

    void pageFailing()
    {
        QFETCH(int, policy);
        QFETCH(bool, printed);
        const QString output = dir.filePath("failing.pdf");
        // Removed first, so that openPdf below reports only what this row wrote.
        QFile::remove(output);
        const Run run = convert(letterPdfSettings(output),
                                pageSettings(server.urlString("/reset"), LoadErrorPolicy(policy)));
        // Only abort makes the conversion fail; skip and ignore still return success and write a
        // file.
        QCOMPARE(run.ok, printed);
        QCOMPARE(bool(PdfTestUtil::openPdf(output)), printed);
    }

    void awkwardPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("minimumPages");
        QTest::addColumn<QString>("lastWord");
        // 50,000 px laid out 800 px wide on letter paper: about 1035 px a page.
        QTest::newRow("50,000 px tall") << "/tall" << 45 << "Bottom";
        QTest::newRow("wider than the viewport") << "/wide" << 1 << "Rightmost";
        QTest::newRow("empty document") << "/empty" << 1 << QString();
        // 3000 px at about 1035 px a page gives 2.9, so the image spans three pages.
        QTest::newRow("image taller than a page") << "/image" << 3 << QString();
    }

    void awkwardPages()
    {
        QFETCH(QString, path);
        QFETCH(int, minimumPages);
        QFETCH(QString, lastWord);
        const QString output = dir.filePath("awkward.pdf");
        const Run run = convert(letterPdfSettings(output), pageSettings(server.urlString(path)));
        QVERIFY(run.ok);
        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        QVERIFY2(document->numPages() >= minimumPages, qPrintable(QString::number(document->numPages())));
        // Tall or wide content never changes the paper: every page stays 612 x 792 points.
        for (int i = 0; i < document->numPages(); ++i)
            QCOMPARE(pageSize(document.get(), i), QSizeF(612, 792));
        if (!lastWord.isEmpty()) {
            const PdfTestUtil::Word word = PdfTestUtil::findWord(PdfTestUtil::words(document.get()), lastWord);
            // The last word must land on the last page, which shows that no page was lost at the
            // end.
            QCOMPARE(word.page, document->numPages() - 1);
            // Content wider than the viewport is scaled onto the paper, not cut off.
            QVERIFY(word.box.right() <= 612);
        }
        if (path == QLatin1String("/image")) {
            // The image runs over every page: the middle of each page is red.
            for (int i = 0; i < document->numPages() - 1; ++i) {
                std::unique_ptr<Poppler::Page> page(document->page(i));
                // At 36 dpi the page is 306 x 396 pixels. The image fills the left half of the 800
                // px viewport, so a quarter of the width lies inside it.
                const QImage image = page->renderToImage(36, 36);
                const QColor middle = image.pixelColor(image.width() / 4, image.height() / 2);
                QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
            }
        }
    }

    void pageLoadsAtThePrintSize_data()
    {
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<int>("viewportHeight");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("scriptWait");
        // Letter without margins: 612 x 792 points, 816 x 1056 CSS pixels.
        QTest::newRow("no viewport: the print width and one page") << 0 << 0 << "816x1056" << "/window" << 0;
        // 1000 x 792 / 612 = 1294.1, so a width alone gets a height in the paper's proportion.
        QTest::newRow("a width: one page at that width") << 1000 << 0 << "1000x1294" << "/window" << 0;
        QTest::newRow("a viewport stays as given") << 800 << 600 << "800x600" << "/window" << 0;
        // A jsDelay of 400 ms leaves time for the page's 50 ms timer after load to rewrite the
        // first line before printing.
        QTest::newRow("in the script wait, a tall page: still one page") << 0 << 0 << "816x1056" << "/window-later" << 400;
    }

    // Laid out at the print's size while it loads, the page is not laid out again at another size for
    // the print; its scripts see the size it is printed at.
    void pageLoadsAtThePrintSize()
    {
        QFETCH(int, viewportWidth);
        QFETCH(int, viewportHeight);
        QFETCH(QString, seen);
        QFETCH(QString, path);
        QFETCH(int, scriptWait);
        const QString output = dir.filePath("window.pdf");
        // The viewport height comes from the row here, unlike convert() with its fixed 600.
        Converter converter(letterPdfSettings(output), false, viewportWidth, viewportHeight, false, false, false, "");
        PageObjectSettings page = pageSettings(server.urlString(path));
        page.load.jsDelay = scriptWait;
        converter.addPageObject(page, nullptr);
        QVERIFY(converter.convert());
        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        const QString text = PdfTestUtil::pageText(document.get(), 0);
        QVERIFY2(text.contains(QStringLiteral("Window ") + seen), qPrintable(text));
    }

private:
    // Local server holding the routes that initTestCase registers.
    TestHttpServer server;
    // Folder for the output PDFs.
    QTemporaryDir dir;
    // The folder TMPDIR points to, which cleanup() requires to be empty after each test.
    QTemporaryDir temp;
};

QTEST_MAIN(tst_PdfOutput)
#include "tst_pdfoutput.moc"
