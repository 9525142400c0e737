/*
 * Checks the text that annotationText writes for a printed frame: which sections appear under each
 * AnnotationSwitches setting and in what order, the exact layout of each kind of line, and how
 * fractional positions are written. Every page is first loaded and really printed to a PDF by the
 * printed helper, because positions come from the print. Expected output is written as literal
 * text in which each '@' stands for any integer. linesPattern turns that text into an anchored
 * regular expression, so coordinates can vary without hiding a change anywhere else in a line.
 */
#include "inspection/annotationfile.h"

#include "engine/webextensions.h"
#include "support/pdftestutil.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Loads body into page and prints it into a PDF in dir, so that positions come from a real print.
std::unique_ptr<QPrinter> printed(QWebPage& page, const QTemporaryDir& dir, const QString& body)
{
    // A load failure or a print failure yields nullptr, which each test checks with QVERIFY before
    // using the printer.
    if (!PdfTestUtil::loadHtml(&page, "<html><body>" + body + "</body></html>"))
        return nullptr;
    // The printer is returned rather than destroyed, so annotationText can still use it after
    // printing.
    std::unique_ptr<QPrinter> printer = PdfTestUtil::makePrinter(dir.filePath("out.pdf"));
    if (!WebExtensions::print(page.mainFrame(), printer.get(), 0))
        return nullptr;
    return printer;
}

// expected, with every '@' standing for one integer written in plain decimal.
QRegularExpression linesPattern(const QByteArray& expected)
{
    // Escaping first makes every other character literal. escape also puts a backslash before each
    // '@', so after the replace that backslash sits before the optional minus sign and still
    // matches a plain '-'. For example, "1,@" then matches "1,0" and "1,-12" but not "1,012".
    QString pattern = QRegularExpression::escape(QString::fromUtf8(expected));
    pattern.replace(QLatin1String("@"), QLatin1String("-?(?:0|[1-9][0-9]*)"));
    // Anchoring both ends means the whole output must match, so a missing or extra line fails the
    // test.
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

}

class tst_AnnotationText : public QObject {
    Q_OBJECT
private slots:
    void sectionsFollowTheSwitches_data();
    void sectionsFollowTheSwitches();
    void lineFormats_data();
    void lineFormats();
    void positionsAreCutTowardZero();
};

void tst_AnnotationText::sectionsFollowTheSwitches_data()
{
    QTest::addColumn<bool>("links");
    QTest::addColumn<bool>("headings");
    QTest::addColumn<bool>("headingsAlt");
    QTest::addColumn<bool>("forms");
    QTest::addColumn<bool>("keepExternal");
    // The first word of every line, in order.
    QTest::addColumn<QStringList>("kinds");

    QTest::newRow("all off") << false << false << false << false << true << QStringList();
    // The link switch alone also yields the Header section.
    QTest::newRow("links bring the headings")
        << true << false << false << false << true << QStringList{"Internallink", "Hyperlink", "Header"};
    // Turning keepExternalLinks off drops only the Hyperlink lines.
    QTest::newRow("links without external ones")
        << true << false << false << false << false << QStringList{"Internallink", "Header"};
    QTest::newRow("headings alone") << false << true << false << false << true << QStringList{"Header"};
    QTest::newRow("alternative headings alone") << false << false << true << false << true << QStringList{"Header"};
    QTest::newRow("forms alone")
        << false << false << false << true << true << QStringList{"formbegin", "forms", "formend"};
    // With all three heading-related switches on, the page's single heading still gives exactly
    // one Header line.
    QTest::newRow("everything, in section order")
        << true << true << true << true << true
        << QStringList{"Internallink", "Hyperlink", "Header", "formbegin", "forms", "formend"};
}

