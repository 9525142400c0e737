/*
 * Prints pages loaded into a fresh QWebPage through WebExtensions::print, or through PagePrinter
 * directly, into a PDF in a temporary directory, then reads the file back with Poppler to check
 * the result. The checks use the words Poppler extracts (their text, page and glyph box), the rows
 * of a page rendered at 72 dpi that hold a given colour, and page counts and sizes. QtTest calls
 * init before, and cleanup after, every test function and every data row, so each case starts with
 * a new page and directory and no setting carries over. Several tests also check that a print
 * leaves the page's settings, the frame's output path and the DOM as they were.
 */
#include "engine/pageprinter.h"
#include "engine/webextensions.h"
#include "support/imagebytes.h"
#include "support/pdftestutil.h"

#include <QBuffer>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QtTest>

#include <poppler-qt5.h>

namespace {

// Builds a PNG data URL of one colour at width by height pixels, so pages need no files and the
// colour can be found again pixel by pixel; the img elements scale it to their own size.
QString imageDataUrl(const QColor& color, int width, int height)
{
    const QByteArray png = TestSupport::pngOf(color, QSize(width, height), QImage::Format_RGB32);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Rows of each page (rendered at 72 dpi, so one row is one point) that hold the colour.
QVector<int> rowsWithColor(Poppler::Document* document, int page, const QColor& color)
{
    // Poppler hands over the page as a raw pointer; the unique_ptr deletes it when the function
    // returns.
    std::unique_ptr<Poppler::Page> p(document->page(page));
    const QImage image = p->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    QVector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(line[x]);
            // A match needs every channel within 7 of the colour. Each row is counted once, at its
            // first matching pixel, so the size of the result is the number of rows the colour
            // touches.
            if (qAbs(c.red() - color.red()) < 8 && qAbs(c.green() - color.green()) < 8 && qAbs(c.blue() - color.blue()) < 8) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

// A picture whose rows run through the hues from top to bottom, so that every page a tall copy
// reaches shows another part of it.
QString rainbowDataUrl(int height)
{
    QImage image(8, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Hue runs over 300 * y / height, which is 0 to 299 and so never wraps round to red again;
        // for a height of 120, row 60 gets hue 150. With saturation 200 and value 230, every
        // channel stays at 230 or below, so no row is white.
        const QRgb colour = QColor::fromHsv(300 * y / height, 200, 230).rgb();
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colour);
    }
    // The gradient has more than one colour, so it is written to PNG here through a QBuffer.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

// Each private slot is a test function that QTest runs; a slot ending in _data supplies the rows
// for the slot of the same name.
class tst_PagePrinter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyLinePrintedOnceAndWhole_data();
    void everyLinePrintedOnceAndWhole();
    void pagesHaveExactPaperSize_data();
    void pagesHaveExactPaperSize();
    void imageThatFitsIsNotSplit_data();
    void imageThatFitsIsNotSplit();
    void forcedBreakStartsPage_data();
    void forcedBreakStartsPage();
    void emptyDocumentGivesOneBlankPage();
    void hugeDocumentPrints();
    void imageTallerThanPageIsCut();
    void picturesLetGoPageByPage();
    void textAtTheLeftEdgeOfAClipIsKept_data();
    void textAtTheLeftEdgeOfAClipIsKept();
    void unwritableOutputFails();
    void viewportOfEarlierLayoutAddsNoPages();
    void viewportHeightSectionsFillPages();
    void outputPathUntouched();
    void backgroundsFollowSetting_data();
    void backgroundsFollowSetting();

private:
    // Created anew by init for every function and row, so JavaScript and background settings never
    // carry over.
    std::unique_ptr<QWebPage> page;
    std::unique_ptr<QTemporaryDir> dir;
    // Each case writes its PDF to the same name inside its own temporary directory.
    QString pdfPath() const { return dir->filePath(QStringLiteral("out.pdf")); }
};

void tst_PagePrinter::init()
{
    page = std::make_unique<QWebPage>();
    dir = std::make_unique<QTemporaryDir>();
    // A QVERIFY failure in init skips the current case, which would otherwise write into a
    // directory that does not exist.
    QVERIFY(dir->isValid());
}

void tst_PagePrinter::cleanup()
{
    // The temporary directory is kept until the next init replaces it, which deletes the old
    // directory and its PDFs.
    page.reset();
}

void tst_PagePrinter::everyLinePrintedOnceAndWhole_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<bool>("scripts");
    // The test treats the margins as millimetres and checks every token's box against the band
    // between them, widened by slack.
    QTest::addColumn<double>("slack"); // points a line's glyph box may reach past the printable area

    // Rows vary type size and line height, paper, printer resolution, layout (400 paragraphs, or
    // one paragraph that wraps) and JavaScript; slack stays at 1 pt except where lines overlap.
    QTest::newRow("paragraphs, letter, 96 dpi") << "font: 16px sans-serif" << QPageSize(QPageSize::Letter) << 96 << false << true << 1.0;
    QTest::newRow("tall lines, A4, 300 dpi") << "font: 13px/2.1 serif" << QPageSize(QPageSize::A4) << 300 << false << true << 1.0;
    QTest::newRow("one wrapped paragraph, high resolution") << "font: 15px/1.3 sans-serif" << QPageSize(QPageSize::A5) << 0 << true << true << 1.0;
    QTest::newRow("large type, A6") << "font: 31px sans-serif" << QPageSize(QPageSize::A6) << 72 << false << true << 1.0;
    QTest::newRow("page scripts off") << "font: 17px/1.4 sans-serif" << QPageSize(QPageSize::Letter) << 96 << false << false << 1.0;
    // Line boxes a little taller than the glyphs: a break at the top of a line's glyphs lies inside
    // its line box, where the engine paints it on the page above too.
    QTest::newRow("code, line height 120%") << "font: 13px/120% monospace" << QPageSize(QPageSize::A4) << 96 << false << true << 1.0;
    QTest::newRow("line height 1.15, letter") << "font: 15px/1.15 serif" << QPageSize(QPageSize::Letter) << 96 << false << true << 1.0;
    // Lines closer than their glyphs are tall: a break cuts through the glyphs of both neighbours,
    // whose boxes reach past it by up to half their overlap, yet each line lands on one page only.
    QTest::newRow("tight lines, wrapped") << "font: 16px/0.8 sans-serif" << QPageSize(QPageSize::A5) << 96 << true << true << 4.0;
    QTest::newRow("tight lines, monospace") << "font: 14px/0.9 monospace" << QPageSize(QPageSize::A6) << 96 << true << true << 4.0;
}

void tst_PagePrinter::everyLinePrintedOnceAndWhole()
{
    QFETCH(QString, style);
    QFETCH(QPageSize, paper);
    QFETCH(int, dpi);
    QFETCH(bool, wrapped);
    QFETCH(bool, scripts);
    QFETCH(double, slack);

    // Printing must not change this setting; the check after the print compares it with the row's
    // value.
    page->settings()->setAttribute(QWebSettings::JavascriptEnabled, scripts);
    const int count = 400;
    QString body;
    for (int i = 0; i < count; ++i) {
        // Every token is unique and sortable: i = 7 gives w0007q. Only tokens start with 'w', so
        // the filler words are never counted.
        const QString token = QStringLiteral("w%1q").arg(i, 4, 10, QLatin1Char('0'));
        // In the wrapped layout the tokens run on in one paragraph, so page breaks fall between
        // lines of a single block rather than between blocks.
        body += wrapped ? token + QLatin1Char(' ') : QStringLiteral("<p>%1 filler text</p>").arg(token);
    }
    if (wrapped)
        body = QStringLiteral("<p>") + body + QStringLiteral("</p>");
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<html><body style='%1'>%2</body></html>").arg(style, body)));

    const QMarginsF margins(12, 15, 12, 15);
    auto printer = PdfTestUtil::makePrinter(pdfPath(), paper, margins, dpi);
    // With 400 tokens the document runs to more than one page, which the check below requires so
    // that breaks are tested at all.
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));
    QCOMPARE(page->settings()->testAttribute(QWebSettings::JavascriptEnabled), scripts);

    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    QVERIFY(document->numPages() > 1);
    const QSizeF size = paper.size(QPageSize::Point);
    // Points per millimetre, for the margins: 15 mm is about 42.52 pt, so on Letter (792 pt tall)
    // a word must lie between about 42.5 and 749.5 pt, give or take slack.
    const double mm = 72.0 / 25.4;
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());
    QHash<QString, int> seen;
    for (const PdfTestUtil::Word& word : words) {
        if (!word.text.startsWith(QLatin1Char('w')))
            continue;
        // Counted over all pages, so a line printed on two pages shows up as a count of 2.
        ++seen[word.text];
        // A cut line would show up on both pages, sticking out of the printable area.
        QVERIFY2(word.box.top() >= margins.top() * mm - slack && word.box.bottom() <= size.height() - margins.bottom() * mm + slack,
                 qPrintable(QStringLiteral("%1 on page %2 at %3..%4").arg(word.text).arg(word.page + 1)
                                .arg(word.box.top()).arg(word.box.bottom())));
    }
    // A count of 0 means a lost line, and 2 means a line repeated across a break.
    for (int i = 0; i < count; ++i) {
        const QString token = QStringLiteral("w%1q").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY2(seen.value(token) == 1, qPrintable(QStringLiteral("%1 seen %2 times").arg(token).arg(seen.value(token))));
    }
}

