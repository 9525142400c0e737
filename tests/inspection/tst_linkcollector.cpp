/*
 * Checks collectLinks, which sorts the anchors of one frame into an internal and an external list
 * under two switches. Each entry carries the anchor element and its href text as written, and the
 * tests compare entries as id=text strings. The rows pin down which hrefs count as internal,
 * external or both, what each switch does, that document order is kept, and that child frames are
 * left out. A last test runs five thousand links.
 */
#include "inspection/linkcollector.h"
#include "support/htmlpage.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {

using TestSupport::loadHtml;

// Each entry as "<id of the element>=<text>", so a wrong element shows up as well as a wrong text.
QStringList describe(const ElementTexts& entries)
{
    QStringList out;
    for (const ElementText& entry : entries)
        out << entry.element.attribute(QStringLiteral("id")) + QLatin1Char('=') + entry.text;
    return out;
}

}

class tst_LinkCollector : public QObject {
    Q_OBJECT
private slots:
    void sortsLinks_data();
    void sortsLinks();
    void childFramesAreNotVisited();
    void manyLinks();
};

void tst_LinkCollector::sortsLinks_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("keepInternal");
    QTest::addColumn<bool>("keepExternal");
    QTest::addColumn<QStringList>("internal");
    QTest::addColumn<QStringList>("external");

    // Anchors without an href, or with an empty one, are skipped.
    QTest::newRow("no href, empty href, named target")
        << "<a id=a>x</a><a id=b href=''>y</a><a id=c name=top>z</a>" << true << true
        << QStringList() << QStringList();
    // An href containing '#' is internal, even when it names another document.
    QTest::newRow("fragment only")
        << "<a id=a href='#top'>x</a>" << true << true << QStringList{"a=#top"} << QStringList();
    QTest::newRow("fragment of another document")
        << "<a id=a href='other.html#part'>x</a>" << true << true
        << QStringList{"a=other.html#part"} << QStringList();
    // An href without '#' is external and is kept exactly as written, neither resolved nor
    // case-folded.
    QTest::newRow("relative address kept as written")
        << "<a id=a href='Page%20Two.HTML'>x</a>" << true << true
        << QStringList() << QStringList{"a=Page%20Two.HTML"};
    QTest::newRow("external dropped when not kept")
        << "<a id=a href='page2.html'>x</a><a id=b href='#b'>y</a>" << true << false
        << QStringList{"b=#b"} << QStringList();
    // An href starting with the upper-case engine prefix goes into both lists. With a '#' it goes
    // into the internal list twice and not into the external one.
    QTest::newRow("engine anchor is internal and external")
        << "<a id=a href='__WKANCHOR_7'>x</a>" << true << true
        << QStringList{"a=__WKANCHOR_7"} << QStringList{"a=__WKANCHOR_7"};
    QTest::newRow("engine anchor without external links")
        << "<a id=a href='__WKANCHOR_7'>x</a>" << true << false
        << QStringList{"a=__WKANCHOR_7"} << QStringList();
    QTest::newRow("engine anchor with fragment counts twice")
        << "<a id=a href='__WKANCHOR_7#x'>x</a>" << true << true
        << QStringList{"a=__WKANCHOR_7#x", "a=__WKANCHOR_7#x"} << QStringList();
    // The prefix check is case-sensitive.
    QTest::newRow("lower-case prefix is an ordinary link")
        << "<a id=a href='__wkanchor_7'>x</a><a id=b href='__wkanchor_8#y'>y</a>" << true << true
        << QStringList{"b=__wkanchor_8#y"} << QStringList{"a=__wkanchor_7"};
    // Internal links are recorded while either switch is on, and only turning both off leaves both
    // lists empty.
    QTest::newRow("internal switch off still records internal links")
        << "<a id=a href='#a'>x</a><a id=b href='http://example.com/'>y</a>" << false << true
        << QStringList{"a=#a"} << QStringList{"b=http://example.com/"};
    QTest::newRow("both switches off")
        << "<a id=a href='#a'>x</a><a id=b href='http://example.com/'>y</a>" << false << false
        << QStringList() << QStringList();
    // Hidden and empty links are kept in document order, with commas, newlines and quotes in the
    // href left unchanged.
    QTest::newRow("document order, hidden and boxless links included")
        << "<a id=a href='http://z.example/'>x</a><div style='display:none'><a id=b href='#b'>y</a></div>"
           "<a id=c href='a,b\nc\"d'></a><a id=d href='#d'>w</a>" << true << true
        << QStringList{"b=#b", "d=#d"} << QStringList{"a=http://z.example/", "c=a,b\nc\"d"};
    QTest::newRow("no links") << "<p>nothing here</p>" << true << true << QStringList() << QStringList();
}

void tst_LinkCollector::sortsLinks()
{
    QFETCH(QString, body);
    QFETCH(bool, keepInternal);
    QFETCH(bool, keepExternal);
    QFETCH(QStringList, internal);
    QFETCH(QStringList, external);

    QWebPage page;
    loadHtml(page, "<html><body>" + body + "</body></html>");
    ElementTexts internalLinks;
    ElementTexts externalLinks;
    collectLinks(page.mainFrame(), keepInternal, keepExternal, internalLinks, externalLinks);
    QCOMPARE(describe(internalLinks), internal);
    QCOMPARE(describe(externalLinks), external);
}

void tst_LinkCollector::childFramesAreNotVisited()
{
    QWebPage page;
    loadHtml(page, "<html><body><a id=a href='#a'>x</a>"
                   "<iframe srcdoc=\"<a href='#inner'>in</a><a href='http://inner.example/'>out</a>\"></iframe>"
                   "</body></html>");
    // These two checks prove that the iframe loaded with its links, so the empty results below
    // come from the collector not visiting it.
    QCOMPARE(page.mainFrame()->childFrames().size(), 1);
    QCOMPARE(page.mainFrame()->childFrames().first()->findAllElements("a").count(), 2);

    ElementTexts internalLinks;
    ElementTexts externalLinks;
    collectLinks(page.mainFrame(), true, true, internalLinks, externalLinks);
    QCOMPARE(describe(internalLinks), QStringList{"a=#a"});
    QVERIFY(externalLinks.isEmpty());
}

void tst_LinkCollector::manyLinks()
{
    QString body;
    const int count = 5000;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<a id=l%1 href='%2'>link %1</a> ").arg(i).arg(i % 2 ? "#t" + QString::number(i) : "p.html");

    QWebPage page;
    loadHtml(page, "<html><body>" + body + "</body></html>");
    ElementTexts internalLinks;
    ElementTexts externalLinks;
    collectLinks(page.mainFrame(), true, true, internalLinks, externalLinks);
    QCOMPARE(internalLinks.size(), count / 2);
    QCOMPARE(externalLinks.size(), count / 2);
    // i = 4999 is odd, so the last internal link is #t4999 on element l4999, which shows that
    // order is kept.
    QCOMPARE(internalLinks.last().text, QStringLiteral("#t%1").arg(count - 1));
    QCOMPARE(internalLinks.last().element.attribute("id"), QStringLiteral("l%1").arg(count - 1));
}

QTEST_MAIN(tst_LinkCollector)
#include "tst_linkcollector.moc"
