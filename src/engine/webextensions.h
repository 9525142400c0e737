#pragma once

#include <QPair>
#include <QRectF>
#include <QString>
#include <QVector>

class PageDecoration;
class QPrinter;
class QWebElement;
class QWebFrame;
class QWebPage;

// What we need of the web engine beyond stock QtWebKit. The engine's classes cannot gain members, so
// our state lives in dynamic properties of the page and frame and in the layout of each print.
namespace WebExtensions {

// Whether a table's thead (tfoot) is painted again on every page the table runs over.
void EnableRepeatedHeaderFooter(QWebPage* page, bool repeatHeader, bool repeatFooter);

// A path stored with the frame; printing writes nothing to it, createMhtmlDocument writes there.
void setFrameOutputPath(QWebFrame* frame, const QString& path);
QString frameOutputPath(const QWebFrame* frame);

// Later prints of the frame hold only this element's box, from the top-left of the first page's
// printable area (a null element: the whole page again). An element without a box prints one blank page.
void setElementToRender(QWebFrame* frame, const QWebElement& element);

// Paginates the frame's document and paints it page by page into the printer. The document is laid
// out at viewportWidth CSS pixels (0 or less: the printable width at 96 dpi), wider when its content
// is wider. Returns false when nothing could be painted (the printer could not begin). The page stays
// laid out as printed; the switches of EnableRepeatedHeaderFooter apply. Nothing is written to
// frameOutputPath.
bool print(QWebFrame* frame, QPrinter* printer, int viewportWidth);

// Selects the layout of the last print of the frame with that printer for GetHyperlinkLocation.
void SetPrintContext(QWebFrame* frame, QPrinter* printer);
// The 1-based page where the element starts and its rectangle on that page, in PDF points from the
// page's top-left corner (margins included), y downwards. Page 0 and an empty rectangle when the
// element was not printed.
QPair<int, QRectF> GetHyperlinkLocation(QWebFrame* frame, QPrinter* printer, const QWebElement& element);
// The same for each box fragment of the element (one per line of a link broken over lines), in the
// order the engine lists them; fragments that were not printed are left out.
QVector<QPair<int, QRectF>> GetHyperlinkLocations(QWebFrame* frame, QPrinter* printer, const QWebElement& element);
// The same for every element of the frame's document that matches the CSS selector, in document
// order (the order of QWebFrame::findAllElements), in one pass.
QVector<QVector<QPair<int, QRectF>>> GetHyperlinkLocations(QWebFrame* frame, QPrinter* printer, const QString& selector);

// Something painted on every printed page after its content (headers and footers); null: nothing.
// The caller keeps it alive for the frame's prints.
void setPageDecoration(QWebFrame* frame, PageDecoration* decoration);

// Writes the MHTML archive of the frame's page, as loaded, to frameOutputPath(frame) (a file path:
// neither "-" nor memory), replaced only when complete. Returns false when it could not be written.
bool createMhtmlDocument(QWebFrame* frame);

}
