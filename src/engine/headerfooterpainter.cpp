/*
 * Loads a header and a footer HTML template into separate off-screen web pages, then fills in and
 * paints both into every printed page's top and bottom margins. loadHeader and loadFooter go
 * through load, which blocks in a local event loop until the page loads, fails or times out. A
 * failed load drops that template, so paintPage skips it and isEmpty counts it as absent.
 * setSpacing changes only templates already loaded, so it has to come after the loads. paintPage
 * turns the page number, the page count and the fields from setDocumentFields into one JSON object
 * and passes it to paintTemplate for each band.
 */
#include "engine/headerfooterpainter.h"

#include "engine/enginescript.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

#include <cmath>

namespace {

// A template is a small local or nearby page; one that takes longer than this is not coming.
const int loadTimeoutMs = 30000;

// Points per CSS pixel: templates are laid out at 96 pixels to the inch, as on paper.
const double pointsPerPixel = 0.75;

// A file that exists wins over reading the text as an address. A one-letter scheme, as in a
// drive-letter path, is refused, and anything else gives an empty URL, which load reports as a
// missing template.
QUrl templateUrl(const QString& source)
{
    const QFileInfo file(source);
    if (file.exists())
        return QUrl::fromLocalFile(file.absoluteFilePath());
    const QUrl url(source, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl();
}

}

struct HeaderFooterPainter::Template {
    std::unique_ptr<QWebPage> page;
    double spacing = 0.0;
};

HeaderFooterPainter::HeaderFooterPainter() = default;
HeaderFooterPainter::~HeaderFooterPainter() = default;

bool HeaderFooterPainter::loadHeader(const QString& source, QString* why)
{
    // A fresh Template replaces any earlier header before loading, so a failed reload leaves no
    // header at all rather than the old one.
    header.reset(new Template);
    if (load(*header, source, QStringLiteral("header"), why))
        return true;
    header.reset();
    return false;
}

bool HeaderFooterPainter::loadFooter(const QString& source, QString* why)
{
    footer.reset(new Template);
    if (load(*footer, source, QStringLiteral("footer"), why))
        return true;
    footer.reset();
    return false;
}

bool HeaderFooterPainter::load(Template& target, const QString& source, const QString& what, QString* why)
{
    const QUrl url = templateUrl(source);
    if (url.isEmpty()) {
        *why = QStringLiteral("The %1 template \"%2\" does not exist").arg(what, source);
        return false;
    }
    target.page.reset(new QWebPage);
    QWebPage* page = target.page.get();
    // The margins belong to the paper: a template paints only its own text and boxes.
    QPalette palette = page->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    page->setPalette(palette);
    page->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    page->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);

    // The engine finishes an error page as a success; the template's own reply tells.
    QString failure;
    // Only the reply for the template's own URL counts; failed sub-resources do not fail the
    // template. A 404, for example, gives "HTTP status 404".
    QObject::connect(page->networkAccessManager(), &QNetworkAccessManager::finished, page,
                     [&failure, url](QNetworkReply* reply) {
                         if (reply->request().url() != url)
                             return;
                         const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         if (status >= 400)
                             failure = QStringLiteral("HTTP status %1").arg(status);
                         else if (reply->error() != QNetworkReply::NoError)
                             failure = reply->errorString();
                     });
    QEventLoop loop;
    bool finished = false;
    bool ok = false;
    // The lambdas capture locals by reference, so they may only fire while this call runs.
    QObject::connect(page, &QWebPage::loadFinished, &loop, [&](bool loaded) {
        finished = true;
        ok = loaded;
        loop.quit();
    });
    QTimer::singleShot(loadTimeoutMs, &loop, &QEventLoop::quit);
    page->mainFrame()->load(url);
    // A load that finishes during load() itself has already set finished, and entering the loop
    // then would wait for the whole timeout.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Drops the reply handler before failure goes out of scope.
    QObject::disconnect(page->networkAccessManager(), nullptr, page, nullptr);
    if (!finished)
        failure = QStringLiteral("it did not load within %1 seconds").arg(loadTimeoutMs / 1000);
    else if (!ok && failure.isEmpty())
        failure = QStringLiteral("it could not be loaded");
    if (!failure.isEmpty()) {
        *why = QStringLiteral("Failed to load the %1 template \"%2\": %3").arg(what, source, failure);
        return false;
    }
    return true;
}

