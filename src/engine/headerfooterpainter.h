#pragma once

#include "engine/pagedecoration.h"

#include <QString>

#include <memory>

class QWebPage;

// Prints a small HTML template in the top margin (the header) and one in the bottom margin (the
// footer) of every page, each in its own styles. Before each page, the template's elements with the
// classes pageNumber, totalPages, title, url and date get their values as text. A template is loaded
// once and laid out at the paper's width, 96 CSS pixels to the inch; the header ends, and the footer
// begins, its spacing away from the printed content, and neither paints into the content.
class HeaderFooterPainter : public PageDecoration {
public:
    HeaderFooterPainter();
    ~HeaderFooterPainter() override;

    // source is a local path or an address. False, with a one-line reason in *why, when the template
    // cannot be loaded.
    bool loadHeader(const QString& source, QString* why);
    bool loadFooter(const QString& source, QString* why);
    // Distances to the content, in points.
    void setSpacing(double headerPoints, double footerPoints);
    void setDocumentFields(const QString& title, const QString& url, const QString& date);

    bool isEmpty() const;

    void paintPage(QPainter* painter, int pageNumber, int pageCount, const QSizeF& paper,
                   const QRectF& printable) override;

private:
    struct Template;
    bool load(Template& target, const QString& source, const QString& what, QString* why);
    void paintTemplate(QPainter* painter, Template& piece, const QString& fields, double paperWidth,
                       double bandTop, double bandBottom, bool alignBottom);

    std::unique_ptr<Template> header;
    std::unique_ptr<Template> footer;
    QString title;
    QString url;
    QString date;
};