void tst_AnnotationText::sectionsFollowTheSwitches()
{
    QFETCH(bool, links);
    QFETCH(bool, headings);
    QFETCH(bool, headingsAlt);
    QFETCH(bool, forms);
    QFETCH(bool, keepExternal);
    QFETCH(QStringList, kinds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWebPage page;
    // Form fields first and the heading last, so that the sections' order is not the page's.
    const auto printer = printed(page, dir, "<input name=f value=v><a href='http://example.com/'>out</a>"
                                            "<a href='#t'>in</a><h1 id=t>Title</h1>");
    QVERIFY(printer);

    AnnotationSwitches switches;
    switches.produceLinks = links;
    switches.produceHeadings = headings;
    switches.produceHeadingsAlt = headingsAlt;
    switches.produceForms = forms;
    switches.keepExternalLinks = keepExternal;
    const QByteArray text = annotationText(page.mainFrame(), printer.get(), switches);

    QStringList actual;
    // text ends with '\n', so split leaves an empty last piece, which is skipped. Only the part
    // before the first comma, the line's kind, is kept.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            actual << QString::fromUtf8(line.split(',').first());
    QCOMPARE(actual, kinds);
    // The output is either empty or ends every line, the last included, with '\n'.
    QVERIFY(text.isEmpty() || text.endsWith('\n'));
}

void tst_AnnotationText::lineFormats_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");

    // With forms on, formbegin and formend are written even when the page has no fields.
    QTest::newRow("no fields: the form section's frame only")
        << "<p>text</p>" << QByteArray("formbegin\nformend\n");
    // Link lines hold the kind, the address, the page and four numbers. The address's comma and
    // quotes are written unquoted, so such a line splits into more than seven fields.
    QTest::newRow("link texts as written, commas unquoted")
        << "<a href='#top'>top</a><a href='http://example.com/a,b?q=\"x\"'>ext</a>"
        << QByteArray("Internallink,#top,1,@,@,@,@\nHyperlink,http://example.com/a,b?q=\"x\",1,@,@,@,@\n"
                      "formbegin\nformend\n");
    // A line break would split the record over two lines: it is written as one space.
    QTest::newRow("heading: tag, identifier, text with comma and line break")
        << "<h2 id=intro>Intro, part<br>two</h2>"
        << QByteArray("Header,H2,intro,Intro, part two,1,@,@\nformbegin\nformend\n");
    // Header lines hold the tag, the identifier, the text, the page and only two numbers. A run of
    // line breaks, whether CR LF, two LFs, U+2028 or two br tags, comes out as a single space.
    QTest::newRow("line breaks of every kind, each one space")
        << "<a href='#a&#13;&#10;b&#10;&#10;c&#x2028;d'>x</a><h3>One<br><br>Two</h3>"
        << QByteArray("Internallink,#a b c d,1,@,@,@,@\nHeader,H3,,One Two,1,@,@\nformbegin\nformend\n");
    QTest::newRow("texts end at a NUL")
        << "<a id=a href='#x'>x</a><h1 id=h>t</h1>"
           "<script>document.getElementById('a').setAttribute('href', '#a\\u0000b');"
           "document.getElementById('h').textContent = 'Ti\\u0000tle';</script>"
        << QByteArray("Internallink,#a,1,@,@,@,@\nHeader,H1,h,Ti,1,@,@\nformbegin\nformend\n");
    // Non-ASCII text is written as its UTF-8 bytes, with several bytes for each of these
    // characters.
    QTest::newRow("texts as UTF-8")
        << QString::fromUtf8("<h1>Grüße ✓</h1>")
        << QByteArray("Header,H1,,Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93,1,@,@\nformbegin\nformend\n");
    // Form lines hold the name, the value, the read-only text, the checked text, the kind, the
    // page and four numbers. Unlike a link address, a value containing a comma is quoted, an
    // attribute that is not set gives an empty field, and a select's option reports its selected
    // text as the checked text.
    QTest::newRow("form lines: details, then kind")
        << "<input type=text name=email><input type=checkbox id=agree checked=checked readonly=readonly>"
           "<select name=pick><option selected=selected>a,b</option></select>"
        << QByteArray("formbegin\nforms,email,,,,text,1,@,@,@,@\nforms,agree,,readonly,checked,checkbox,1,@,@,@,@\n"
                      "forms,pick,\"a,b\",,selected,select,1,@,@,@,@\nformend\n");
    // An element without a layout box is placed on page 0 with all four numbers 0.
    QTest::newRow("element without a box")
        << "<a href='#gone' style='display:none'>gone</a>"
        << QByteArray("Internallink,#gone,0,0,0,0,0\nformbegin\nformend\n");
}

void tst_AnnotationText::lineFormats()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWebPage page;
    const auto printer = printed(page, dir, body);
    QVERIFY(printer);

    AnnotationSwitches switches;
    switches.produceLinks = true;
    switches.produceForms = true;
    const QByteArray text = annotationText(page.mainFrame(), printer.get(), switches);
    const QRegularExpression pattern = linesPattern(expected);
    // When the match fails, the whole output is printed.
    QVERIFY2(pattern.match(QString::fromUtf8(text)).hasMatch(), text.constData());
}

void tst_AnnotationText::positionsAreCutTowardZero()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWebPage page;
    // Places at odd pixels, so that the scaled points have fractions to cut.
    const auto printer = printed(page, dir,
                                 "<a id=first href='#f' style='position:absolute; left:13px; top:29px'>first</a>"
                                 "<a id=second href='#s' style='position:absolute; left:101px; top:333px; "
                                 "font-size:13px'>second</a>");
    QVERIFY(printer);

    AnnotationSwitches switches;
    switches.produceLinks = true;
    // Only links are on, so the first two lines are the Internallink lines of the two anchors, in
    // document order.
    const QList<QByteArray> lines = annotationText(page.mainFrame(), printer.get(), switches).split('\n');
    QVERIFY(lines.size() >= 2);

    const char* const ids[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        const QWebElement element = page.mainFrame()->findFirstElement(QStringLiteral("#") + ids[i]);
        // This is the test's own reading of each link's page and rectangle, the values the written
        // line must match.
        const QPair<int, QRectF> location =
            WebExtensions::GetHyperlinkLocation(page.mainFrame(), printer.get(), element);
        const QRectF rect = location.second;
        QCOMPARE(location.first, 1);
        // Only a fractional place can show how it is cut.
        QVERIFY(rect.x() != std::trunc(rect.x()));
        QVERIFY(rect.y() != std::trunc(rect.y()));
        const QList<QByteArray> fields = lines.at(i).split(',');
        // Exactly seven fields holds here only because neither href contains a comma.
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.at(2), QByteArray("1"));
        // Each number is the rectangle's value cut toward zero, so 37.8 is written as 37, not
        // rounded up to 38.
        QCOMPARE(fields.at(3), QByteArray::number(int(std::trunc(rect.x()))));
        QCOMPARE(fields.at(4), QByteArray::number(int(std::trunc(rect.y()))));
        QCOMPARE(fields.at(5), QByteArray::number(int(std::trunc(rect.width()))));
        QCOMPARE(fields.at(6), QByteArray::number(int(std::trunc(rect.height()))));
    }
}

QTEST_MAIN(tst_AnnotationText)
#include "tst_annotationtext.moc"