void tst_PagePrinter::pagesHaveExactPaperSize_data()
{
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<int>("dpi");
    // Expected page size in points at 72 to the inch: 8.5 by 11 in gives 612 by 792, and 5 by 7 in
    // gives 360 by 504; A4 is expected in whole points.
    QTest::addColumn<QSizeF>("points");

    QTest::newRow("letter at 96 dpi") << QPageSize(QPageSize::Letter) << 96 << QSizeF(612, 792);
    QTest::newRow("custom 5x7 inches at high resolution")
        << QPageSize(QSizeF(5, 7), QPageSize::Inch, QString(), QPageSize::ExactMatch) << 0 << QSizeF(360, 504);
    QTest::newRow("A4 at 300 dpi") << QPageSize(QPageSize::A4) << 300 << QSizeF(595, 842);
}

void tst_PagePrinter::pagesHaveExactPaperSize()
{
    QFETCH(QPageSize, paper);
    QFETCH(int, dpi);
    QFETCH(QSizeF, points);

    // The 3000 px spacer forces at least two pages, and the words before and after it show that
    // text stays extractable on the first and last page.
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<p>Extractable words</p><div style='height:3000px'></div><p>Closing</p>")));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), paper, QMarginsF(0, 0, 0, 0), dpi);
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 800));

    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    QVERIFY(document->numPages() >= 2);
    // Every page must have the paper's size, not just the first one.
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> p(document->page(i));
        QCOMPARE(p->pageSizeF().width(), points.width());
        QCOMPARE(p->pageSizeF().height(), points.height());
    }
    QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("Extractable")));
    QVERIFY(PdfTestUtil::pageText(document.get(), document->numPages() - 1).contains(QStringLiteral("Closing")));
}

