/*
 * Rewrites a printed PDF in place with qpdf, adding what the print itself lacks: link annotations,
 * an outline built from headings, form fields with their own appearances, and document
 * information. writePdfDocument reads the whole file into memory, has Builder edit the parsed
 * document, and writes the result back to the same path. Builder's constructor records each page's
 * handle and media box corner. build() then runs the passes the settings enable; each pass queues
 * annotations on its page, and all queued annotations are merged into /Annots only after every
 * pass has run. Map positions are page numbers counted from 1, with rectangles measured from the
 * top-left, and rectangle() converts them.
 */
#include "converter/pdfdocumentwriter.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTextCodec>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

// Field flags (PDF 32000-1, 12.7.3.1 and the tables of 12.7.4).
const int readOnlyFlag = 1 << 0;
// The standard counts /Ff bits from 1, so bit 13 (multi-line) is 1 << 12, and the same shift
// applies to the flags below.
const int multiLineFlag = 1 << 12;
const int passwordFlag = 1 << 13;
const int noToggleToOffFlag = 1 << 14;
const int radioFlag = 1 << 15;
const int comboFlag = 1 << 17;

// Annotation flag: printed with the page.
const int printFlag = 1 << 2;

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

Handle text(const QString& value)
{
    // Used for titles, field names, values and outline text, any of which may hold any character.
    return Handle::newUnicodeString(utf8(value));
}

// A name object from any text: qpdf writes the characters a name cannot hold as #xx escapes.
Handle nameOf(const QString& value)
{
    // qpdf's name syntax includes the leading slash, so it is added to the text here.
    return Handle::newName("/" + utf8(value));
}

// Per-page state gathered once by the constructor: the page handle, the media box corner used for
// converting coordinates, and the annotations the passes queue for the page.
struct PageInfo {
    Handle page;
    // Left and top stay 0 when the media box is not a rectangle, and coordinates are then taken
    // from the origin.
    double left = 0;
    double top = 0; // the media box's upper edge in PDF user space
    std::vector<Handle> annotations;
};

// The side file's rectangle (points from the paper's top-left, y down) in PDF user space.
Handle rectangle(const PageInfo& page, const QRectF& r)
{
    // The y axis is flipped by subtracting from the top. With media box 0 0 595 842 and r at (10,
    // 20) sized 100x30, the result is 10 792 110 822.
    return Handle::newArray(Handle::Rectangle(page.left + r.left(), page.top - r.bottom(),
                                              page.left + r.right(), page.top - r.top()));
}

// Holds references to the open document, map and settings; it is made, used for one build() call
// and dropped inside writePdfDocument.
class Builder {
public:
    Builder(QPDF& pdf, const DocumentMap& map, const PdfDocumentSettings& settings)
        : pdf(pdf), map(map), settings(settings)
    {
        // getAllPages lists pages in document order, so pages[n-1] is the page the map numbers n.
        for (QPDFPageObjectHelper& helper : QPDFPageDocumentHelper(pdf).getAllPages()) {
            PageInfo info;
            info.page = helper.getObjectHandle();
            Handle box = helper.getMediaBox();
            if (box.isRectangle()) {
                const Handle::Rectangle r = box.getArrayAsRectangle();
                info.left = r.llx;
                info.top = r.ury;
            }
            pages.push_back(info);
        }
    }

    void build()
    {
        if (settings.links)
            addLinks();
        if (settings.outline)
            addOutline();
        if (settings.fillableForms)
            addFields();
        // Merging waits until every pass has run, so links and fields on one page end up in one
        // /Annots array. Entries already on the page are copied first and kept.
        for (PageInfo& page : pages) {
            if (page.annotations.empty())
                continue;
            Handle annotations = page.page.getKey("/Annots");
            // A fresh array replaces the key, which also covers a page that had no /Annots at all.
            Handle all = Handle::newArray();
            if (annotations.isArray()) {
                for (int i = 0; i < annotations.getArrayNItems(); ++i)
                    all.appendItem(annotations.getArrayItem(i));
            }
            for (const Handle& annotation : page.annotations)
                all.appendItem(annotation);
            page.page.replaceKey("/Annots", all);
        }
        // Information is written whether or not any other pass ran.
        addInformation();
    }

private:
    PageInfo* pageOf(int number)
    {
        // A number outside 1 to pages.size() gives null, and callers then skip that link, heading
        // or field.
        return number >= 1 && number <= int(pages.size()) ? &pages[size_t(number - 1)] : nullptr;
    }

