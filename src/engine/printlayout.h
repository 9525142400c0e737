#pragma once

#include "engine/printconstraints.h"

#include <QPair>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QVector>

// Where one print cut the document into pages and where each page's pieces were painted, so that an
// element's printed place can be told later without laying anything out again.
class PrintLayout {
public:
    struct Page {
        int top = 0;    // document range [top, bottom) painted on this page
        int bottom = 0;
        QRect header;   // a table header painted again above the range (empty: none)
        QRect footer;   // a table footer painted again below the range (empty: none)
        int shift() const { return header.isEmpty() ? 0 : header.height(); }
    };

    // Cuts box (document pixels) into pages of pageHeight pixels at most. A forced break ends a page
    // when something was printed since the page began; otherwise the lowest break that cuts no line of
    // text and no other span deeper than its edge pixel (spans taller than a page do not count), else,
    // when none lies below a quarter of the page, a cut at the page's end. Every page advances by at least one pixel.
    static PrintLayout paginate(const PrintConstraints& constraints, const QRect& box, double pageHeight,
                                bool repeatHeader, bool repeatFooter);

    const QVector<Page>& pages() const { return pageList; }
    QRect box() const { return documentBox; }

    // How the pixels were put on paper: points per document pixel, and the top-left of the printable
    // area in points from the paper's top-left corner.
    void setPlacement(double pointsPerPixel, const QPointF& originPoints);
    double pointsPerPixel() const { return scale; }
    QPointF origin() const { return originPoints; }

    // The viewport the document was laid out in for this print.
    QSize viewport;

    // The 1-based page where a document rectangle starts and its place there in points from the
    // paper's top-left corner, cut at the page's end; page 0 and an empty rectangle when it was not
    // printed. contentTop, when given, is the top of the element's first line or box of content: an
    // element whose own box begins at the foot of a page while its content went to the next one (the
    // break fell into its margin or padding) is placed where its content was printed.
    QPair<int, QRectF> locate(const QRectF& rect, double contentTop = -1) const;

private:
    QVector<Page> pageList;
    QRect documentBox;
    double scale = 0;
    QPointF originPoints;
};