void HeaderFooterPainter::setSpacing(double headerPoints, double footerPoints)
{
    // A negative spacing is clamped to zero, so a band never reaches into the content.
    if (header)
        header->spacing = qMax(0.0, headerPoints);
    if (footer)
        footer->spacing = qMax(0.0, footerPoints);
}

void HeaderFooterPainter::setDocumentFields(const QString& documentTitle, const QString& documentUrl,
                                            const QString& documentDate)
{
    title = documentTitle;
    url = documentUrl;
    date = documentDate;
}

bool HeaderFooterPainter::isEmpty() const
{
    return !header && !footer;
}

void HeaderFooterPainter::paintPage(QPainter* painter, int pageNumber, int pageCount, const QSizeF& paper,
                                    const QRectF& printable)
{
    QJsonObject values;
    values.insert(QStringLiteral("pageNumber"), QString::number(pageNumber));
    values.insert(QStringLiteral("totalPages"), QString::number(pageCount));
    values.insert(QStringLiteral("title"), title);
    values.insert(QStringLiteral("url"), url);
    values.insert(QStringLiteral("date"), date);
    // The compact JSON is pasted into the script as an object literal. Every value is a string, so
    // page 3 fills in as "3".
    const QString fields = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    if (header)
        paintTemplate(painter, *header, fields, paper.width(), 0.0, printable.top() - header->spacing, true);
    if (footer)
        paintTemplate(painter, *footer, fields, paper.width(), printable.bottom() + footer->spacing,
                      paper.height(), false);
}

// Lays the filled template out at the paper's width and paints it inside the band [bandTop,
// bandBottom] (points), against the band's bottom for a header and its top for a footer; what does
// not fit is cut off at the content's side.
void HeaderFooterPainter::paintTemplate(QPainter* painter, Template& piece, const QString& fields,
                                        double paperWidth, double bandTop, double bandBottom, bool alignBottom)
{
    const double bandHeight = bandBottom - bandTop;
    // The negated comparisons also reject NaN. A spacing larger than the margin leaves an empty
    // band and paints nothing.
    if (!(bandHeight > 0.0) || !(paperWidth > 0.0))
        return;
    QWebFrame* frame = piece.page->mainFrame();
    EngineScript::evaluate(frame, QStringLiteral(
        "(function (v) { for (var k in v) { var l = document.getElementsByClassName(k);"
        " for (var i = 0; i < l.length; ++i) l[i].textContent = v[k]; } })(%1)").arg(fields));

    // The paper's width in points becomes CSS pixels: 595 points / 0.75 = 793.3, which rounds to
    // 793.
    const int width = qMax(1, int(std::lround(paperWidth / pointsPerPixel)));
    // The viewport is first shrunk to one pixel high, so the content height read next is the
    // content's own height and not that of an earlier, taller viewport.
    piece.page->setViewportSize(QSize(width, 1));
    const int height = qMax(1, frame->contentsSize().height());
    piece.page->setViewportSize(QSize(width, height));

    const double heightPoints = height * pointsPerPixel;
    double top = alignBottom ? bandBottom - heightPoints : bandTop;
    // If the content is taller than the band, it starts at the band's top and its far end is
    // clipped. For example, 100 pixels (75 points) in a 0 to 62 band keeps floor(62 / 0.75) = 82
    // pixels, cutting the header's bottom edge next to the content.
    top = qMax(top, bandTop);
    const double visiblePixels = (bandBottom - top) / pointsPerPixel;

    painter->save();
    painter->translate(0.0, top);
    painter->scale(pointsPerPixel, pointsPerPixel);
    // The clip is in pixels because the painter is already scaled. Flooring keeps it inside the
    // band.
    const QRect visible(0, 0, width, int(std::floor(visiblePixels)));
    painter->setClipRect(visible, Qt::IntersectClip);
    frame->render(painter, QWebFrame::ContentsLayer, QRegion(visible));
    painter->restore();
}