void tst_PagePrinter::imageThatFitsIsNotSplit_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("height");

    // The letter page at 816 px wide with no margins holds 1056 px.
    QTest::newRow("straddling the first break") << 900 << 400;
    // In pixels the images run from 900 to 1300 across the break at 1056, from 300 to 1300 (1000
    // px, which fits a page only if moved whole), and from 1900 to 2200 across the break at 2112.
    QTest::newRow("nearly a page tall") << 300 << 1000;
    QTest::newRow("straddling the second break") << 1900 << 300;
}

void tst_PagePrinter::imageThatFitsIsNotSplit()
{
    QFETCH(int, offset);
    QFETCH(int, height);

    const QColor red(220, 20, 30);
    // The paragraph and spacer after the image keep content going past it, so moving the image
    // down never ends the document.
    const QString html = QStringLiteral("<body style='margin:0'><div style='height:%1px'>before</div>"
                                        "<img style='display:block' width='200' height='%2' src='%3'>"
                                        "<p>after</p><div style='height:1500px'></div></body>")
                             .arg(offset).arg(height).arg(imageDataUrl(red, 20, 20));
    QVERIFY(PdfTestUtil::loadHtml(page.get(), html));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 816));

    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    int pagesWithImage = 0;
    for (int i = 0; i < document->numPages(); ++i) {
        const QVector<int> rows = rowsWithColor(document.get(), i, red);
        if (rows.isEmpty())
            continue;
        ++pagesWithImage;
        // At 816 px to 612 pt the image is 0.75 pt a pixel tall, in one piece.
        QVERIFY2(qAbs(rows.size() - height * 0.75) <= 2, qPrintable(QString::number(rows.size())));
        // The first-to-last span equals the count only if the red rows have no gap, so the image
        // is not cut within a page either; a 400 px image needs about 300 such rows.
        QCOMPARE(rows.last() - rows.first() + 1, rows.size());
    }
    // Exactly one page may show red; two would mean the image was split across a break.
    QCOMPARE(pagesWithImage, 1);
}

