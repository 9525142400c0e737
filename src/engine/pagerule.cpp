/*
 * Turns the page's own @page rules into print settings. apply() runs one script that walks every
 * readable style sheet, descends into @media rules whose media text is empty or mentions print or
 * all, and returns the size and margin values it found, a later rule overwriting an earlier one.
 * applySize() parses the size words through namedSize() and millimetres(), while each margin goes
 * through millimetres() alone. A value that cannot be read leaves its setting as it was, so the
 * result layers over what settings already held.
 */
#include "engine/pagerule.h"

#include "engine/enginescript.h"

#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QVariantMap>

namespace PageRule {

namespace {

// Reads every @page rule the page's style sheets hold (inside @media print and @media all too);
// style sheets of another origin cannot be read and are passed over.
const char* readRules = R"JS(
(function () {
    var found = {};
    function take(style) {
        var names = ['size', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left'];
        for (var i = 0; i < names.length; ++i) {
            var value = style.getPropertyValue(names[i]);
            if (value) found[names[i]] = value;
        }
    }
    function visit(rules) {
        for (var i = 0; i < rules.length; ++i) {
            var rule = rules[i];
            if (rule.type === 6) {
                var selector = (rule.selectorText || '').replace('@page', '').trim();
                if (selector === '') take(rule.style);
            } else if (rule.type === 4) {
                var media = (rule.media && rule.media.mediaText || '').toLowerCase();
                if (media === '' || media.indexOf('print') >= 0 || media.indexOf('all') >= 0)
                    visit(rule.cssRules);
            }
        }
    }
    for (var s = 0; s < document.styleSheets.length; ++s) {
        try { visit(document.styleSheets[s].cssRules || []); } catch (e) {}
    }
    return found;
})()
)JS";

// A CSS length in millimetres; false for "auto", percentages and anything else without a length.
bool millimetres(const QString& text, double* result)
{
    // Only unsigned numbers match, so a negative length, a percentage, "auto" or a value of two
    // tokens fails; the text is lowered first, so units match in any case.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)(mm|cm|in|pt|pc|px|q)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text.toLower());
    if (!match.hasMatch())
        return false;
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    // Worked values: "2cm" gives 20 mm, "12pt" gives 12 × 25.4 / 72 ≈ 4.23 mm, a bare "96" gives
    // 25.4 mm and "8q" gives 2 mm.
    double factor = 25.4 / 96.0; // a bare number: CSS pixels (0 is the usual one)
    if (unit == QLatin1String("mm")) factor = 1.0;
    else if (unit == QLatin1String("cm")) factor = 10.0;
    else if (unit == QLatin1String("in")) factor = 25.4;
    else if (unit == QLatin1String("pt")) factor = 25.4 / 72.0;
    else if (unit == QLatin1String("pc")) factor = 25.4 / 6.0;
    else if (unit == QLatin1String("q")) factor = 0.25;
    *result = number * factor;
    return true;
}

// The page sizes CSS names, as Qt's sizes (CSS "ledger" is Qt's portrait Tabloid).
bool namedSize(const QString& name, int* id)
{
    // Matching is exact against lowered words; applySize lowers the value before calling, so "A4"
    // finds A4.
    static const QList<QPair<QString, int>> names {
        {QStringLiteral("a5"), QPageSize::A5},         {QStringLiteral("a4"), QPageSize::A4},
        {QStringLiteral("a3"), QPageSize::A3},         {QStringLiteral("b5"), QPageSize::B5},
        {QStringLiteral("b4"), QPageSize::B4},         {QStringLiteral("jis-b5"), QPageSize::JisB5},
        {QStringLiteral("jis-b4"), QPageSize::JisB4},  {QStringLiteral("letter"), QPageSize::Letter},
        {QStringLiteral("legal"), QPageSize::Legal},   {QStringLiteral("ledger"), QPageSize::Tabloid},
    };
    for (const auto& entry : names) {
        if (entry.first == name) {
            *id = entry.second;
            return true;
        }
    }
    return false;
}

bool applySize(const QString& value, PdfSettings* settings)
{
    QList<double> lengths;
    int named = -1;
    int orientation = -1;
    // Each word is classified on its own, so order does not matter: "landscape a4" and "a4
    // landscape" give the same result. A zero length falls through to the last branch and rejects
    // the whole value.
    for (const QString& word : value.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        double length = 0;
        int id = 0;
        if (word == QLatin1String("portrait"))
            orientation = QPrinter::Portrait;
        else if (word == QLatin1String("landscape"))
            orientation = QPrinter::Landscape;
        else if (namedSize(word, &id))
            named = id;
        else if (millimetres(word, &length) && length > 0)
            lengths << length;
        else
            return false; // "auto" or something we do not know: the paper stays as it was.
    }
    // Lengths outrank a name: "a4 100mm 50mm" gives 100 × 50 mm. One length makes a square page
    // ("100mm" gives 100 × 100 mm); a third length is ignored.
    if (!lengths.isEmpty()) {
        // Given lengths are the page as it stands; an orientation does not turn them.
        const double width = lengths.first();
        const double height = lengths.size() > 1 ? lengths.at(1) : width;
        settings->paper.width = UnitValue {width, QPrinter::Millimeter};
        settings->paper.height = UnitValue {height, QPrinter::Millimeter};
        settings->orientation = QPrinter::Portrait;
        return true;
    }
    if (named < 0 && orientation < 0)
        return false;
    // A name selects a standard size and clears any custom width and height that earlier settings
    // may hold.
    if (named >= 0) {
        settings->paper.pageSize = named;
        settings->paper.width = UnitValue();
        settings->paper.height = UnitValue();
    }
    // An orientation alone, as in "landscape", keeps the current paper size and changes only the
    // orientation.
    if (orientation >= 0)
        settings->orientation = orientation;
    return true;
}

}

bool apply(QWebFrame* frame, PdfSettings* settings)
{
    // The script answers with an object mapping property names to values; an answer that is not an
    // object becomes an empty map, so nothing is applied and false is returned.
    const QVariantMap found = EngineScript::evaluate(frame, QString::fromUtf8(readRules)).toMap();
    bool applied = false;
    if (found.contains(QStringLiteral("size")))
        applied = applySize(found.value(QStringLiteral("size")).toString(), settings) || applied;
    UnitValue* sides[] = {&settings->margins.top, &settings->margins.right, &settings->margins.bottom,
                          &settings->margins.left};
    const char* names[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    // A missing margin yields an empty string, which millimetres rejects, so that side keeps its
    // earlier value; a margin of "0" is accepted and sets the side to zero.
    for (int i = 0; i < 4; ++i) {
        double value = 0;
        if (millimetres(found.value(QLatin1String(names[i])).toString(), &value)) {
            *sides[i] = UnitValue {value, QPrinter::Millimeter};
            applied = true;
        }
    }
    return applied;
}

}
