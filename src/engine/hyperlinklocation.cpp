#include "engine/webextensions.h"

#include "engine/enginescript.h"
#include "engine/frameprintstate.h"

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

// The element's geometry in the coordinates of frame, through the child frames that hold it.
bool geometryIn(const QWebFrame* frame, const QWebElement& element, QRectF* rect)
{
    const QRect geometry = element.geometry();
    if (!rendered(element, geometry))
        return false;
    QPointF offset;
    const QWebFrame* holder = element.webFrame();
    while (holder && holder != frame) {
        offset += holder->geometry().topLeft() - holder->scrollPosition();
        holder = holder->parentFrame();
    }
    if (holder != frame)
        return false;
    *rect = QRectF(geometry).translated(offset);
    return true;
}

} // namespace

namespace WebExtensions {

QPair<int, QRectF> GetHyperlinkLocation(QWebFrame* frame, QPrinter* printer, const QWebElement& element)
{
    const QPair<int, QRectF> none(0, QRectF());
    const FramePrintState* state = FramePrintState::find(frame);
    if (!state || element.isNull() || !element.webFrame())
        return none;
    const PrintLayout* layout = state->layoutFor(printer ? printer : state->context);
    if (!layout)
        return none;

    // Places are measured against the layout the print used; put it back if the page moved on.
    QWebPage* page = frame->page();
    if (frame == page->mainFrame() && layout->viewport.isValid() && page->viewportSize() != layout->viewport)
        page->setViewportSize(layout->viewport);

    QRectF rect;
    if (!geometryIn(frame, element, &rect))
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

} // namespace WebExtensions
