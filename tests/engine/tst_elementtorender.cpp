/*
 * Checks that naming an element to render narrows printing to that element's box. The first test
 * builds a page whose text sits above, beside and below #main, and marks #main with
 * setElementToRender. It prints to PDF and reads the words back, then checks four things: only
 * #main's paragraphs were printed, the first of them starts at the printable area's top-left, a
 * long element spans several pages, and GetHyperlinkLocation after SetPrintContext agrees with the
 * printed text. The second test shows that setting a null element after a real one prints the
 * whole page again.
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

class tst_ElementToRender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printsElementAlone_data();
    void printsElementAlone();
    void nullElementPrintsWholePage();
};

void tst_ElementToRender::printsElementAlone_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("offsetTop");

    QTest::newRow("short element low on the page") << 5 << 1400;
    QTest::newRow("element over several pages") << 180 << 300;
}

void tst_ElementToRender::printsElementAlone()
{
    QFETCH(int, lines);
    QFETCH(int, offsetTop);

    QString inner;
    for (int i = 0; i < lines; ++i)
        inner += QStringLiteral("<p>in%1side</p>").arg(i);
    // outsideA and the outsideB block of offsetTop pixels put #main low on the page, and the flex
    // row puts the 300px outsideC beside it, so both a vertical and a horizontal offset must be
    // removed.
    const QString html = QStringLiteral("<body style='font: 16px sans-serif'><p>outsideA</p><div style='height:%1px'>outsideB</div>"
                                        "<div style='display:flex'><div style='width:300px'>outsideC</div>"
                                        "<div id='main' style='width:400px'>%2</div></div><p id='after'>outsideD</p></body>")
                             .arg(offsetTop).arg(inner);
    QWebPage page;
    QVERIFY(PdfTestUtil::loadHtml(&page, html));
    QWebFrame* frame = page.mainFrame();
    const QWebElement main = frame->findFirstElement(QStringLiteral("#main"));
    QVERIFY(!main.isNull());
    WebExtensions::setElementToRender(frame, main);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.pdf"));
    const QMarginsF margins(20, 15, 20, 15);
    auto printer = PdfTestUtil::makePrinter(path, QPageSize(QPageSize::Letter), margins, 96);
    QVERIFY(WebExtensions::print(frame, printer.get(), 0));

    auto document = PdfTestUtil::openPdf(path);
    QVERIFY(document);
    // Each inner paragraph prints as the single word inNside, so the words can be matched one to
    // one with the loop above.
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());
    QStringList texts;
    for (const PdfTestUtil::Word& word : words)
        texts << word.text;
    for (int i = 0; i < lines; ++i)
        QCOMPARE(texts.count(QStringLiteral("in%1side").arg(i)), 1);
    // Every inNside word was counted once above, so any extra word means text outside #main was
    // printed.
    QCOMPARE(texts.size(), lines);
    QCOMPARE(document->numPages() > 1, lines > 50);

    // The element's box starts at the top-left of the first page's printable area.
    const QWebElement first = frame->findFirstElement(QStringLiteral("#main p"));
    const QRect box = main.geometry();
    const QRect firstBox = first.geometry();
    // PDF points per millimetre, 72 per inch over 25.4 mm per inch, about 2.835; the margins are
    // treated as millimetres.
    const double mm = 72 / 25.4;
    // Points per CSS pixel: 612 points of Letter width less 40 mm of side margins (about 113.4
    // points) leaves about 498.6 points. For a viewport 800 pixels wide that would be about 0.62.
    const double scale = (612 - (margins.left() + margins.right()) * mm) / page.viewportSize().width();
    const PdfTestUtil::Word word = PdfTestUtil::findWord(words, QStringLiteral("in0side"));
    QCOMPARE(word.page, 0);
    QVERIFY(qAbs(word.box.left() - margins.left() * mm) <= 2);
    // The first paragraph sits below #main's top by its own margin, so the expected top is the top
    // margin plus that gap, scaled to points.
    QVERIFY(qAbs(word.box.top() - (margins.top() * mm + (firstBox.top() - box.top()) * scale)) <= 2);

    // Places follow the narrowed print; what lies outside it was not printed.
    WebExtensions::SetPrintContext(frame, printer.get());
    // Locations are numbered from 1, while word.page counts from 0, so page 1 here is the PDF's
    // first page.
    const QPair<int, QRectF> place = WebExtensions::GetHyperlinkLocation(frame, printer.get(), first);
    QCOMPARE(place.first, 1);
    QVERIFY(qAbs(place.second.top() - word.box.top()) <= 2);
    QVERIFY(qAbs(place.second.left() - word.box.left()) <= 2);
    // #after lies outside #main and was not printed, so it gets page 0.
    QCOMPARE(WebExtensions::GetHyperlinkLocation(frame, printer.get(), frame->findFirstElement(QStringLiteral("#after"))).first, 0);
}

void tst_ElementToRender::nullElementPrintsWholePage()
{
    QWebPage page;
    QVERIFY(PdfTestUtil::loadHtml(&page, QStringLiteral("<p>first</p><div id='main'>second</div>")));
    QWebFrame* frame = page.mainFrame();
    WebExtensions::setElementToRender(frame, frame->findFirstElement(QStringLiteral("#main")));
    // The null element set last must undo the #main set just before it.
    WebExtensions::setElementToRender(frame, QWebElement());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.pdf"));
    auto printer = PdfTestUtil::makePrinter(path);
    QVERIFY(WebExtensions::print(frame, printer.get(), 0));
    auto document = PdfTestUtil::openPdf(path);
    QVERIFY(document);
    // Both the paragraph and the div print, so the whole body came out.
    QCOMPARE(PdfTestUtil::pageText(document.get(), 0), QStringLiteral("first second"));
}

QTEST_MAIN(tst_ElementToRender)
#include "tst_elementtorender.moc"
