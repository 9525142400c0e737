/*
 * Checks how PrintLayout::paginate splits a document of a given pixel height into pages, and how
 * locate maps document rectangles onto printed pages. Each break case turns a compact span string
 * into PrintConstraints through spans(), paginates at a page height, and compares the page tops
 * collected by tops() and the last bottom with expected values. The examples pin the break rules:
 * a break moves up to the top of a line it would cross, text lines keep their height, boxes taller
 * than a page are cut, and forced breaks make no blank pages. pagesCoverDocument checks that pages
 * tile the full height with and without repeated table headers and footers.
 */
#include "engine/printlayout.h"

#include <QtTest>

namespace {

// "10-20 15-30t": spans as top-bottom pairs, a trailing t for a line of text.
QVector<PrintConstraints::Span> spans(const QString& text)
{
    QVector<PrintConstraints::Span> result;
    const QStringList items = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString item : items) {
        PrintConstraints::Span s;
        // A trailing t marks text and is chopped before the split, so "90-110t" gives top 90,
        // bottom 110, text true; an empty string gives no spans because empty parts are skipped.
        s.text = item.endsWith(QLatin1Char('t'));
        if (s.text)
            item.chop(1);
        const QStringList ends = item.split(QLatin1Char('-'));
        s.top = ends.at(0).toInt();
        s.bottom = ends.at(1).toInt();
        result.append(s);
    }
    return result;
}

// Page tops in order; with the last bottom checked separately, this pins where each break fell.
QVector<int> tops(const PrintLayout& layout)
{
    QVector<int> result;
    for (const PrintLayout::Page& page : layout.pages())
        result.append(page.top);
    return result;
}

} // namespace

class tst_PrintLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void breaks_data();
    void breaks();
    void noTrailingBlankPage_data();
    void noTrailingBlankPage();
    void pagesCoverDocument_data();
    void pagesCoverDocument();
    void locate_data();
    void locate();
};

void tst_PrintLayout::breaks_data()
{
    QTest::addColumn<QString>("spanText");
    QTest::addColumn<QVector<int>>("forced");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<QVector<int>>("expectedTops");

    // With no spans, pages are cut every pageHeight pixels: 250 tall at 100 gives tops 0, 100,
    // 200.
    QTest::newRow("free document fills pages") << "" << QVector<int>() << 250 << 100.0 << QVector<int>{0, 100, 200};
    // The span 90-110 straddles 100, so the break moves to 90 and the second page runs from 90 to
    // 150.
    QTest::newRow("line across the break moves it up to the line's top")
        << "90-110" << QVector<int>() << 150 << 100.0 << QVector<int>{0, 90};
    // Only 96-120 crosses 100, so the break goes to 96 and not to any earlier gap.
    QTest::newRow("break moves only as far as it must")
        << "10-30 40-60 70-95 96-120" << QVector<int>() << 150 << 100.0 << QVector<int>{0, 96};
    // 80-105 crosses 100 and overlaps 60-90, which pulls the break back to 60; the next break at
    // 160 is clear of every span.
    QTest::newRow("chained overlapping boxes") << "60-90 80-105 95-130" << QVector<int>() << 200 << 100.0
                                               << QVector<int>{0, 60, 160};
    // Rows overlapping by one pixel are not treated as one unbroken block, so the break lands at
    // 88 rather than at 0.
    QTest::newRow("rows sharing a border pixel do not chain")
        << "0-23 22-45 44-67 66-89 88-111" << QVector<int>() << 150 << 100.0 << QVector<int>{0, 88};
    // The break at 100 would cut 99-118t, so it moves to that line's top, 99, and the line prints
    // whole on page two.
    QTest::newRow("text line across the break keeps its full height")
        << "80-99t 99-118t" << QVector<int>() << 150 << 100.0 << QVector<int>{0, 99};
    // The expected breaks fall midway in the overlap of two lines: 80 between 78 and 82, and 158
    // between 156 and 160.
    QTest::newRow("lines tighter than their font break between them")
        << "0-43t 39-82t 78-121t 117-160t 156-199t" << QVector<int>() << 199 << 100.0 << QVector<int>{0, 80, 158};
    // 50-75t lies inside 40-83t, so it does not count as a line of its own; the break at 81 is
    // midway in the 79-83 overlap of the other two.
    QTest::newRow("runs of one line with different fonts stay one line")
        << "40-83t 50-75t 79-122t" << QVector<int>() << 150 << 100.0 << QVector<int>{0, 81};
    // 20-260 can never fit one page, so it does not move breaks and pages fall every 100.
    QTest::newRow("box taller than a page does not forbid") << "20-260" << QVector<int>() << 300 << 100.0
                                                            << QVector<int>{0, 100, 200};
    // Moving the break at 150 to the span's top, 20, would leave a first page shorter than a
    // quarter of 150 (37.5), so the span is cut at 150 instead.
    QTest::newRow("no break in the lower three quarters: cut")
        << "20-160" << QVector<int>() << 300 << 150.0 << QVector<int>{0, 150};
    // The forced break at 30 lies between spans and ends the first page there, well before 100.
    QTest::newRow("forced break ends the page") << "0-20 40-60" << QVector<int>{30} << 100 << 100.0 << QVector<int>{0, 30};
    // A break at 8, above the first content at 40, would leave an empty first page, so it is
    // ignored.
    QTest::newRow("forced break before any content is skipped")
        << "40-60" << QVector<int>{8} << 100 << 100.0 << QVector<int>{0};
    // Nothing lies between 25 and 30, so only the first of the two breaks starts a page.
    QTest::newRow("two forced breaks with nothing between give no blank page")
        << "0-20 40-60" << QVector<int>{25, 30} << 100 << 100.0 << QVector<int>{0, 25};
    // A break at 100, the document's height, would start an empty page past the end.
    QTest::newRow("forced break at the document's end adds no page")
        << "0-20" << QVector<int>{100} << 100 << 100.0 << QVector<int>{0};
    // Zero height still yields one page, whose bottom is 0.
    QTest::newRow("empty document: one page") << "" << QVector<int>() << 0 << 100.0 << QVector<int>{0};
    // The expected tops advance by 3 each time, not by a running 3.5.
    QTest::newRow("fractional page height") << "" << QVector<int>() << 10 << 3.5 << QVector<int>{0, 3, 6, 9};
    // A page height of 0 still moves each page down by one pixel, so height 3 gives three pages.
    QTest::newRow("page below one pixel still advances") << "" << QVector<int>() << 3 << 0.0 << QVector<int>{0, 1, 2};
}