    // A view of the page with the place's top edge at the window's top.
    Handle destination(const PrintedPlace& place)
    {
        PageInfo* page = pageOf(place.first);
        if (!page)
            return Handle::newNull();
        // /XYZ with a null left and zoom keeps the reader's own values. The top is rounded to two
        // decimals: a media top of 842 and a place top of 100 give 742.00.
        return Handle::newArray({page->page, Handle::newName("/XYZ"), Handle::newNull(),
                                 Handle::newReal(page->top - place.second.top(), 2), Handle::newNull()});
    }

    void addLinks()
    {
        for (const DocumentMap::Link& link : map.links) {
            // An empty address marks a link inside the document. If the target's page is out of
            // range, the link adds nothing.
            const bool internal = link.address.isEmpty();
            if (internal && destination(link.target).isNull())
                continue;
            // Annotations share indirect objects only: qpdf's direct objects are not to be shared.
            Handle action;
            if (!internal) {
                action = Handle::newDictionary();
                action.replaceKey("/S", Handle::newName("/URI"));
                // Addresses are kept in their encoded, 7-bit form.
                action.replaceKey("/URI", Handle::newString(link.address.toLatin1().toStdString()));
                // An action used by several places becomes one indirect object they all point to;
                // an action used once stays direct.
                if (link.places.size() > 1)
                    action = pdf.makeIndirectObject(action);
            }
            for (const PrintedPlace& place : link.places) {
                PageInfo* page = pageOf(place.first);
                if (!page)
                    continue;
                Handle annotation = Handle::newDictionary();
                annotation.replaceKey("/Subtype", Handle::newName("/Link"));
                annotation.replaceKey("/Rect", rectangle(*page, place.second));
                annotation.replaceKey("/Border", noBorder());
                annotation.replaceKey("/F", Handle::newInteger(printFlag));
                if (internal)
                    annotation.replaceKey("/Dest", sharedDestination(link.target));
                else
                    annotation.replaceKey("/A", link.places.size() > 1 ? action : action.shallowCopy());
                // Queued on its page; build() later writes it into /Annots.
                page->annotations.push_back(pdf.makeIndirectObject(annotation));
            }
        }
    }

    // Many links lead to the same place: they share one indirect destination.
    Handle sharedDestination(const PrintedPlace& place)
    {
        // Page 3 with top 120.456 gives the key "3 120.46". The key uses the same two-decimal
        // rounding as destination(), so places that differ only below that share one object.
        const QString key = QStringLiteral("%1 %2").arg(place.first).arg(place.second.top(), 0, 'f', 2);
        auto found = destinations.find(key);
        if (found == destinations.end())
            found = destinations.emplace(key, pdf.makeIndirectObject(destination(place))).first;
        return found->second;
    }

    // Links are drawn by the page itself: their annotations have no border of their own. One object
    // serves them all, which keeps a page of many links small and quick to write.
    Handle noBorder()
    {
        // Created on first use, so a document without links gets no border object. [0 0 0] means
        // zero corner radii and zero width.
        if (!border.isInitialized())
            border = pdf.makeIndirectObject(
                Handle::newArray({Handle::newInteger(0), Handle::newInteger(0), Handle::newInteger(0)}));
        return border;
    }

    // A node of the outline under construction. Items are held by shared_ptr, so the raw pointers
    // in addOutline's open stack stay valid while children vectors grow.
    struct OutlineItem {
        int level = 0;
        Handle object;
        std::vector<std::shared_ptr<OutlineItem>> children;
    };

