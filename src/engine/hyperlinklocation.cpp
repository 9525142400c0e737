#include "engine/webextensions.h"

#include "engine/enginescript.h"
#include "engine/frameprintstate.h"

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
    return layout->locate(rect);
}

} // namespace WebExtensions