void tst_PagePrinter::forcedBreakStartsPage_data()
{
    QTest::addColumn<QString>("html");

    // Every row should give the same two pages; the left and right variants are expected to start
    // one new page, with no blank page added.
    QTest::newRow("break-before: page")
        << "<p>intro</p><h2 style='break-before: page'>Chapter</h2><p>text</p>";
    QTest::newRow("page-break-before: always")
        << "<p>intro</p><h2 style='page-break-before: always'>Chapter</h2><p>text</p>";
    QTest::newRow("page-break-after: always on the previous block")
        << "<p style='page-break-after: always'>intro</p><h2>Chapter</h2><p>text</p>";
    QTest::newRow("break-after: right on the previous block")
        << "<p style='break-after: right'>intro</p><h2>Chapter</h2><p>text</p>";
    QTest::newRow("page-break-before: left")
        << "<p>intro</p><h2 style='page-break-before: left'>Chapter</h2><p>text</p>";
}

void tst_PagePrinter::forcedBreakStartsPage()
{
    QFETCH(QString, html);

    // A forced break on the very first block must not leave a blank first page.
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<div style='page-break-before: always'>") + html + QStringLiteral("</div>")));
    auto printer = PdfTestUtil::makePrinter(pdfPath());
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));

    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    // Page one must hold exactly "intro", so the break came before the heading and not after it.
    QCOMPARE(document->numPages(), 2);
    QCOMPARE(PdfTestUtil::pageText(document.get(), 0), QStringLiteral("intro"));
    QVERIFY(PdfTestUtil::pageText(document.get(), 1).startsWith(QStringLiteral("Chapter")));
}

void tst_PagePrinter::emptyDocumentGivesOneBlankPage()
{
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QString()));
    auto printer = PdfTestUtil::makePrinter(pdfPath());
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    // An empty document still gives one page, and that page has no text.
    QCOMPARE(document->numPages(), 1);
    QVERIFY(PdfTestUtil::pageText(document.get(), 0).isEmpty());
}

void tst_PagePrinter::hugeDocumentPrints()
{
    // 50,000 px of text lines every 500 px.
    QString body;
    // A hundred blocks of 500 px each, one word per block, so every page break falls somewhere in
    // the empty height.
    for (int i = 0; i < 100; ++i)
        body += QStringLiteral("<div style='height:500px'>mark%1</div>").arg(i);
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<body style='margin:0'>") + body + QStringLiteral("</body>")));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
    // At 816 px across Letter's 612 pt, a page holds 1056 px of layout.
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 816));

    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    // 50,000 px on pages of 1056 px, breaks moved up only past a line now and then.
    QVERIFY2(document->numPages() >= 48 && document->numPages() <= 50, qPrintable(QString::number(document->numPages())));
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());
    // Exactly 100 words, with mark99 last, means no mark was lost or repeated and the end of the
    // document was printed.
    QCOMPARE(words.size(), 100);
    QCOMPARE(words.last().text, QStringLiteral("mark99"));
}

void tst_PagePrinter::imageTallerThanPageIsCut()
{
    // An 8 by 30 picture stretched to 3000 px can fit on no page of 1056 px. Cut across pages, it
    // needs ceil(3000 / 1056) = 3 pages; pushed whole to a new page first, it would need 4.
    const QString html = QStringLiteral("<body style='margin:0'><img style='display:block' width='816' height='3000' src='%1'></body>")
                             .arg(imageDataUrl(Qt::blue, 8, 30));
    QVERIFY(PdfTestUtil::loadHtml(page.get(), html));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 816));
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    QCOMPARE(document->numPages(), 3); // 3000 px over pages of 1056 px
}

