/*
 * Prints a long HTML table to PDF through WebExtensions with the repeated header and footer
 * switches set, then reads the words back with Poppler to check where headers and footers appear.
 * Each of the 200 rows is tagged r000x to r199x so it can be counted across pages. Every row must
 * print once, inside the margins and between the header and footer of its page. Header words must
 * appear on every page when repeated, and otherwise only on the first; footer words likewise
 * appear on every page, or only on the last. Separate and collapsed borders are both covered.
 */
#include "engine/webextensions.h"
#include "support/pdftestutil.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <poppler-qt5.h>

class tst_RepeatedHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerAndFooterFollowSwitches_data();
    void headerAndFooterFollowSwitches();
};

void tst_RepeatedHeader::headerAndFooterFollowSwitches_data()
{
    QTest::addColumn<bool>("withFooter");
    QTest::addColumn<bool>("repeatHeader");
    QTest::addColumn<bool>("repeatFooter");
    QTest::addColumn<QString>("borders");

    QTest::newRow("header on") << false << true << false << "separate";
    QTest::newRow("header off") << false << false << false << "separate";
    QTest::newRow("header and footer on") << true << true << true << "separate";
    QTest::newRow("header and footer on, collapsed borders") << true << true << true << "collapse";
    QTest::newRow("header and footer off") << true << false << false << "separate";
    QTest::newRow("footer on, header off") << true << false << true << "collapse";
}

void tst_RepeatedHeader::headerAndFooterFollowSwitches()
{
    QFETCH(bool, withFooter);
    QFETCH(bool, repeatHeader);
    QFETCH(bool, repeatFooter);
    QFETCH(QString, borders);

    const int rowCount = 200;
    QString rows;
    for (int i = 0; i < rowCount; ++i)
        rows += QStringLiteral("<tr><td>r%1x</td><td>cell</td></tr>").arg(i, 3, 10, QLatin1Char('0'));
    // %1 is the footer, placed before tbody; %2 is the rows and %3 the border model.
    const QString html = QStringLiteral("<body style='font: 15px sans-serif'><p>Before the table</p>"
                                        "<table border='1' style='border-collapse: %3'><thead><tr><th>HeadA</th><th>HeadB</th></tr></thead>%1"
                                        "<tbody>%2</tbody></table><p>After the table</p></body>")
                             .arg(withFooter ? QStringLiteral("<tfoot><tr><td>FootA</td><td>FootB</td></tr></tfoot>") : QString(), rows, borders);

    QWebPage page;
    WebExtensions::EnableRepeatedHeaderFooter(&page, repeatHeader, repeatFooter);
    QVERIFY(PdfTestUtil::loadHtml(&page, html));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.pdf"));
    const QMarginsF margins(10, 10, 10, 10);
    // Letter paper with the margins in millimetres, as the conversion below shows.
    auto printer = PdfTestUtil::makePrinter(path, QPageSize(QPageSize::Letter), margins, 96);
    QVERIFY(WebExtensions::print(page.mainFrame(), printer.get(), 0));

    auto document = PdfTestUtil::openPdf(path);
    QVERIFY(document);
    const int pageCount = document->numPages();
    // At least four pages, so there are several page breaks for headers and footers to repeat
    // across.
    QVERIFY(pageCount >= 4);
    // Millimetres to PDF points; 792 points is the height of a Letter page, and words must lie
    // between the two margins with 1 point of slack.
    const double top = margins.top() * 72 / 25.4;
    const double bottom = 792 - margins.bottom() * 72 / 25.4;

    QVector<int> heads(pageCount), foots(pageCount);
    // Pages without a header keep 0 and pages without a footer keep 1e9, so the row check below
    // passes there.
    QVector<double> headBottom(pageCount, 0.0), footTop(pageCount, 1e9);
    QHash<QString, int> seenRows;
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());
    for (const PdfTestUtil::Word& word : words) {
        QVERIFY2(word.box.top() >= top - 1 && word.box.bottom() <= bottom + 1, qPrintable(word.text));
        if (word.text == QLatin1String("HeadA")) {
            ++heads[word.page];
            headBottom[word.page] = word.box.bottom();
        } else if (word.text == QLatin1String("FootA")) {
            ++foots[word.page];
            footTop[word.page] = word.box.top();
        } else if (word.text.startsWith(QLatin1Char('r')) && word.text.endsWith(QLatin1Char('x'))) {
            ++seenRows[word.text];
        }
    }
    // No row lost or doubled by the room the repeats take; none painted over a repeat.
    QCOMPARE(seenRows.size(), rowCount);
    for (const PdfTestUtil::Word& word : words) {
        if (!seenRows.contains(word.text))
            continue;
        // Each row was seen exactly once and lies strictly below its page's header and above its
        // footer.
        QCOMPARE(seenRows.value(word.text), 1);
        QVERIFY2(word.box.top() > headBottom[word.page] && word.box.bottom() < footTop[word.page], qPrintable(word.text));
    }

    // The table runs from the first page to the last.
    for (int i = 0; i < pageCount; ++i) {
        // The header appears once per page when repeated and otherwise only on the first page; the
        // footer appears once per page when repeated and otherwise only on the last.
        QCOMPARE(heads[i], repeatHeader || i == 0 ? 1 : 0);
        if (withFooter)
            QCOMPARE(foots[i], repeatFooter || i == pageCount - 1 ? 1 : 0);
    }
    // The page text starting with the header shows that nothing was painted above it.
    if (repeatHeader) {
        // The repeated header opens the page.
        for (int i = 1; i < pageCount; ++i)
            QVERIFY(PdfTestUtil::pageText(document.get(), i).startsWith(QStringLiteral("HeadA HeadB")));
    }
}

QTEST_MAIN(tst_RepeatedHeader)
#include "tst_repeatedheader.moc"
