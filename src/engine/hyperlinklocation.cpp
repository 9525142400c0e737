#include "engine/webextensions.h"

#include "engine/enginescript.h"
#include "engine/frameprintstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

namespace {

// An element without any box (display: none, or inside such) has a null geometry; so does an empty
// box at the document's origin, which the engine can only tell apart by its client rectangles.
bool rendered(const QWebElement& element, const QRect& geometry)
{
    if (!geometry.isNull())
        return true;
    const bool boxed = EngineScript::evaluate(element, QStringLiteral("this.getClientRects().length > 0")).toBool();
    return boxed;
}

// Where the element's document lies in the coordinates of frame, through the child frames that hold it.
bool offsetIn(const QWebFrame* frame, const QWebElement& element, QPointF* offset)
{
    QPointF sum;
    const QWebFrame* holder = element.webFrame();
    while (holder && holder != frame) {
        sum += holder->geometry().topLeft() - holder->scrollPosition();
        holder = holder->parentFrame();
    }
    if (holder != frame)
        return false;
    *offset = sum;
    return true;
}

// The element's geometry in the coordinates of frame, through the child frames that hold it.
bool geometryIn(const QWebFrame* frame, const QWebElement& element, QRectF* rect)
{
    const QRect geometry = element.geometry();
    QPointF offset;
    if (!rendered(element, geometry) || !offsetIn(frame, element, &offset))
        return false;
    *rect = QRectF(geometry).translated(offset);
    return true;
}

// The layout of the frame's last print with printer (or its print context), with the page put back
// to the viewport that print used; null when the frame was not printed.
const PrintLayout* printedLayout(QWebFrame* frame, QPrinter* printer, const QWebElement& element)
{
    const FramePrintState* state = FramePrintState::find(frame);
    if (!state || element.isNull() || !element.webFrame())
        return nullptr;
    const PrintLayout* layout = state->layoutFor(printer ? printer : state->context);
    if (!layout)
        return nullptr;
    // Places are measured against the layout the print used; put it back if the page moved on.
    QWebPage* page = frame->page();
    if (frame == page->mainFrame() && layout->viewport.isValid() && page->viewportSize() != layout->viewport)
        page->setViewportSize(layout->viewport);
    return layout;
}

// The script part that lists the non-empty box fragments of element e (a line each for an inline
// element) in its document's coordinates, as a flat array of left, top, width, height.
const char* const fragmentScript =
    "function platenFragments(e) { var r = e.getClientRects(), o = [];"
    " for (var i = 0; i < r.length; ++i) if (r[i].width > 0 && r[i].height > 0)"
    "  o.push(r[i].left + window.pageXOffset, r[i].top + window.pageYOffset, r[i].width, r[i].height);"
    " return o; }";

QVector<QRectF> toRects(const QVariantList& flat)
{
    QVector<QRectF> rects;
    rects.reserve(flat.size() / 4);
    for (int i = 0; i + 3 < flat.size(); i += 4)
        rects.append(QRectF(flat.at(i).toDouble(), flat.at(i + 1).toDouble(), flat.at(i + 2).toDouble(),
                            flat.at(i + 3).toDouble()));
    return rects;
}

QVector<QRectF> fragments(const QWebElement& element)
{
    return toRects(EngineScript::evaluate(element, QStringLiteral("(function (e) { %1; return platenFragments(e); })(this)")
                                                       .arg(QLatin1String(fragmentScript))).toList());
}

QVector<QPair<int, QRectF>> placesOf(const PrintLayout* layout, const QVector<QRectF>& rects, const QPointF& offset)
{
    QVector<QPair<int, QRectF>> places;
    for (const QRectF& fragment : rects) {
        const QPair<int, QRectF> place = layout->locate(fragment.translated(offset));
        if (place.first > 0 && !place.second.isEmpty())
            places.append(place);
    }
    return places;
}

} // namespace

namespace WebExtensions {

QPair<int, QRectF> GetHyperlinkLocation(QWebFrame* frame, QPrinter* printer, const QWebElement& element)
{
    const QPair<int, QRectF> none(0, QRectF());
    const PrintLayout* layout = printedLayout(frame, printer, element);
    QRectF rect;
    if (!layout || !geometryIn(frame, element, &rect))
        return none;
    return layout->locate(rect);
}

QVector<QPair<int, QRectF>> GetHyperlinkLocations(QWebFrame* frame, QPrinter* printer, const QWebElement& element)
{
    QVector<QPair<int, QRectF>> places;
    const PrintLayout* layout = printedLayout(frame, printer, element);
    QPointF offset;
    if (!layout || !offsetIn(frame, element, &offset))
        return places;
    return placesOf(layout, fragments(element), offset);
}

QVector<QVector<QPair<int, QRectF>>> GetHyperlinkLocations(QWebFrame* frame, QPrinter* printer, const QString& selector)
{
    QVector<QVector<QPair<int, QRectF>>> all;
    if (!frame)
        return all;
    const PrintLayout* layout = printedLayout(frame, printer, frame->documentElement());
    if (!layout)
        return all;
    // One script call for every element: a call per element costs more than the rest of the work.
    const QVariantList lists = EngineScript::evaluate(frame, QStringLiteral(
        "(function (s) { %1; var l = document.querySelectorAll(s), o = [];"
        " for (var i = 0; i < l.length; ++i) o.push(platenFragments(l[i])); return o; })(%2)")
        .arg(QLatin1String(fragmentScript), QString::fromUtf8(QJsonDocument(QJsonArray {selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))).toList();
    all.reserve(lists.size());
    for (const QVariant& list : lists)
        all.append(placesOf(layout, toRects(list.toList()), QPointF()));
    return all;
}

} // namespace WebExtensions