void tst_PagePrinter::picturesLetGoPageByPage()
{
    // Pictures on three pages, one of them across the second break: with no room for decoded
    // pictures the print lets the engine free them after every page (waiting out its hold) and the
    // engine decodes the tall one again for the next page; the pages are those of a print that
    // keeps them all.
    QString body;
    // Four 300 px pictures and the 1200 px rainbow make 2400 px, which is three Letter pages of
    // 1056 px.
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow};
    for (const QColor& colour : colours)
        body += QStringLiteral("<img style='display:block' width='600' height='300' src='%1'>").arg(imageDataUrl(colour, 60, 30));
    // The rainbow is decoded at 8 by 120 and shown ten times as tall, so each page it reaches
    // shows different hues.
    body += QStringLiteral("<img style='display:block' width='816' height='1200' src='%1'>").arg(rainbowDataUrl(120));
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<body style='margin:0'>%1</body>").arg(body)));

    QVector<QImage> pages[2];
    for (int run = 0; run < 2; ++run) {
        const QString path = dir->filePath(QStringLiteral("run%1.pdf").arg(run));
        auto printer = PdfTestUtil::makePrinter(path, QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
        // PagePrinter is used directly so that the second run can set a picture budget; both runs
        // print the same loaded page.
        PagePrinter printing(page->mainFrame(), printer.get());
        if (run == 1)
            printing.setPictureBudget(1);
        QVERIFY(printing.print(816, QWebElement(), false, false));
        // The printer is destroyed before its file is opened, so Poppler reads the PDF only after
        // its writer is gone.
        printer.reset();
        auto document = PdfTestUtil::openPdf(path);
        QVERIFY(document);
        for (int i = 0; i < document->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> printed(document->page(i));
            // 36 dpi is enough for a pixel-by-pixel comparison of the two runs; a Letter page
            // comes out at 306 by 396 pixels.
            pages[run].append(printed->renderToImage(36, 36).convertToFormat(QImage::Format_RGB32));
        }
    }
    QCOMPARE(pages[0].size(), 3);
    QCOMPARE(pages[1].size(), pages[0].size());
    for (int i = 0; i < pages[0].size(); ++i)
        QVERIFY2(pages[1].at(i) == pages[0].at(i), qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
    // The tall picture's lower part, decoded again for the last page, is there.
    const QRgb bottom = pages[1].last().pixel(pages[1].last().width() / 2, 10);
    QVERIFY2(qRed(bottom) < 250 || qGreen(bottom) < 250 || qBlue(bottom) < 250, "the last page is blank at its top");
}

void tst_PagePrinter::textAtTheLeftEdgeOfAClipIsKept_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("word");

    // The engine hands glyph runs over without advances: a run of one glyph that starts where the
    // clip starts once counted as lying outside it, and was neither drawn nor in the text.
    QTest::newRow("one letter at the page's edge") << "<p style='margin:0'>I</p><p>filler words</p>" << "I";
    // Each row places a single glyph or word at the left edge of a page or of a box that clips or
    // scrolls.
    QTest::newRow("one digit in a box that clips") << "<div style='overflow:hidden; margin-left:40px; width:200px'>7</div>" << "7";
    QTest::newRow("one letter in a scrolling box") << "<div style='overflow:auto; margin-left:40px; height:40px'>x</div>" << "x";
    QTest::newRow("a word at the page's edge") << "<p style='margin:0'>Quartz</p>" << "Quartz";
}

void tst_PagePrinter::textAtTheLeftEdgeOfAClipIsKept()
{
    QFETCH(QString, body);
    QFETCH(QString, word);
    // The body has no margin, so the first row's letter starts exactly at the page's left edge.
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<html><body style='margin:0; font: 20px serif'>%1</body></html>").arg(body)));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));
    printer.reset();
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    int found = 0;
    for (const PdfTestUtil::Word& w : PdfTestUtil::words(document.get()))
        found += w.text == word;
    // The word must be found exactly once: neither dropped nor doubled.
    QCOMPARE(found, 1);
}

void tst_PagePrinter::unwritableOutputFails()
{
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<p>text</p>")));
    // The folders in this path do not exist, so the PDF cannot be written there.
    auto printer = PdfTestUtil::makePrinter(dir->filePath(QStringLiteral("missing/folder/out.pdf")));
    // Print must report the failure and leave no file behind.
    QVERIFY(!WebExtensions::print(page->mainFrame(), printer.get(), 0));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("missing/folder/out.pdf"))));
}

