#pragma once

#include <QRectF>
#include <QSizeF>

class QPainter;

// Something the print layer paints on every page after the page's content: headers and footers in
// the margins. The painter works in points from the paper's top-left corner and may paint anywhere
// on the paper.
class PageDecoration {
public:
    virtual ~PageDecoration() = default;

    // pageNumber counts from 1 up to pageCount, the pages of the whole print; printable is the
    // rectangle the content is printed in.
    virtual void paintPage(QPainter* painter, int pageNumber, int pageCount, const QSizeF& paper,
                           const QRectF& printable) = 0;
};
