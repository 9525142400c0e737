/*
 * Checks that GetHyperlinkLocation, called after print and SetPrintContext, places an element on
 * the same page and at the same top-left as its printed text in the PDF. The cases vary the
 * resolution, margins, viewport width and zoom, and include a table whose header and footer repeat
 * on every page. Elements that were not printed, or that are null, must come back with page 0 and
 * an empty rectangle. When one frame is printed by two printers with different page sizes, the
 * location must follow the printer it is asked about. Each test function gets a fresh page and
 * temporary folder from init.
 */
#include "engine/webextensions.h"
#include "support/pdftestutil.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <poppler-qt5.h>

Q_DECLARE_METATYPE(QMarginsF)

class tst_HyperlinkLocation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void agreesWithPrintedText_data();
    void agreesWithPrintedText();
    void unprintedElementHasNoPlace_data();
    void unprintedElementHasNoPlace();
    void selectsLayoutOfThatPrinter();

private:
    // Recreated before each test function and dropped after it, so no layout or print state
    // carries over between tests.
    std::unique_ptr<QWebPage> page;
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_HyperlinkLocation::init()
{
    page = std::make_unique<QWebPage>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_HyperlinkLocation::cleanup()
{
    page.reset();
}

void tst_HyperlinkLocation::agreesWithPrintedText_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QMarginsF>("margins");
    QTest::addColumn<int>("viewportWidth");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<bool>("inTable");

    // The rows mix resolutions, fractional margins, viewports narrower and wider than the page, a
    // zoom of 1.5 and table layout.
    QTest::newRow("96 dpi, printable width") << 96 << QMarginsF(10, 10, 10, 10) << 0 << 1.0 << false;
    QTest::newRow("300 dpi, odd margins, wide viewport") << 300 << QMarginsF(7.3, 13.1, 21.7, 9.9) << 1280 << 1.0 << false;
    QTest::newRow("high resolution, narrow viewport") << 0 << QMarginsF(25, 20, 15, 30) << 500 << 1.0 << false;
    QTest::newRow("zoomed page") << 96 << QMarginsF(10, 10, 10, 10) << 1024 << 1.5 << false;
    QTest::newRow("in a table whose header repeats") << 96 << QMarginsF(12, 12, 12, 12) << 0 << 1.0 << true;
}

void tst_HyperlinkLocation::agreesWithPrintedText()
{
    QFETCH(int, dpi);
    QFETCH(QMarginsF, margins);
    QFETCH(int, viewportWidth);
    QFETCH(qreal, zoom);
    QFETCH(bool, inTable);

    // Inline elements at varying places along their lines, over many pages.
    const int count = 24;
    QString blocks;
    for (int i = 0; i < 240; ++i) {
        QString line = QStringLiteral("filler words number %1").arg(i);
        if (i % 10 == 3) {
            const int n = i / 10;
            // Leading x's of 0, 3, 6 or 9 characters, cycling with n, move each mark along its
            // line. For example, n = 5 gives 3 x's.
            const QString lead = QString(n % 4 * 3, QLatin1Char('x'));
            const QString marked = n % 2 ? QStringLiteral("<a id='e%1' href='#'>mark%1z</a>")
                                         : QStringLiteral("<span id='e%1' style='font-size:22px'>mark%1z</span>");
            line = lead + QLatin1Char(' ') + marked.arg(n) + QStringLiteral(" tail");
        }
        blocks += inTable ? QStringLiteral("<tr><td>%1</td></tr>").arg(line) : QStringLiteral("<p>%1</p>").arg(line);
    }
    if (inTable) {
        // The 60px header and 40px footer repeat on each page and push the body rows down, so the
        // locations must allow for them.
        WebExtensions::EnableRepeatedHeaderFooter(page.get(), true, true);
        blocks = QStringLiteral("<h1>Title</h1><table><thead><tr><th style='height:60px'>Head</th></tr></thead>"
                                "<tfoot><tr><td style='height:40px'>Foot</td></tr></tfoot><tbody>")
            + blocks + QStringLiteral("</tbody></table>");
    }
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<body style='font: 16px sans-serif'>") + blocks + QStringLiteral("</body>")));
    // Zoom is applied after loading and before printing, so both the PDF and the locations reflect
    // it.
    page->mainFrame()->setZoomFactor(zoom);

    const QString path = dir->filePath(QStringLiteral("out.pdf"));
    auto printer = PdfTestUtil::makePrinter(path, QPageSize(QPageSize::Letter), margins, dpi);
    QWebFrame* frame = page->mainFrame();
    QVERIFY(WebExtensions::print(frame, printer.get(), viewportWidth));
    // The location queries below depend on this print context being set after the print.
    WebExtensions::SetPrintContext(frame, printer.get());

    auto document = PdfTestUtil::openPdf(path);
    QVERIFY(document);
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());
    QSet<int> pages;
    for (int n = 0; n < count; ++n) {
        const QString token = QStringLiteral("mark%1z").arg(n);
        const PdfTestUtil::Word word = PdfTestUtil::findWord(words, token);
        QVERIFY2(word.page >= 0, qPrintable(token));
        const QWebElement element = frame->findFirstElement(QStringLiteral("#e%1").arg(n));
        const QPair<int, QRectF> place = WebExtensions::GetHyperlinkLocation(frame, printer.get(), element);
        const QString where = QStringLiteral("%1: text on page %2 at (%3, %4), located on page %5 at (%6, %7)")
                                  .arg(token).arg(word.page + 1).arg(word.box.left()).arg(word.box.top())
                                  .arg(place.first).arg(place.second.left()).arg(place.second.top());
        // place.first counts pages from 1 and word.page from 0.
        QVERIFY2(place.first == word.page + 1, qPrintable(where));
        QVERIFY2(qAbs(place.second.left() - word.box.left()) <= 2, qPrintable(where));
        QVERIFY2(qAbs(place.second.top() - word.box.top()) <= 2, qPrintable(where));
        // The element's box may be wider than the word, but it must cover the text to within the
        // 2-point tolerance.
        QVERIFY2(place.second.width() >= word.box.width() - 2, qPrintable(where));
        pages.insert(place.first);
    }
    // The 24 marks must fall on at least three different pages, so locations on later pages are
    // really exercised.
    QVERIFY(pages.size() >= 3);
}

