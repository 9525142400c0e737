/*
 * Implements the WebExtensions calls with Qt object properties and the per-frame FramePrintState:
 * the repeated header and footer flags live on the page, the output path on the frame, everything
 * else in the frame's state. print hands that state to a PagePrinter and, after a print that
 * painted, stores back the printed fonts, the layout for that printer and the printer as context.
 */
#include "engine/webextensions.h"

#include "engine/frameprintstate.h"
#include "engine/pageprinter.h"

#include <QVariant>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

namespace {
// Dynamic property names, written here and read back in print and frameOutputPath.
const char* const repeatHeaderProperty = "platenRepeatHeader";
const char* const repeatFooterProperty = "platenRepeatFooter";
const char* const outputPathProperty = "platenFrameOutputPath";
} // namespace

namespace WebExtensions {

void EnableRepeatedHeaderFooter(QWebPage* page, bool repeatHeader, bool repeatFooter)
{
    if (!page)
        return;
    // Kept on the page, so any frame of it prints with the same choice.
    page->setProperty(repeatHeaderProperty, repeatHeader);
    page->setProperty(repeatFooterProperty, repeatFooter);
}

void setFrameOutputPath(QWebFrame* frame, const QString& path)
{
    if (frame)
        frame->setProperty(outputPathProperty, path);
}

QString frameOutputPath(const QWebFrame* frame)
{
    // An unset property converts to an empty string.
    return frame ? frame->property(outputPathProperty).toString() : QString();
}

void setElementToRender(QWebFrame* frame, const QWebElement& element)
{
    if (FramePrintState* state = FramePrintState::of(frame))
        state->elementToRender = element;
}

bool print(QWebFrame* frame, QPrinter* printer, int viewportWidth)
{
    if (!frame || !printer || !frame->page())
        return false;
    // of creates the state when the frame has none, so a frame printed without earlier setup gets
    // no decoration, no JPEG sizes and a null element to render.
    FramePrintState* state = FramePrintState::of(frame);
    const QWebPage* page = frame->page();
    PagePrinter pagePrinter(frame, printer);
    pagePrinter.setDecoration(state->decoration);
    if (state->jpegSizes)
        pagePrinter.setJpegSizes(*state->jpegSizes);
    const bool painted = pagePrinter.print(viewportWidth, state->elementToRender,
                                           page->property(repeatHeaderProperty).toBool(),
                                           page->property(repeatFooterProperty).toBool());
    // Cleared when nothing was painted, so fonts of an earlier print are not put into a PDF they
    // do not belong to.
    state->printedFonts = painted ? pagePrinter.printedFonts() : PrintedFonts::Fonts();
    if (painted) {
        state->storeLayout(printer, pagePrinter.layout());
        // After a failed print the previous layout and context stay.
        state->context = printer;
    }
    return painted;
}

void setPageDecoration(QWebFrame* frame, PageDecoration* decoration)
{
    if (FramePrintState* state = FramePrintState::of(frame))
        state->decoration = decoration;
}

void SetPrintContext(QWebFrame* frame, QPrinter* printer)
{
    if (FramePrintState* state = FramePrintState::of(frame))
        state->context = printer;
}

} // namespace WebExtensions