void tst_PrintLayout::breaks()
{
    QFETCH(QString, spanText);
    QFETCH(QVector<int>, forced);
    QFETCH(int, height);
    QFETCH(double, pageHeight);
    QFETCH(QVector<int>, expectedTops);

    PrintConstraints constraints;
    constraints.spans = spans(spanText);
    constraints.forcedBreaks = forced;
    // A 100 px wide box from y 0, with both repeat switches off, so only spans and forced breaks
    // shape the pages.
    const PrintLayout layout = PrintLayout::paginate(constraints, QRect(0, 0, 100, height), pageHeight, false, false);
    QCOMPARE(tops(layout), expectedTops);
    // Every row also checks that the last page ends at the document's bottom.
    QCOMPARE(layout.pages().last().bottom, height);
}

void tst_PrintLayout::noTrailingBlankPage_data()
{
    QTest::addColumn<QString>("spanText");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("expectedTops");
    QTest::addColumn<int>("lastBottom");

    // The 20 px below the first page hold nothing and are under a quarter page, so they are
    // dropped and the only page ends at 100.
    QTest::newRow("closing margin after the last line") << "0-40 50-95" << 120 << QVector<int>{0} << 100;
    QTest::newRow("closing margin after a page of lines") << "0-40 50-95 100-140 150-190" << 210 << QVector<int>{0, 100} << 200;
    // 100-110 lies past the first page, so the second page stays and runs to 120.
    QTest::newRow("content on the last page keeps it") << "0-40 50-95 100-110" << 120 << QVector<int>{0, 100} << 120;
    // 30 px of empty space at the end is more than a quarter of 100, so it is kept as a second
    // page, 100-130.
    QTest::newRow("more than a quarter page of nothing is printed") << "0-40 50-95" << 130 << QVector<int>{0, 100} << 130;
}

void tst_PrintLayout::noTrailingBlankPage()
{
    QFETCH(QString, spanText);
    QFETCH(int, height);
    QFETCH(QVector<int>, expectedTops);
    QFETCH(int, lastBottom);

    PrintConstraints constraints;
    constraints.spans = spans(spanText);
    const PrintLayout layout = PrintLayout::paginate(constraints, QRect(0, 0, 100, height), 100.0, false, false);
    QCOMPARE(tops(layout), expectedTops);
    QCOMPARE(layout.pages().last().bottom, lastBottom);
}