    // Writes the links between an item's children and returns how many items lie below it.
    int link(OutlineItem& item)
    {
        // Works depth-first. A child gets /Count only when it has descendants, and the returned
        // total counts items at every depth. For a root with A (holding A1 and A2) and B, A gets
        // /Count 2 and link(root) returns 4.
        int count = 0;
        const size_t n = item.children.size();
        for (size_t i = 0; i < n; ++i) {
            OutlineItem& child = *item.children[i];
            child.object.replaceKey("/Parent", item.object);
            if (i > 0)
                child.object.replaceKey("/Prev", item.children[i - 1]->object);
            if (i + 1 < n)
                child.object.replaceKey("/Next", item.children[i + 1]->object);
            const int below = link(child);
            if (below > 0)
                child.object.replaceKey("/Count", Handle::newInteger(below));
            count += 1 + below;
        }
        if (n > 0) {
            item.object.replaceKey("/First", item.children.front()->object);
            item.object.replaceKey("/Last", item.children.back()->object);
        }
        return count;
    }

    void addOutline()
    {
        if (map.headings.isEmpty())
            return;
        OutlineItem root;
        // The root dictionary is the /Outlines dictionary itself; its children are the top-level
        // entries.
        root.object = pdf.makeIndirectObject(Handle::parse("<< /Type /Outlines >>"));
        // The open headings from the outermost in: a heading goes under the nearest one of a higher
        // level before it, so skipped levels attach to that one.
        std::vector<OutlineItem*> open {&root};
        for (const DocumentMap::Heading& heading : map.headings) {
            Handle target = destination(heading.place);
            if (target.isNull())
                continue;
            // For levels 1, 3, 2: the 3 goes under the 1. At the 2, the 3 is popped (3 >= 2), so
            // the 2 also goes under the 1. The root, at level 0, is never popped.
            while (open.size() > 1 && open.back()->level >= heading.level)
                open.pop_back();
            auto item = std::make_shared<OutlineItem>();
            item->level = heading.level;
            Handle entry = Handle::newDictionary();
            entry.replaceKey("/Title", text(heading.text));
            entry.replaceKey("/Dest", target);
            item->object = pdf.makeIndirectObject(entry);
            open.back()->children.push_back(item);
            open.push_back(item.get());
        }
        const int count = link(root);
        // When every heading's page is out of range, the root has no children, and the catalog is
        // left unchanged.
        if (count == 0)
            return;
        root.object.replaceKey("/Count", Handle::newInteger(count));
        Handle catalog = pdf.getRoot();
        catalog.replaceKey("/Outlines", root.object);
        // /UseOutlines asks readers to open the document with the bookmarks panel shown.
        catalog.replaceKey("/PageMode", Handle::newName("/UseOutlines"));
    }