void tst_HyperlinkLocation::unprintedElementHasNoPlace_data()
{
    QTest::addColumn<QString>("selector");
    QTest::newRow("display none") << "#hidden";
    QTest::newRow("inside a hidden block") << "#inner";
    // No element has this id, so findFirstElement yields a null element.
    QTest::newRow("null element") << "#nothing";
}

void tst_HyperlinkLocation::unprintedElementHasNoPlace()
{
    QFETCH(QString, selector);

    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<p>shown</p><a id='hidden' href='#' style='display:none'>x</a>"
                                                             "<div style='display:none'><span id='inner'>y</span></div>")));
    const QString path = dir->filePath(QStringLiteral("out.pdf"));
    auto printer = PdfTestUtil::makePrinter(path);
    QWebFrame* frame = page->mainFrame();
    QVERIFY(WebExtensions::print(frame, printer.get(), 0));
    WebExtensions::SetPrintContext(frame, printer.get());

    const QPair<int, QRectF> place = WebExtensions::GetHyperlinkLocation(frame, printer.get(), frame->findFirstElement(selector));
    QCOMPARE(place.first, 0);
    QVERIFY(place.second.isEmpty());
    // A printed element beside them is found.
    QCOMPARE(WebExtensions::GetHyperlinkLocation(frame, printer.get(), frame->findFirstElement(QStringLiteral("p"))).first, 1);
}

void tst_HyperlinkLocation::selectsLayoutOfThatPrinter()
{
    QVERIFY(PdfTestUtil::loadHtml(page.get(), QStringLiteral("<div style='height:1000px'></div><p id='late'>late</p>")));
    QWebFrame* frame = page->mainFrame();
    const QString tallPath = dir->filePath(QStringLiteral("tall.pdf"));
    const QString shortPath = dir->filePath(QStringLiteral("short.pdf"));
    auto tall = PdfTestUtil::makePrinter(tallPath, QPageSize(QPageSize::A3));
    auto small = PdfTestUtil::makePrinter(shortPath, QPageSize(QPageSize::A6));
    // Both prints finish before either query, so the A3 lookup runs after the A6 print and must
    // still match the A3 PDF.
    QVERIFY(WebExtensions::print(frame, tall.get(), 0));
    QVERIFY(WebExtensions::print(frame, small.get(), 0));

    const QWebElement late = frame->findFirstElement(QStringLiteral("#late"));
    WebExtensions::SetPrintContext(frame, tall.get());
    const QPair<int, QRectF> onTall = WebExtensions::GetHyperlinkLocation(frame, tall.get(), late);
    WebExtensions::SetPrintContext(frame, small.get());
    const QPair<int, QRectF> onSmall = WebExtensions::GetHyperlinkLocation(frame, small.get(), late);

    // Each location is checked against the "late" word in its own printer's PDF.
    for (const auto& [path, place] : {qMakePair(tallPath, onTall), qMakePair(shortPath, onSmall)}) {
        auto document = PdfTestUtil::openPdf(path);
        QVERIFY(document);
        const PdfTestUtil::Word word = PdfTestUtil::findWord(PdfTestUtil::words(document.get()), QStringLiteral("late"));
        QCOMPARE(place.first, word.page + 1);
        QVERIFY(qAbs(place.second.top() - word.box.top()) <= 2);
    }
    // The 1000px spacer fills more of a small A6 page than of an A3 page, so #late lands on a
    // later page when printed A6.
    QVERIFY(onTall.first < onSmall.first);
}

QTEST_MAIN(tst_HyperlinkLocation)
#include "tst_hyperlinklocation.moc"
