#include "engine/webextensions.h"

#include "engine/enginescript.h"
#include "engine/frameprintstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <algorithm>

namespace {

// What a box alone does not tell: whether the element was painted at all (visibility, opacity, a
// clipping ancestor that leaves nothing of it), how much of it a clipping ancestor leaves, and the
// top of its first line or box of content. Page coordinates in CSS pixels: [left, top, right,
// bottom, content top], or an empty list when nothing of the element was painted.
//
// Defined once a document and called for each element: a script evaluated anew for every one of
// thousands of links is compiled anew each time and would hold tens of megabytes until the engine
// collects it.
const char* const paintedDefinition = R"JS(
window.__platenPainted = function (el, withContent) {
  var sx = window.pageXOffset || 0, sy = window.pageYOffset || 0;
  var cs = window.getComputedStyle(el, null);
  if (cs && (cs.visibility === 'hidden' || cs.visibility === 'collapse')) return [];
  var b = el.getBoundingClientRect();
  var l = b.left, t = b.top, r = b.right, bo = b.bottom;
  for (var p = el.parentElement; p && p !== document.body && p !== document.documentElement; p = p.parentElement) {
    var ps = window.getComputedStyle(p, null);
    if (!ps) continue;
    if (ps.opacity === '0') return [];
    var clipX = ps.overflowX !== 'visible', clipY = ps.overflowY !== 'visible';
    if (!clipX && !clipY) continue;
    var pb = p.getBoundingClientRect();
    if (clipX) { l = Math.max(l, pb.left); r = Math.min(r, pb.right); }
    if (clipY) { t = Math.max(t, pb.top); bo = Math.min(bo, pb.bottom); }
    if (r < l || bo < t || (b.width > 0 && r <= l) || (b.height > 0 && bo <= t)) return [];
  }
  var first = t;
  if (withContent) {
    var range = document.createRange();
    range.selectNodeContents(el);
    var rs = range.getClientRects();
    for (var i = 0; i < rs.length; ++i) {
      if (rs[i].bottom > rs[i].top && rs[i].right > rs[i].left) { first = Math.max(t, rs[i].top); break; }
    }
    if (range.detach) range.detach();
  }
  return [l + sx, t + sy, r + sx, bo + sy, first + sy];
};
)JS";

// withContent: also find the top of the element's content (a break runs through its box).
QVariantList painted(const QWebElement& element, bool withContent)
{
    const QString call = withContent ? QStringLiteral("window.__platenPainted ? window.__platenPainted(this, true) : null")
                                     : QStringLiteral("window.__platenPainted ? window.__platenPainted(this, false) : null");
    QVariant result = EngineScript::evaluate(element, call);
    if (result.isNull() && element.webFrame()) {
        EngineScript::evaluate(element.webFrame(), QString::fromLatin1(paintedDefinition));
        result = EngineScript::evaluate(element, call);
    }
    return result.toList();
}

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

    // Only a box that a break runs through may have its content on another page than its top.
    const QVector<PrintLayout::Page>& pages = layout->pages();
    const auto cut = std::upper_bound(pages.cbegin(), pages.cend(), rect.top(),
                                      [](double v, const PrintLayout::Page& p) { return v < p.bottom; });
    const bool broken = cut != pages.cend() && rect.bottom() > cut->bottom;
    const QVariantList painted = ::painted(element, broken);
    if (painted.size() != 5)
        return none;
    // The script measures in CSS pixels of the element's frame; the box above is in zoomed pixels
    // of the printed frame.
    const QWebFrame* holder = element.webFrame();
    const double zoom = holder && holder->zoomFactor() > 0 ? holder->zoomFactor() : 1.0;
    const QRect own = element.geometry();
    const QPointF offset = rect.topLeft() - QPointF(own.topLeft());
    const QRectF visible(QPointF(painted.at(0).toDouble() * zoom, painted.at(1).toDouble() * zoom) + offset,
                         QPointF(painted.at(2).toDouble() * zoom, painted.at(3).toDouble() * zoom) + offset);
    // A clipping ancestor may leave only part of the box; the script's fractions of a pixel alone
    // do not move the box's whole-pixel edges.
    const auto within = [](double own, double limit, bool lower) {
        return lower ? (limit > own + 1 ? limit : own) : (limit < own - 1 ? limit : own);
    };
    const QRectF clipped(QPointF(within(rect.left(), visible.left(), true), within(rect.top(), visible.top(), true)),
                         QPointF(within(rect.right(), visible.right(), false), within(rect.bottom(), visible.bottom(), false)));
    if (clipped.width() < 0 || clipped.height() < 0)
        return none;
    const double contentTop = painted.at(4).toDouble() * zoom + offset.y();
    return layout->locate(clipped, contentTop);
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