void tst_PrintLayout::pagesCoverDocument_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("without repeats") << false;
    QTest::newRow("with repeats") << true;
}

void tst_PrintLayout::pagesCoverDocument()
{
    QFETCH(bool, repeat);

    // Dense lines, a table with header and footer over many pages, a box inside it taller than a
    // page: pages must follow one another without gap or overlap, each smaller than a page.
    PrintConstraints constraints;
    for (int y = 0; y < 20000; y += 17)
        constraints.spans.append({y + 2, y + 16});
    // A 600 px span, taller than a 500 px page, inside the table body.
    constraints.spans.append({5000, 5600});
    PrintConstraints::Table table;
    // Head 1000-1040, body 1040-9000, foot 9000-9030: the table runs over about sixteen pages, so
    // repeats appear on many of them.
    table.head = QRect(0, 1000, 100, 40);
    table.foot = QRect(0, 9000, 100, 30);
    table.bodyTop = 1040;
    table.bodyBottom = 9000;
    constraints.tables.append(table);

    const double pageHeight = 500;
    const PrintLayout layout = PrintLayout::paginate(constraints, QRect(0, 0, 100, 20000), pageHeight, repeat, repeat);
    int expectedTop = 0;
    int repeatedHeaders = 0;
    for (const PrintLayout::Page& page : layout.pages()) {
        QCOMPARE(page.top, expectedTop);
        QVERIFY(page.bottom > page.top);
        // The header shift, the slice of document and the repeated footer together must fit on one
        // page.
        QVERIFY(page.shift() + page.bottom - page.top + page.footer.height() <= pageHeight);
        if (page.shift() > 0)
            ++repeatedHeaders;
        expectedTop = page.bottom;
    }
    QCOMPARE(expectedTop, 20000);
    // More than ten pages are shifted only when repeats are on.
    QCOMPARE(repeatedHeaders > 10, repeat);
}

void tst_PrintLayout::locate_data()
{
    // Pages are numbered from 1, and 0 with a null rect means not placed; in the first row, (60,
    // 10) becomes (36 + 10 * 2, 72 + 10 * 2) = (56, 92), with its size doubled to 40 x 10.
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("placed");

    // Box from x 50, pages of 100 px from y 0, 2 points a pixel, printable area at (36, 72).
    QTest::newRow("first page") << QRectF(60, 10, 20, 5) << 1 << QRectF(56, 92, 40, 10);
    // Page 3 starts at y 200, so y 230 is 30 px down: 72 + 30 * 2 = 132, and x 50 maps to the left
    // edge, 36.
    QTest::newRow("third page") << QRectF(50, 230, 10, 10) << 3 << QRectF(36, 132, 20, 20);
    // 95-105 crosses the break at 100, so the placed rect is clipped to the first page: y 72 + 95
    // * 2 = 262, height 5 * 2 = 10.
    QTest::newRow("cut at the page's end") << QRectF(50, 95, 10, 10) << 1 << QRectF(36, 262, 20, 10);
    // A zero-size rect exactly at 100 belongs to the page that starts there: y 72, x 36 + (70 -
    // 50) * 2 = 76.
    QTest::newRow("empty anchor at a break") << QRectF(70, 100, 0, 0) << 2 << QRectF(76, 72, 0, 0);
    // Outside the laid-out box the result is page 0 with a null rect.
    QTest::newRow("left of the box") << QRectF(0, 10, 40, 5) << 0 << QRectF();
    QTest::newRow("below the box") << QRectF(60, 400, 5, 5) << 0 << QRectF();
}

void tst_PrintLayout::locate()
{
    QFETCH(QRectF, rect);
    QFETCH(int, page);
    QFETCH(QRectF, placed);

    // Box x 50-250, y 0-300, cut into three 100 px pages with no constraints.
    PrintLayout layout = PrintLayout::paginate(PrintConstraints(), QRect(50, 0, 200, 300), 100, false, false);
    layout.setPlacement(2.0, QPointF(36, 72));
    const QPair<int, QRectF> result = layout.locate(rect);
    QCOMPARE(result.first, page);
    QCOMPARE(result.second, placed);
}

QTEST_MAIN(tst_PrintLayout)
#include "tst_printlayout.moc"
