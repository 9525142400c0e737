/*
 * Checks StaticPage::isStatic, which reports whether a loaded frame can still change on its own
 * through scripts, handlers, refreshes, animations, transitions, web fonts, marquees, SVG
 * animation, video or nested frames. Each row loads an HTML snippet with JavaScript on or off and
 * compares the verdict, passing isStatic the same setting the page has. The rows with scripts off
 * show that only script-driven changes depend on that setting: refreshes, CSS animation, web fonts
 * and media still count. The test also checks that isStatic leaves the page's JavascriptEnabled
 * setting as it was.
 */
#include "engine/staticpage.h"
#include "support/pdftestutil.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QtTest>

// What may still change a loaded page decides whether the converter waits for it; a page taken for
// static that is not would be printed before its scripts or animations have run.
class tst_StaticPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tellsWhatCanStillChange_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("scriptsOn");
        QTest::addColumn<bool>("isStatic");

        const QString plain = QStringLiteral("<h1>Title</h1><p style='color:red'>Text <a href='#x'>link</a></p>"
                                             "<table><tr><td>cell</td></tr></table>");
        QTest::newRow("text, a link and a table") << plain << true << true;
        // A script counts only while scripts can run, as the next row shows.
        QTest::newRow("a script") << plain + QStringLiteral("<script>var x = 1;</script>") << true << false;
        QTest::newRow("a script that cannot run") << plain + QStringLiteral("<script>var x = 1;</script>") << false << true;
        QTest::newRow("an inline handler") << QStringLiteral("<body onload='go()'>") + plain << true << false;
        // Handler attributes are matched without regard to case.
        QTest::newRow("a handler in upper case") << QStringLiteral("<img ONERROR='go()' src=''>") + plain << true << false;
        // Only real handler names count; an attribute named one is not an event handler.
        QTest::newRow("an attribute that only starts with on") << QStringLiteral("<p one='1'>Text</p>") << true << true;
        // A refresh changes the page without script, so it counts even with scripts off.
        QTest::newRow("a timed refresh") << QStringLiteral("<meta http-equiv='Refresh' content='0; url=about:blank'>") + plain
                                         << false << false;
        QTest::newRow("a CSS animation") << QStringLiteral("<style>@-webkit-keyframes spin{to{opacity:0}}@keyframes spin{to{opacity:0}}"
                                                           "p{-webkit-animation:spin 1s;animation:spin 1s}</style>") + plain
                                         << false << false;
        QTest::newRow("a CSS transition") << QStringLiteral("<style>p{-webkit-transition:color 1s;transition:color 1s}</style>") + plain
                                          << false << false;
        // A transition lasting 0s changes nothing over time, so the page stays static.
        QTest::newRow("a transition of no time") << QStringLiteral("<style>p{transition:color 0s}</style>") + plain << false << true;
        // A web font still to arrive counts as a change to come.
        QTest::newRow("a web font") << QStringLiteral("<style>@font-face{font-family:Late;src:url(late.ttf)}</style>") + plain
                                    << false << false;
        QTest::newRow("a marquee") << QStringLiteral("<marquee>moving</marquee>") << false << false;
        QTest::newRow("an SVG animation") << QStringLiteral("<svg width='10' height='10'><rect width='10' height='10'>"
                                                            "<animate attributeName='x' to='5' dur='1s'/></rect></svg>")
                                          << false << false;
        QTest::newRow("a video") << QStringLiteral("<video></video>") << false << false;
        // A frame holding only static content keeps the page static; the next row shows that
        // frames are examined too.
        QTest::newRow("a still frame") << QStringLiteral("<iframe srcdoc='<p>inside</p>'></iframe>") + plain << true << true;
        QTest::newRow("a script in a frame") << QStringLiteral("<iframe srcdoc='<script>var y = 2;</script>'></iframe>") + plain
                                             << true << false;
    }

    void tellsWhatCanStillChange()
    {
        QFETCH(QString, html);
        QFETCH(bool, scriptsOn);
        QFETCH(bool, isStatic);
        QWebPage page;
        page.settings()->setAttribute(QWebSettings::JavascriptEnabled, scriptsOn);
        QVERIFY(PdfTestUtil::loadHtml(&page, QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>")));
        QCOMPARE(StaticPage::isStatic(page.mainFrame(), scriptsOn), isStatic);
        // Our own reading leaves the page's setting as it was.
        QCOMPARE(page.settings()->testAttribute(QWebSettings::JavascriptEnabled), scriptsOn);
    }
};

QTEST_MAIN(tst_StaticPage)
#include "tst_staticpage.moc"
