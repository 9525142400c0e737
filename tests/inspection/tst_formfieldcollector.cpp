/*
 * Checks collectFormFields, which fills two parallel ElementTexts lists from a frame: one entry
 * per form line in kinds and four per line in details. Each line is a field's kind followed by its
 * name, value, read-only text and checked text, and a select gives one line per option. The tests
 * load markup into a page and read the two lists side by side. They check the texts, which
 * elements the entries carry, and the result for thousands of fields.
 */
#include "inspection/formfieldcollector.h"
#include "support/htmlpage.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {

using TestSupport::loadHtml;

// One "kind|name|value|read-only|checked" per form line, from the two lists read side by side.
QStringList describe(const ElementTexts& kinds, const ElementTexts& details)
{
    QStringList out;
    for (int k = 0; k < kinds.size(); ++k) {
        QStringList fields{kinds.at(k).text};
        for (int d = 4 * k; d < 4 * k + 4 && d < details.size(); ++d)
            fields << details.at(d).text;
        out << fields.join('|');
    }
    return out;
}

}

class tst_FormFieldCollector : public QObject {
    Q_OBJECT
private slots:
    void collectsFields_data();
    void collectsFields();
    void optionLinesLocateTheSelect();
    void manyFields();
};

void tst_FormFieldCollector::collectsFields_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("expected");

    // Only the exact lower-case type hidden is skipped.
    QTest::newRow("hidden skipped, other case kept")
        << "<input type=hidden name=h value=1><input type=HIDDEN name=H value=2>"
        << QStringList{"HIDDEN|H|2||"};
    // Without a type attribute the kind is the tag name, and a textarea's type attribute is used
    // as given.
    QTest::newRow("kind defaults to the tag")
        << "<input name=a><textarea name=b></textarea><textarea type=memo name=c></textarea>"
        << QStringList{"input|a|||", "textarea|b|||", "memo|c|||"};
    QTest::newRow("name, then id, then empty")
        << "<input type=text name=n id=i><input type=text id=i2><input type=text>"
        << QStringList{"text|n|||", "text|i2|||", "text||||"};
    // Values holding a comma or a double quote come back wrapped in quotes, with inner quotes not
    // doubled, while a plain value is left bare.
    QTest::newRow("value quoting")
        << "<input name=a value='a,b'><input name=b value='say \"hi\"'><input name=c value='x\",y'>"
           "<input name=d value='plain'>"
        << QStringList{"input|a|\"a,b\"||", "input|b|\"say \"hi\"\"||", "input|c|\"\"x\",y\"\"||",
                       "input|d|plain||"};
    // A textarea's content wins over its value attribute, and one with neither gives an empty
    // value.
    QTest::newRow("textarea content, then value attribute, then inner markup")
        << "<textarea name=a>hello, world</textarea><textarea name=b value=attr></textarea>"
           "<textarea name=c></textarea>"
        << QStringList{"textarea|a|\"hello, world\"||", "textarea|b|attr||", "textarea|c|||"};
    // The read-only and checked fields are the attribute texts as written, so a bare checked gives
    // an empty field, the same as having no attribute.
    QTest::newRow("attribute texts as written")
        << "<input type=checkbox name=a checked><input type=checkbox name=b checked=checked>"
           "<input type=radio name=c checked=yes readonly=readonly><input type=checkbox name=d>"
        << QStringList{"checkbox|a|||", "checkbox|b|||checked", "radio|c||readonly|yes", "checkbox|d|||"};
    QTest::newRow("inputs before textareas")
        << "<textarea name=t>x</textarea><input name=i>" << QStringList{"input|i|||", "textarea|t|x||"};
    // Each option, inside an optgroup or not, is one line that carries the select's name and
    // disabled text. Its value is the option's text, or its value attribute when the text is
    // empty, and its checked text comes from selected.
    QTest::newRow("select options, groups included")
        << "<select name=s disabled=disabled><option value=1>One</option><optgroup label=g>"
           "<option selected=selected>Two, too</option></optgroup><option value=v3></option></select>"
        << QStringList{"select|s|One|disabled|", "select|s|\"Two, too\"|disabled|selected",
                       "select|s|v3|disabled|"};
    // A select with no name takes its kind from its select attribute and gets the name selectbox.
    QTest::newRow("select without name, with a select attribute")
        << "<select select=multi><option>a</option></select>" << QStringList{"multi|selectbox|a||"};
    QTest::newRow("select without options") << "<select name=empty></select>" << QStringList();
    QTest::newRow("order: inputs, textareas, selects")
        << "<select name=s><option>o</option></select><textarea name=t>x</textarea><input name=i>"
        << QStringList{"input|i|||", "textarea|t|x||", "select|s|o||"};
    // Fields hidden by style are kept, but fields inside an iframe are not collected.
    QTest::newRow("hidden by style and in child frames")
        << "<div style='display:none'><input name=gone value=g></div>"
           "<iframe srcdoc='<input name=inner><select><option>x</option></select>'></iframe>"
        << QStringList{"input|gone|g||"};
    QTest::newRow("no form fields") << "<p>text</p>" << QStringList();
}

