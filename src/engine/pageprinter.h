#pragma once

#include "engine/decodedpictures.h"
#include "engine/printlayout.h"
#include "engine/printedfonts.h"

#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWebElement>

#include <optional>

class PageDecoration;
class QPainter;
class QPrinter;
class QWebFrame;
class TextBandDevice;

// Prints one frame into a printer with our own pagination: the document is laid out once for the
// screen at the given width, scaled to the printable width and painted range by range, each page
// through QWebFrame::render (vector text, embedded fonts).
class PagePrinter {
public:
    PagePrinter(QWebFrame* frame, QPrinter* printer);

    // Lays out, paginates and paints; a non-null element narrows the print to its box. Leaves the page
    // laid out as printed, so that element places can be read against the layout. False when the
    // painter could not begin on the printer.
    bool print(int viewportWidth, const QWebElement& element, bool repeatHeader, bool repeatFooter);

    const PrintLayout& layout() const { return result; }

    // Painted on every page after its content; null: nothing.
    void setDecoration(PageDecoration* pageDecoration) { decoration = pageDecoration; }
    // The viewport print() lays a main frame out in first on this printer (the print width and one
    // page's height), so that a page loaded in it from the start is laid out once, not again at print.
    static QSize printViewport(QPrinter* printer, int viewportWidth);
    // Bytes of decoded pictures (four a pixel) that pages already printed may hold before the print
    // waits for the engine to let them go (DecodedPictures).
    void setPictureBudget(qint64 bytes) { pictureBudget = bytes; }
    // Pictures of these sizes (the page's JPEG files, put back after the print) keep the printer's
    // lossy copy; every other picture is stored losslessly. Not called: every picture as the printer
    // chooses.
    void setJpegSizes(const QList<QSize>& sizes) { jpegSizes = sizes; }
    // What the PDF writer left out of the last print's fonts (PrintedFonts).
    const PrintedFonts::Fonts& printedFonts() const { return fonts; }

private:
    // The paper and its printable area, in points from the paper's top left.
    struct Area {
        double pointsPerDevice = 1.0;
        QSizeF paper;
        QRectF printable;
    };

    Area printArea() const;
    void paginate(const Area& area, int viewportWidth, const QWebElement& element, bool repeatHeader,
                  bool repeatFooter);
    void paintPages(QPainter* printerPainter, const Area& area);
    int layOut(int viewportWidth, double printableWidthPoints, double printableHeightPoints);
    void paintPage(QPainter* painter, const PrintLayout::Page& page);
    void renderStrip(QPainter* painter, const QRect& source, int destinationY);

    QWebFrame* frame;
    QPrinter* printer;
    PrintLayout result;
    int documentHeight = 0;
    bool scrolling = false;
    TextBandDevice* textBand = nullptr; // while painting
    PageDecoration* decoration = nullptr;
    qint64 pictureBudget = DecodedPictures::defaultBudget;
    PrintedFonts::Fonts fonts;
    std::optional<QList<QSize>> jpegSizes;
};
