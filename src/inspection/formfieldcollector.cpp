/*
 * Walks the frame's input, textarea and select elements and records one kind entry and four detail
 * entries for each field, or for each option of a select. The two lists grow in lockstep, so kind
 * n matches details 4n to 4n+3. Values are quoted for the comma-separated side file. Entries are
 * only appended: nothing here clears either list.
 */
#include "inspection/formfieldcollector.h"

#include <QWebElementCollection>
#include <QWebFrame>

namespace {

// The side file separates fields by commas and adds no escapes of its own, so a value is wrapped in
// double quotes when it holds one, and wrapped once more when it then holds a comma.
QString quotedValue(QString value)
{
    const QChar quote = QLatin1Char('"');
    if (value.contains(quote))
        value = quote + value + quote;
    // Example: a"b,c becomes "a"b,c" after the first wrap. That still holds a comma, so it ends as
    // ""a"b,c"". A plain a,b becomes "a,b".
    if (value.contains(QLatin1Char(',')))
        value = quote + value + quote;
    return value;
}

// Handles one tag name. The kind is the type attribute, or the tag itself when it has none, so an
// input without a type gives input.
void collectTextFields(QWebFrame* frame, const QString& tag, ElementTexts& formKinds,
                       ElementTexts& formDetails)
{
    const QWebElementCollection fields = frame->findAllElements(tag);
    for (const QWebElement& field : fields) {
        QString kind = field.attribute(QStringLiteral("type"));
        // Hidden inputs add nothing to either list, so the pairing of kinds and details stays
        // intact.
        if (kind == QLatin1String("hidden"))
            continue;
        if (kind.isEmpty())
            kind = tag;
        formKinds.append({field, kind});

        QString name = field.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            name = field.attribute(QStringLiteral("id"));
        formDetails.append({field, name});

        // The value is the first non-empty one of the plain text, the value attribute and the
        // inner markup. It can still end up empty.
        QString value = field.toPlainText();
        if (value.isEmpty())
            value = field.attribute(QStringLiteral("value"));
        if (value.isEmpty())
            value = field.toInnerXml();
        formDetails.append({field, quotedValue(value)});

        // These two slots complete the four details per kind. An absent attribute gives empty
        // text.
        formDetails.append({field, field.attribute(QStringLiteral("readonly"))});
        formDetails.append({field, field.attribute(QStringLiteral("checked"))});
    }
}

// Each option becomes its own field line. Kind, name and disabled are keyed by the select, while
// the value and selected state are keyed by the option. A select without options adds nothing.
void collectSelections(QWebFrame* frame, ElementTexts& formKinds, ElementTexts& formDetails)
{
    const QWebElementCollection selects = frame->findAllElements(QStringLiteral("select"));
    for (const QWebElement& select : selects) {
        QString kind = select.attribute(QStringLiteral("select"));
        if (kind.isEmpty())
            kind = QStringLiteral("select");
        QString name = select.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            name = QStringLiteral("selectbox");
        const QString disabled = select.attribute(QStringLiteral("disabled"));

        // Options inside option groups are descendants too, so they are listed in document order.
        const QWebElementCollection options = select.findAll(QStringLiteral("option"));
        for (const QWebElement& option : options) {
            formKinds.append({select, kind});
            formDetails.append({select, name});
            QString value = option.toPlainText();
            if (value.isEmpty())
                value = option.attribute(QStringLiteral("value"));
            formDetails.append({option, quotedValue(value)});
            formDetails.append({select, disabled});
            formDetails.append({option, option.attribute(QStringLiteral("selected"))});
        }
    }
}

}

// A null frame adds nothing. Inputs, textareas and selects are appended in that order.
void collectFormFields(QWebFrame* frame, ElementTexts& formKinds, ElementTexts& formDetails)
{
    if (!frame)
        return;
    collectTextFields(frame, QStringLiteral("input"), formKinds, formDetails);
    collectTextFields(frame, QStringLiteral("textarea"), formKinds, formDetails);
    collectSelections(frame, formKinds, formDetails);
}