void tst_PagePrinter::viewportOfEarlierLayoutAddsNoPages()
{
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<p>short</p>")));
    // The loader leaves the viewport as tall as the content was at its own width.
    page->setViewportSize(QSize(300, 20000));
    auto printer = PdfTestUtil::makePrinter(pdfPath());
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 800));
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    QCOMPARE(document->numPages(), 1);
}

void tst_PagePrinter::viewportHeightSectionsFillPages()
{
    // Sections of 100vh grow with every taller viewport; a page-tall viewport keeps them a page each.
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<body style='margin:0'>"
        "<section style='height:100vh'>first</section><section style='height:100vh'>second</section>"
        "<section style='height:100vh'>third</section></body>")));
    auto printer = PdfTestUtil::makePrinter(pdfPath(), QPageSize(QPageSize::Letter), QMarginsF(0, 0, 0, 0), 96);
    // At 816 px a page holds 1056 px, so a section 100vh tall fills a page only if the viewport is
    // one page tall while printing.
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 816));
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    QCOMPARE(document->numPages(), 3);
    QCOMPARE(PdfTestUtil::pageText(document.get(), 0), QStringLiteral("first"));
    QCOMPARE(PdfTestUtil::pageText(document.get(), 1), QStringLiteral("second"));
    QCOMPARE(PdfTestUtil::pageText(document.get(), 2), QStringLiteral("third"));
    const PdfTestUtil::Word third = PdfTestUtil::findWord(PdfTestUtil::words(document.get()), QStringLiteral("third"));
    // The third word sits within 20 pt of the top of page three, so the sections add no offset as
    // they go.
    QVERIFY(third.box.top() < 20);
    // The print context is set on the same frame and printer before the link location is asked
    // for.
    WebExtensions::SetPrintContext(page->mainFrame(), printer.get());
    const QPair<int, QRectF> place = WebExtensions::GetHyperlinkLocation(
        page->mainFrame(), printer.get(), page->mainFrame()->findAllElements(QStringLiteral("section")).at(2));
    // The third section is found on page 3 counting from one, starting within a point of that
    // page's top.
    QCOMPARE(place.first, 3);
    QVERIFY(qAbs(place.second.top()) <= 1);
}

void tst_PagePrinter::outputPathUntouched()
{
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<p>text</p>")));
    const QString sidePath = dir->filePath(QStringLiteral("side.txt"));
    // A side path is set on the frame before printing; the print must keep it as it is and write
    // only the printer's PDF.
    WebExtensions::setFrameOutputPath(page->mainFrame(), sidePath);
    auto printer = PdfTestUtil::makePrinter(pdfPath());
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));
    QCOMPARE(WebExtensions::frameOutputPath(page->mainFrame()), sidePath);
    QVERIFY(!QFile::exists(sidePath));
    QVERIFY(QFile::exists(pdfPath()));
}

void tst_PagePrinter::backgroundsFollowSetting_data()
{
    QTest::addColumn<bool>("printBackgrounds");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void tst_PagePrinter::backgroundsFollowSetting()
{
    QFETCH(bool, printBackgrounds);

    const QColor green(10, 200, 40);
    // The background setting goes on the page's settings before the load, and the green box is
    // found only when it is on.
    page->settings()->setAttribute(QWebSettings::PrintElementBackgrounds, printBackgrounds);
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<div style='background:%1; height:200px'>boxed</div>").arg(green.name())));
    auto printer = PdfTestUtil::makePrinter(pdfPath());
    QVERIFY(WebExtensions::print(page->mainFrame(), printer.get(), 0));
    auto document = PdfTestUtil::openPdf(pdfPath());
    QVERIFY(document);
    // Rows of green on page one must exist exactly when backgrounds are on, while the text prints
    // either way.
    QCOMPARE(!rowsWithColor(document.get(), 0, green).isEmpty(), printBackgrounds);
    QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("boxed")));
    // The print leaves the document as it found it.
    QVERIFY(page->mainFrame()->findFirstElement(QStringLiteral("style")).isNull());
}

// Supplies a main that creates the application object before running the slots.
QTEST_MAIN(tst_PagePrinter)
#include "tst_pageprinter.moc"