    void addInformation()
    {
        Handle trailer = pdf.getTrailer();
        Handle info = trailer.getKey("/Info");
        // A missing /Info, or one that is not a dictionary, is replaced by a new indirect
        // dictionary.
        if (!info.isDictionary()) {
            info = pdf.makeIndirectObject(Handle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        // A title in the settings wins over the one found in the document map.
        const QString title = settings.title.isEmpty() ? map.title : settings.title;
        // An empty value removes its key, so an entry left by the print is dropped rather than
        // kept beside the settings.
        const auto set = [&info](const char* key, const QString& value) {
            if (value.isEmpty())
                info.removeKey(key);
            else
                info.replaceKey(key, text(value));
        };
        set("/Title", title);
        set("/Author", settings.author);
        set("/Subject", settings.subject);
        set("/Keywords", settings.keywords);
        set("/Creator", settings.creator);
        // The quoted parts are literal text in Qt's format, so the result is D: followed by
        // fourteen digits and Z for UTC.
        const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'"));
        info.replaceKey("/CreationDate", Handle::newString(utf8(now)));
        info.replaceKey("/ModDate", Handle::newString(utf8(now)));
        // Readers show the title instead of the file name.
        Handle catalog = pdf.getRoot();
        Handle preferences = catalog.getKey("/ViewerPreferences");
        // A missing preferences dictionary is replaced by a new one; an existing one keeps its
        // other keys.
        if (!preferences.isDictionary())
            preferences = Handle::newDictionary();
        preferences.replaceKey("/DisplayDocTitle", Handle::newBool(true));
        catalog.replaceKey("/ViewerPreferences", preferences);
    }

    // An appearance stream of the given size drawing content.
    Handle appearance(double width, double height, const std::string& content)
    {
        // The content is stored as given. The bounding box starts at the origin, so drawings use
        // the widget's own size, with (0,0) at its lower left.
        Handle stream = Handle::newStream(&pdf, content);
        Handle dict = stream.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Form"));
        dict.replaceKey("/BBox", Handle::newArray(Handle::Rectangle(0, 0, width, height)));
        Handle fonts = Handle::newDictionary();
        // helvetica must already exist; addFields creates it before building any appearance.
        fonts.replaceKey("/Helv", helvetica);
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/Font", fonts);
        dict.replaceKey("/Resources", resources);
        return stream;
    }

    static std::string number(double value)
    {
        // Fixed two-decimal text, so content streams never get exponent notation: 0.35 stays
        // "0.35".
        return QByteArray::number(value, 'f', 2).toStdString();
    }

    // The box every control is printed with: white, with a thin black outline.
    static std::string box(double w, double h)
    {
        // A white fill of the full box, then a 0.7-point black stroke inset by half its width, so
        // the line lies wholly inside. A 100x20 box strokes 0.35 0.35 99.30 19.30.
        return "1 g 0 0 " + number(w) + " " + number(h) + " re f 0 G 0.7 w 0.35 0.35 " + number(w - 0.7) + " "
            + number(h - 0.7) + " re S\n";
    }

    static std::string circle(double cx, double cy, double r, const std::string& paint)
    {
        // Four Bezier arcs; k places the control points of a quarter circle.
        const double k = 0.5523 * r;
        // Starts at the rightmost point and runs counter-clockwise through top, left and bottom.
        // paint ends the path: B fills and strokes it, f only fills it.
        return number(cx + r) + " " + number(cy) + " m " + number(cx + r) + " " + number(cy + k) + " "
            + number(cx + k) + " " + number(cy + r) + " " + number(cx) + " " + number(cy + r) + " c "
            + number(cx - k) + " " + number(cy + r) + " " + number(cx - r) + " " + number(cy + k) + " "
            + number(cx - r) + " " + number(cy) + " c " + number(cx - r) + " " + number(cy - k) + " "
            + number(cx - k) + " " + number(cy - r) + " " + number(cx) + " " + number(cy - r) + " c "
            + number(cx + k) + " " + number(cy - r) + " " + number(cx + r) + " " + number(cy - k) + " "
            + number(cx + r) + " " + number(cy) + " c " + paint + "\n";
    }

    // A string of the standard font's encoding (Windows-1252); what it cannot hold shows as '?'.
    static std::string literal(const QString& value)
    {
        // Looked up once. Without the codec, the text is encoded as Latin-1 instead.
        static QTextCodec* codec = QTextCodec::codecForName("Windows-1252");
        QString clean;
        for (const QChar c : value)
            clean += c.unicode() < 0x20 ? QChar(QLatin1Char(' ')) : c;
        const QByteArray bytes = codec ? codec->fromUnicode(clean) : clean.toLatin1();
        std::string out = "(";
        for (const char c : bytes) {
            // Parentheses and backslashes are escaped so the string stays balanced: a(b) becomes
            // (a\(b\)).
            if (c == '(' || c == ')' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + ")";
    }

    // The value in the field's own appearance, marked as the variable text a reader replaces when the
    // field is edited; lines of a multi-line value one below the other, clipped to the box.
    static std::string valueText(double w, double h, double size, const QString& value, bool multiLine)
    {
        // A size that is zero or NaN becomes 60% of the height, capped at 12; a box 15 points high
        // gets 9.
        if (!(size > 0))
            size = qMin(12.0, h * 0.6);
        // The size is capped at the height less 2 points, but the cap never drops below 4; a box 5
        // points high therefore allows 4.
        size = qMin(size, qMax(4.0, h - 2.0));
        const double padding = 2.0;
        // The clip rectangle 1 1 w-2 h-2 keeps text inside the outline. TL sets the line spacing
        // that T* uses to 1.15 times the size.
        std::string out = "/Tx BMC\nq 1 1 " + number(w - 2) + " " + number(h - 2) + " re W n\nBT /Helv " + number(size)
            + " Tf 0 g " + number(size * 1.15) + " TL\n";
        if (multiLine) {
            // The first baseline sits one padding from the left and about 0.9 of the font size
            // below the top padding.
            out += number(padding) + " " + number(h - padding - size * 0.9) + " Td\n";
            // CR LF is turned into LF before splitting, so each line break yields exactly one
            // line.
            const QStringList lines = QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i)
                out += (i > 0 ? "T* " : "") + literal(lines.at(i)) + " Tj\n";
        } else {
            // Centred vertically: for h 20 and size 10, the baseline is at (20 - 7) / 2 = 6.5.
            out += number(padding) + " " + number((h - size * 0.7) / 2) + " Td " + literal(value) + " Tj\n";
        }
        return out + "ET Q\nEMC\n";
    }

    // Returns a direct dictionary; callers add the field keys and then make it indirect.
    Handle widget(PageInfo& page, const QRectF& r)
    {
        Handle w = Handle::newDictionary();
        w.replaceKey("/Type", Handle::newName("/Annot"));
        w.replaceKey("/Subtype", Handle::newName("/Widget"));
        w.replaceKey("/Rect", rectangle(page, r));
        w.replaceKey("/P", page.page);
        w.replaceKey("/F", Handle::newInteger(printFlag));
        return w;
    }

    void addFields()
    {
        // Without fields, no font object and no /AcroForm are made.
        if (map.fields.isEmpty())
            return;
        helvetica = pdf.makeIndirectObject(Handle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        Handle fields = Handle::newArray();
        // Keyed by the field name's UTF-8, so all radio buttons sharing a name join one group.
        std::map<std::string, Handle> radioGroups;
        for (const DocumentMap::Field& field : map.fields) {
            PageInfo* page = pageOf(field.place.first);
            if (!page)
                continue;
            Handle object = widget(*page, field.place.second);
            object.replaceKey("/T", text(field.name));
            Handle indirect;
            switch (field.kind) {
            case DocumentMap::Field::Text:
            case DocumentMap::Field::MultiLine:
            case DocumentMap::Field::Choice:
            case DocumentMap::Field::ListBox:
                indirect = textField(field, object);
                fields.appendItem(indirect);
                break;
            case DocumentMap::Field::CheckBox:
                indirect = checkBox(field, object);
                fields.appendItem(indirect);
                break;
            case DocumentMap::Field::Radio:
                // The group is the field; the buttons are its widgets.
                indirect = radioButton(field, object, radioGroups, fields);
                break;
            }
            // Every widget goes on its page, radio buttons included; the form's field list holds
            // text fields, checkboxes and radio groups.
            page->annotations.push_back(indirect);
        }
        addForm(fields);
    }

    static int readOnlyFlags(const DocumentMap::Field& field) { return field.readOnly ? readOnlyFlag : 0; }

    // A text field or a choice (drop-down or list), with its value drawn in its appearance.
    Handle textField(const DocumentMap::Field& field, Handle& object)
    {
        const double w = field.place.second.width();
        const double h = field.place.second.height();
        // Drop-downs and list boxes are both /Ch, but only the drop-down gets the combo flag.
        const bool choice = field.kind == DocumentMap::Field::Choice || field.kind == DocumentMap::Field::ListBox;
        int fieldFlags = readOnlyFlags(field);
        if (field.kind == DocumentMap::Field::MultiLine)
            fieldFlags |= multiLineFlag;
        if (field.password)
            fieldFlags |= passwordFlag;
        if (field.kind == DocumentMap::Field::Choice)
            fieldFlags |= comboFlag;
        object.replaceKey("/FT", Handle::newName(choice ? "/Ch" : "/Tx"));
        object.replaceKey("/Ff", Handle::newInteger(fieldFlags));
        // A size of 0 in /DA means auto size to readers, and valueText then picks a size from the
        // height.
        const double size = field.fontSize > 0 ? field.fontSize : 0;
        object.replaceKey("/DA", Handle::newString("/Helv " + number(size) + " Tf 0 g"));
        if (choice) {
            Handle options = Handle::newArray();
            for (const QString& option : field.options)
                options.appendItem(text(option));
            object.replaceKey("/Opt", options);
        }
        // A password typed into the page stays out of the file.
        if (!field.password)
            object.replaceKey("/V", text(field.value));
        // The appearance of a password field is drawn empty, so neither the value nor its length
        // reaches the file.
        const QString shown = field.password ? QString() : field.value;
        Handle normal = pdf.makeIndirectObject(appearance(
            w, h, box(w, h) + valueText(w, h, size, shown, field.kind == DocumentMap::Field::MultiLine)));
        object.replaceKey("/AP", Handle::newDictionary({{"/N", normal}}));
        return pdf.makeIndirectObject(object);
    }

    Handle checkBox(const DocumentMap::Field& field, Handle& object)
    {
        const double w = field.place.second.width();
        const double h = field.place.second.height();
        object.replaceKey("/FT", Handle::newName("/Btn"));
        object.replaceKey("/Ff", Handle::newInteger(readOnlyFlags(field)));
        // The on state is named /Yes. /V and /AS both take it or /Off, which selects the matching
        // appearance in /N.
        const std::string on = "/Yes";
        // The printed style's X, from corner to corner inside the outline.
        const double i = qMax(1.5, qMin(w, h) * 0.15);
        const std::string cross = number(i) + " " + number(i) + " m " + number(w - i) + " " + number(h - i)
            + " l " + number(i) + " " + number(h - i) + " m " + number(w - i) + " " + number(i) + " l S\n";
        Handle states = Handle::newDictionary();
        states.replaceKey(on, pdf.makeIndirectObject(appearance(w, h, box(w, h) + "0 G 0.7 w " + cross)));
        states.replaceKey("/Off", pdf.makeIndirectObject(appearance(w, h, box(w, h))));
        object.replaceKey("/AP", Handle::newDictionary({{"/N", states}}));
        object.replaceKey("/V", Handle::newName(field.checked ? on : "/Off"));
        object.replaceKey("/AS", Handle::newName(field.checked ? on : "/Off"));
        object.replaceKey("/MK", Handle::parse("<< /CA (8) >>"));
        return pdf.makeIndirectObject(object);
    }

    // One button of the radio group named by the field, the group made (and listed in fields) with
    // its first button; the group holds the value of the checked one.
    Handle radioButton(const DocumentMap::Field& field, Handle& object, std::map<std::string, Handle>& groups,
                       Handle& fields)
    {
        const double w = field.place.second.width();
        const double h = field.place.second.height();
        const int flags = readOnlyFlags(field);
        const std::string key = utf8(field.name);
        auto group = groups.find(key);
        // The first button of a name makes the group, starting Off with empty /Kids, and lists it
        // in the form's fields. Later buttons find the group in groups.
        if (group == groups.end()) {
            Handle parent = Handle::newDictionary();
            parent.replaceKey("/FT", Handle::newName("/Btn"));
            parent.replaceKey("/T", text(field.name));
            // NoToggleToOff keeps a chosen button selected when it is clicked again.
            parent.replaceKey("/Ff", Handle::newInteger(flags | radioFlag | noToggleToOffFlag));
            parent.replaceKey("/V", Handle::newName("/Off"));
            parent.replaceKey("/Kids", Handle::newArray());
            group = groups.emplace(key, pdf.makeIndirectObject(parent)).first;
            fields.appendItem(group->second);
        }
        Handle parent = group->second;
        // The name moves to the group; the widget itself carries none and takes the parent's.
        object.removeKey("/T");
        object.replaceKey("/Parent", parent);
        // The button's value, as a name, is its on state, so /AS and the group's /V compare the
        // same escaped name.
        const std::string exportName = nameOf(field.value).getName();
        // The ring's radius is half the smaller side less half the 0.7 stroke, and the dot's is
        // 45% of that half. A 12x12 button gives 5.65 and 2.70.
        const double r = qMin(w, h) / 2;
        const std::string ring = "1 g 0 G 0.7 w " + circle(w / 2, h / 2, r - 0.35, "B");
        const std::string dot = "0 g " + circle(w / 2, h / 2, r * 0.45, "f");
        Handle states = Handle::newDictionary();
        states.replaceKey(exportName, pdf.makeIndirectObject(appearance(w, h, ring + dot)));
        states.replaceKey("/Off", pdf.makeIndirectObject(appearance(w, h, ring)));
        object.replaceKey("/AP", Handle::newDictionary({{"/N", states}}));
        object.replaceKey("/AS", Handle::newName(field.checked ? exportName : "/Off"));
        // A later checked button in the same group overwrites /V, so the last checked one wins.
        if (field.checked)
            parent.replaceKey("/V", Handle::newName(exportName));
        // Any read-only button makes the whole group read-only; later buttons that are not
        // read-only do not clear it.
        if (field.readOnly)
            parent.replaceKey("/Ff", Handle::newInteger(readOnlyFlag | radioFlag | noToggleToOffFlag));
        Handle indirect = pdf.makeIndirectObject(object);
        Handle old = parent.getKey("/Kids");
        Handle kids = Handle::newArray();
        for (int k = 0; old.isArray() && k < old.getArrayNItems(); ++k)
            kids.appendItem(old.getArrayItem(k));
        kids.appendItem(indirect);
        parent.replaceKey("/Kids", kids);
        return indirect;
    }

    // The document's form: its fields and the font their values are drawn in.
    void addForm(const Handle& fields)
    {
        Handle resources = Handle::newDictionary();
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/Helv", helvetica);
        resources.replaceKey("/Font", fonts);
        Handle form = Handle::newDictionary();
        form.replaceKey("/Fields", fields);
        form.replaceKey("/DR", resources);
        // The default appearance uses the form's Helvetica at size 0, which means auto size.
        form.replaceKey("/DA", Handle::newString("/Helv 0 Tf 0 g"));
        // Every field carries its appearance, so readers need not build one.
        form.replaceKey("/NeedAppearances", Handle::newBool(false));
        // Setting /AcroForm replaces any form the print may already have had.
        pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(form));
    }

    QPDF& pdf;
    const DocumentMap& map;
    const PdfDocumentSettings& settings;
    std::vector<PageInfo> pages;
    // Set by addFields before any appearance is built; it stays uninitialised in documents without
    // fields.
    Handle helvetica;
    Handle border;
    // Keyed by page and two-decimal top, as built in sharedDestination.
    std::map<QString, Handle> destinations;
};

}

bool writePdfDocument(const QString& path, const DocumentMap& map, const PdfDocumentSettings& settings,
                      QString* why)
{
    // The printed file is read whole into memory, because the writer then overwrites the same
    // path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("Could not read the printed PDF");
        return false;
    }
    const QByteArray printed = file.readAll();
    file.close();
    // qpdf keeps the name it is given for as long as it works on the file: it must outlive the writer.
    const QByteArray name = path.toLocal8Bit();
    try {
        QPDF pdf;
        // qpdf's warnings are not printed; only exceptions fail the call.
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(name.constData(), printed.constData(), size_t(printed.size()));
        // The temporary Builder lives only for build(), during which it holds references into map
        // and settings.
        Builder(pdf, map, settings).build();

        // The printed streams are copied as they are; only our own new ones are compressed.
        QPDFWriter writer(pdf, name.constData());
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        // Any object streams keep the layout the print gave them.
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.write();
    } catch (const std::exception& e) {
        *why = QStringLiteral("Could not complete the PDF: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}
