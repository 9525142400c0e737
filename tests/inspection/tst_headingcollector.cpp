/*
 * Checks collectHeadings, which fills headingTexts with one entry per heading and headingDetails
 * with two per heading, its tag and its identifier. The first test joins the lists side by side
 * and compares them with expected rows. The second checks that all three entries of a heading
 * carry that heading's element.
 */
#include "inspection/headingcollector.h"
#include "support/htmlpage.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {

using TestSupport::loadHtml;

}

class tst_HeadingCollector : public QObject {
    Q_OBJECT
private slots:
    void collectsHeadings_data();
    void collectsHeadings();
    void entriesCarryTheHeadingElement();
};

void tst_HeadingCollector::collectsHeadings_data()
{
    QTest::addColumn<QString>("body");
    // One "tag|identifier|text" per heading, from the two lists read side by side.
    QTest::addColumn<QStringList>("expected");

    // Headings are grouped from H1 to H6, keeping document order within each level.
    QTest::newRow("grouped by level, not document order")
        << "<h3>c</h3><h2>b1</h2><h1>a</h1><h6>f</h6><h2>b2</h2>"
        << QStringList{"H1||a", "H2||b1", "H2||b2", "H3||c", "H6||f"};
    // Headings with no text are skipped, even when they hold an image.
    QTest::newRow("empty and image-only headings skipped")
        << "<h1></h1><h2><img src='x.png'></h2><h3>kept</h3>" << QStringList{"H3||kept"};
    // The identifier is the id, otherwise the name, otherwise empty.
    QTest::newRow("id before name")
        << "<h1 id=i name=n>both</h1><h1 name=n>name</h1><h1>neither</h1>"
        << QStringList{"H1|i|both", "H1|n|name", "H1||neither"};
    // Texts are kept raw here, so the line break stays '\n' and the NUL stays in. In the
    // annotation text lines these become a space and the end of the text.
    QTest::newRow("comma, line break, quote and NUL kept")
        << "<h2 id='a,b'>one, \"two\"<br>three</h2><h3 id=nul>x</h3>"
           "<script>document.getElementById('nul').textContent = 'p\\u0000q';</script>"
        << QStringList{"H2|a,b|one, \"two\"\nthree", QStringLiteral("H3|nul|p") + QChar(0) + "q"};
    // Only the given frame is searched.
    QTest::newRow("headings in child frames not visited")
        << "<h1>outer</h1><iframe srcdoc='<h1>inner</h1>'></iframe>" << QStringList{"H1||outer"};
    QTest::newRow("no headings") << "<p>text</p>" << QStringList();
}

void tst_HeadingCollector::collectsHeadings()
{
    QFETCH(QString, body);
    QFETCH(QStringList, expected);

    QWebPage page;
    loadHtml(page, "<html><body>" + body + "</body></html>");
    ElementTexts headingTexts;
    ElementTexts headingDetails;
    collectHeadings(page.mainFrame(), headingTexts, headingDetails);

    // Details hold two entries per heading, the tag at 2k and the identifier at 2k+1.
    QCOMPARE(headingDetails.size(), 2 * headingTexts.size());
    QStringList actual;
    for (int k = 0; k < headingTexts.size(); ++k)
        actual << headingDetails.at(2 * k).text + '|' + headingDetails.at(2 * k + 1).text + '|'
                      + headingTexts.at(k).text;
    QCOMPARE(actual, expected);
}

void tst_HeadingCollector::entriesCarryTheHeadingElement()
{
    QWebPage page;
    // The h1 comes second in the page but first in the lists, so the element check also covers the
    // reordering by level.
    loadHtml(page, "<html><body><h2 id=second>two</h2><h1 id=first>one</h1></body></html>");
    ElementTexts headingTexts;
    ElementTexts headingDetails;
    collectHeadings(page.mainFrame(), headingTexts, headingDetails);

    const QWebElement first = page.mainFrame()->findFirstElement("#first");
    const QWebElement second = page.mainFrame()->findFirstElement("#second");
    QCOMPARE(headingTexts.size(), 2);
    QVERIFY(headingTexts.at(0).element == first);
    QVERIFY(headingDetails.at(0).element == first);
    QVERIFY(headingDetails.at(1).element == first);
    QVERIFY(headingTexts.at(1).element == second);
    QVERIFY(headingDetails.at(2).element == second);
    QVERIFY(headingDetails.at(3).element == second);
}

QTEST_MAIN(tst_HeadingCollector)
#include "tst_headingcollector.moc"
