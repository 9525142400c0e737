#include "inspection/documentmap.h"

#include "engine/enginescript.h"
#include "engine/webextensions.h"
#include "inspection/formfieldcollector.h"
#include "inspection/headingcollector.h"
#include "inspection/linkcollector.h"

#include <QHash>
#include <QWebElement>
#include <QWebFrame>
#include <QSet>
#include <QUrl>
#include <QVariant>
#include <QWebElement>
#include <QWebElementCollection>
#include <QWebFrame>

namespace {

const char* const fillableMark = "data-platen-fillable";

// Links the engine rewrote to anchors carry this prefix; they repeat a link that is listed anyway.
const QString anchorPrefix = QStringLiteral("__WKANCHOR_");

QString cssString(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\a "));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Where a fragment leads, as a browser finds it: the element with that id, else an `a` with that
// name; an empty fragment and "top" without such an element lead to the top of the document.
PrintedPlace targetPlace(QWebFrame* frame, QPrinter* printer, const QString& fragment)
{
    QWebElement target;
    if (!fragment.isEmpty()) {
        target = frame->findFirstElement(QStringLiteral("[id=%1]").arg(cssString(fragment)));
        if (target.isNull())
            target = frame->findFirstElement(QStringLiteral("a[name=%1]").arg(cssString(fragment)));
    }
    if (target.isNull()) {
        if (fragment.isEmpty() || fragment.compare(QLatin1String("top"), Qt::CaseInsensitive) == 0)
            return WebExtensions::GetHyperlinkLocation(frame, printer, frame->documentElement());
        return PrintedPlace(0, QRectF());
    }
    return WebExtensions::GetHyperlinkLocation(frame, printer, target);
}

struct LinkPass {
    QWebFrame* frame;
    QPrinter* printer;
    QUrl document;
    // Many links lead to the same few places.
    QHash<QString, PrintedPlace> targets;

    PrintedPlace target(const QString& fragment)
    {
        auto found = targets.constFind(fragment);
        if (found == targets.constEnd())
            found = targets.insert(fragment, targetPlace(frame, printer, fragment));
        return found.value();
    }

    void add(DocumentMap& map, const ElementText& link, QVector<PrintedPlace> places)
    {
        if (link.text.startsWith(anchorPrefix))
            return;
        const QUrl address = frame->baseUrl().resolved(QUrl(link.text.trimmed(), QUrl::TolerantMode));
        if (!address.isValid() || address.isEmpty())
            return;
        // A script is no place to go, and readers would not run it anyway.
        if (address.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0)
            return;

        DocumentMap::Link entry;
        if (address.hasFragment() && address.adjusted(QUrl::RemoveFragment) == document) {
            entry.target = target(address.fragment(QUrl::FullyDecoded));
            if (entry.target.first <= 0)
                return;
        } else {
            entry.address = address.toString(QUrl::FullyEncoded);
        }
        entry.places = std::move(places);
        if (entry.places.isEmpty()) {
            const PrintedPlace whole = WebExtensions::GetHyperlinkLocation(frame, printer, link.element);
            if (whole.first <= 0 || whole.second.isEmpty())
                return;
            entry.places.append(whole);
        }
        map.links.append(entry);
    }
};

void collectLinkAnnotations(DocumentMap& map, QWebFrame* frame, QPrinter* printer)
{
    ElementTexts internalLinks;
    ElementTexts externalLinks;
    collectLinks(frame, true, true, internalLinks, externalLinks);
    LinkPass pass {frame, printer, frame->url().adjusted(QUrl::RemoveFragment), {}};

    // The lines of every link in one pass; the collector's lists follow the document's order, so each
    // entry is found by walking the document's links once.
    const QWebElementCollection anchors = frame->findAllElements(QStringLiteral("a"));
    const QVector<QVector<PrintedPlace>> lines = WebExtensions::GetHyperlinkLocations(frame, printer, QStringLiteral("a"));
    const bool matched = lines.size() == anchors.count();
    for (const ElementTexts* list : {&internalLinks, &externalLinks}) {
        int k = 0;
        for (const ElementText& link : *list) {
            while (matched && k < anchors.count() && anchors.at(k) != link.element)
                ++k;
            if (matched && k < anchors.count())
                pass.add(map, link, lines.at(k));
            else
                pass.add(map, link, WebExtensions::GetHyperlinkLocations(frame, printer, link.element));
        }
    }
}

// The heading collector lists headings level by level, each level in document order; walking the
// document's headings once puts them back in document order.
void collectOutline(DocumentMap& map, QWebFrame* frame, QPrinter* printer)
{
    ElementTexts headingTexts;
    ElementTexts headingDetails;
    collectHeadings(frame, headingTexts, headingDetails);
    QVector<ElementTexts> byLevel(7);
    for (const ElementText& heading : headingTexts) {
        const int level = heading.element.tagName().mid(1).toInt();
        if (level >= 1 && level <= 6)
            byLevel[level].append(heading);
    }
    QVector<int> next(7, 0);
    const QWebElementCollection all = frame->findAllElements(QStringLiteral("h1, h2, h3, h4, h5, h6"));
    for (const QWebElement& element : all) {
        const int level = element.tagName().mid(1).toInt();
        if (level < 1 || level > 6 || next[level] >= byLevel[level].size()
            || byLevel[level].at(next[level]).element != element)
            continue;
        const ElementText& heading = byLevel[level].at(next[level]++);
        DocumentMap::Heading entry;
        entry.level = level;
        entry.text = heading.text.simplified();
        entry.place = WebExtensions::GetHyperlinkLocation(frame, printer, heading.element);
        if (entry.place.first > 0 && !entry.text.isEmpty())
            map.headings.append(entry);
    }
}

// Which controls become fields; the same test marks them for the print and reads them afterwards.
const char* const fieldKindScript =
    "function platenFieldKind(e) {"
    " var t = e.tagName.toLowerCase();"
    " if (t == 'textarea') return 'multiline';"
    " if (t == 'select') return (e.multiple || e.size > 1) ? 'listbox' : 'choice';"
    " if (t != 'input') return '';"
    " var y = (e.type || 'text').toLowerCase();"
    " if (y == 'checkbox') return 'checkbox';"
    " if (y == 'radio') return 'radio';"
    " if (['text', 'email', 'number', 'password', 'search', 'tel', 'url'].indexOf(y) >= 0) return 'text';"
    " return ''; }";

// What the page's script knows of a form control: its kind, name, value, state and font size.
QVariantMap controlState(const QWebElement& control)
{
    return EngineScript::evaluate(control, QStringLiteral(
        "(function (e) { %1; var o = [];"
        " if (e.tagName.toLowerCase() == 'select') for (var i = 0; i < e.options.length; ++i) o.push(e.options[i].text);"
        " return { kind: platenFieldKind(e), type: (e.type || '').toLowerCase(), name: e.name || e.id || '',"
        "  value: e.value === undefined ? '' : String(e.value), checked: !!e.checked,"
        "  readOnly: !!e.readOnly || !!e.disabled, options: o, selected: e.selectedIndex === undefined ? -1 : e.selectedIndex,"
        "  font: parseFloat(window.getComputedStyle(e).fontSize) || 0 }; })(this)")
        .arg(QLatin1String(fieldKindScript))).toMap();
}

// The field kind of the script's word for it; false for a control that makes no field.
bool fieldKind(const QString& word, DocumentMap::Field::Kind* kind)
{
    static const QHash<QString, DocumentMap::Field::Kind> kinds {
        {QStringLiteral("text"), DocumentMap::Field::Text},
        {QStringLiteral("multiline"), DocumentMap::Field::MultiLine},
        {QStringLiteral("checkbox"), DocumentMap::Field::CheckBox},
        {QStringLiteral("radio"), DocumentMap::Field::Radio},
        {QStringLiteral("choice"), DocumentMap::Field::Choice},
        {QStringLiteral("listbox"), DocumentMap::Field::ListBox},
    };
    const auto found = kinds.constFind(word);
    if (found == kinds.constEnd())
        return false;
    *kind = found.value();
    return true;
}

// Gives each field the name it keeps in the document: the buttons of a radio group share theirs, every
// other field has one of its own.
class FieldNames {
public:
    void assign(DocumentMap::Field& field, QString name)
    {
        // A '.' would split the name into a hierarchy of fields.
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        if (name.isEmpty())
            name = QStringLiteral("field");
        if (field.kind == DocumentMap::Field::Radio) {
            // The buttons of a group share the name; each needs an export value of its own.
            QString exportValue = field.value.isEmpty() ? QStringLiteral("on") : field.value;
            const int seen = radioExports.value(name + QLatin1Char('\n') + exportValue)
                + 1;
            radioExports.insert(name + QLatin1Char('\n') + exportValue, seen);
            if (seen > 1)
                exportValue += QLatin1Char('_') + QString::number(seen);
            field.value = exportValue;
        } else {
            // Controls sharing a name would become one field holding one value; each keeps its own.
            QString unique = name;
            for (int n = 2; names.contains(unique); ++n)
                unique = name + QLatin1Char('_') + QString::number(n);
            name = unique;
        }
        names.insert(name);
        field.name = name;
    }

private:
    QSet<QString> names;
    QHash<QString, int> radioExports;
};

void collectFields(DocumentMap& map, QWebFrame* frame, QPrinter* printer)
{
    ElementTexts formKinds;
    ElementTexts formDetails;
    collectFormFields(frame, formKinds, formDetails);

    FieldNames names;
    QWebElement previous;
    for (const ElementText& control : formKinds) {
        // A select is listed once per option.
        if (control.element == previous)
            continue;
        previous = control.element;
        if (!control.element.hasAttribute(QLatin1String(fillableMark)))
            continue;
        const QVariantMap state = controlState(control.element);
        DocumentMap::Field field;
        if (!fieldKind(state.value(QStringLiteral("kind")).toString(), &field.kind))
            continue;
        field.place = WebExtensions::GetHyperlinkLocation(frame, printer, control.element);
        if (field.place.first <= 0 || field.place.second.isEmpty())
            continue;

        field.readOnly = state.value(QStringLiteral("readOnly")).toBool();
        field.checked = state.value(QStringLiteral("checked")).toBool();
        field.password = state.value(QStringLiteral("type")).toString() == QLatin1String("password");
        field.value = state.value(QStringLiteral("value")).toString();
        if (field.kind == DocumentMap::Field::Choice || field.kind == DocumentMap::Field::ListBox) {
            field.options = state.value(QStringLiteral("options")).toStringList();
            const int selected = state.value(QStringLiteral("selected")).toInt();
            field.value = selected >= 0 && selected < field.options.size() ? field.options.at(selected) : QString();
        }
        names.assign(field, state.value(QStringLiteral("name")).toString());
        const QRect geometry = control.element.geometry();
        const double pointsPerPixel = geometry.width() > 0 ? field.place.second.width() / geometry.width() : 0.75;
        field.fontSize = state.value(QStringLiteral("font")).toDouble() * pointsPerPixel;
        map.fields.append(field);
    }
}

}

DocumentMap collectDocumentMap(QWebFrame* mainFrame, QPrinter* printer, const DocumentMapSwitches& switches)
{
    DocumentMap map;
    if (!mainFrame)
        return map;
    map.title = mainFrame->title();
    map.url = mainFrame->url().toString();
    WebExtensions::SetPrintContext(mainFrame, printer);
    if (switches.links)
        collectLinkAnnotations(map, mainFrame, printer);
    if (switches.headings)
        collectOutline(map, mainFrame, printer);
    if (switches.fields)
        collectFields(map, mainFrame, printer);
    return map;
}

int markFillableControls(QWebFrame* mainFrame)
{
    if (!mainFrame)
        return 0;
    return EngineScript::evaluate(mainFrame, QStringLiteral(
        "(function () { %1; var n = 0, l = document.querySelectorAll('input, textarea, select');"
        " for (var i = 0; i < l.length; ++i) if (platenFieldKind(l[i])) { l[i].setAttribute('%2', ''); ++n; }"
        " if (n) { var s = document.createElement('style'); s.setAttribute('%2-style', '');"
        "  s.textContent = '[%2] { visibility: hidden !important; }';"
        "  (document.head || document.documentElement).appendChild(s); }"
        " return n; })()").arg(QLatin1String(fieldKindScript), QLatin1String(fillableMark))).toInt();
}

void showFillableControls(QWebFrame* mainFrame)
{
    if (!mainFrame)
        return;
    // Only the print hides them: where they were printed is read afterwards, and a hidden element
    // counts as not printed.
    for (QWebElement style : mainFrame->findAllElements(QStringLiteral("style[%1-style]").arg(QLatin1String(fillableMark))))
        style.removeFromDocument();
}