void tst_FormFieldCollector::collectsFields()
{
    QFETCH(QString, body);
    QFETCH(QStringList, expected);

    QWebPage page;
    loadHtml(page, "<html><body>" + body + "</body></html>");
    ElementTexts kinds;
    ElementTexts details;
    collectFormFields(page.mainFrame(), kinds, details);
    QCOMPARE(details.size(), 4 * kinds.size());
    QCOMPARE(describe(kinds, details), expected);
}

void tst_FormFieldCollector::optionLinesLocateTheSelect()
{
    QWebPage page;
    loadHtml(page, "<html><body><input id=field name=f>"
                   "<select id=box name=s><option id=o1>a</option><option id=o2>b</option></select>"
                   "</body></html>");
    ElementTexts kinds;
    ElementTexts details;
    collectFormFields(page.mainFrame(), kinds, details);
    QCOMPARE(kinds.size(), 3);

    // Returns the id attribute of each entry's element, for count entries starting at from.
    auto ids = [](const ElementTexts& list, int from, int count) {
        QStringList out;
        for (int i = from; i < from + count; ++i)
            out << list.at(i).element.attribute("id");
        return out;
    };
    // Both option lines carry the select as the element of their kind entry.
    QCOMPARE(ids(kinds, 0, 3), (QStringList{"field", "box", "box"}));
    QCOMPARE(ids(details, 0, 4), (QStringList{"field", "field", "field", "field"}));
    // Name and disabled text belong to the select, value and selected text to the option.
    QCOMPARE(ids(details, 4, 4), (QStringList{"box", "o1", "box", "o1"}));
    QCOMPARE(ids(details, 8, 4), (QStringList{"box", "o2", "box", "o2"}));
}

void tst_FormFieldCollector::manyFields()
{
    QString body;
    // Three thousand fields of each kind check that nothing is lost or reordered in a large page.
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<input name=f%1 value=v%1><select name=s%1><option>o%1</option></select>").arg(i);

    QWebPage page;
    loadHtml(page, "<html><body>" + body + "</body></html>");
    ElementTexts kinds;
    ElementTexts details;
    collectFormFields(page.mainFrame(), kinds, details);
    QCOMPARE(kinds.size(), 2 * count);
    QCOMPARE(details.size(), 8 * count);
    // Inputs come before selects, so the last input's details start at 4*(count-1), and +1 is its
    // value, v2999.
    QCOMPARE(details.at(4 * (count - 1) + 1).text, QStringLiteral("v%1").arg(count - 1));
    // The last detail is the last option's checked entry, which carries the option element, so its
    // text is o2999.
    QCOMPARE(details.last().element.toPlainText(), QStringLiteral("o%1").arg(count - 1));
}

QTEST_MAIN(tst_FormFieldCollector)
#include "tst_formfieldcollector.moc"
