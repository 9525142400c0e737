#include "engine/pageprinter.h"

#include "engine/enginescript.h"
#include "engine/printconstraints.h"

#include <QPainter>
#include <QPrinter>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <cmath>

namespace {

const char* const noBackgroundsId = "platen-print-no-backgrounds";

// Painting the screen layout ourselves bypasses the engine's print mode, which is where it leaves
// backgrounds out; a style sheet for the time of the print keeps the page's setting meaningful.
QWebElement suppressBackgrounds(QWebFrame* frame)
{
    // Markup appended into the head through QWebElement loses its style element, so a script adds it.
    const QString script = QStringLiteral(
        "(function () { var s = document.createElement('style'); s.id = '%1';"
        " s.textContent = '*, *::before, *::after { background-color: transparent !important;"
        " background-image: none !important; }';"
        " (document.head || document.documentElement).appendChild(s); })()").arg(QLatin1String(noBackgroundsId));
    EngineScript::evaluate(frame, script);
    return frame->findFirstElement(QStringLiteral("style#") + QLatin1String(noBackgroundsId));
}

} // namespace

PagePrinter::PagePrinter(QWebFrame* frame, QPrinter* printer)
    : frame(frame)
    , printer(printer)
{
}

int PagePrinter::layOut(int viewportWidth, double printableWidthPoints)
{
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);

    int width = viewportWidth;
    if (width <= 0)
        width = qMax(1, int(std::lround(printableWidthPoints / 0.75)));

    QWebPage* page = frame->page();
    if (frame != page->mainFrame()) {
        // A child frame's size is its parent's business: print it as it lies.
        result.viewport = frame->geometry().size();
        return qMax(width, frame->contentsSize().width());
    }

    // The viewport takes the whole document so that nothing is clipped by it while painting; a second
    // round catches content whose size follows the viewport.
    QSize viewport(width, qMax(1, page->viewportSize().height()));
    for (int round = 0; round < 3; ++round) {
        page->setViewportSize(viewport);
        const QSize content = frame->contentsSize();
        const QSize wanted(qMax(width, content.width()), qMax(1, content.height()));
        if (wanted == viewport)
            break;
        viewport = wanted;
    }
    page->setViewportSize(viewport);
    frame->setScrollPosition(QPoint(0, 0));
    result.viewport = viewport;
    return viewport.width();
}

bool PagePrinter::print(int viewportWidth, const QWebElement& element, bool repeatHeader, bool repeatFooter)
{
    result = PrintLayout();
    if (!frame || !frame->page() || !printer)
        return false;

    // The engine places the painter's origin on the printable area rounded to whole device pixels;
    // reading the same rectangles back keeps our points exactly where the painting lands.
    const double resolution = printer->resolution() > 0 ? printer->resolution() : 72;
    const double pointsPerDevice = 72.0 / resolution;
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    const double printableWidth = printable.width() * pointsPerDevice;
    const double printableHeight = printable.height() * pointsPerDevice;
    const QPointF origin((printable.left() - paper.left()) * pointsPerDevice,
                         (printable.top() - paper.top()) * pointsPerDevice);

    if (printableWidth > 0 && printableHeight > 0) {
        const int width = layOut(viewportWidth, printableWidth);
        const QSize content = frame->contentsSize();
        QRect box(0, 0, width, qMax(0, content.height()));
        if (!element.isNull()) {
            const QRect elementBox = element.webFrame() == frame ? element.geometry() : QRect();
            box = elementBox.intersected(box);
            if (box.isEmpty())
                box = QRect(0, 0, 0, 0);
        }
        const double pointsPerPixel = printableWidth / width;
        const PrintConstraints constraints = PrintConstraints::read(frame);
        const QSize viewport = result.viewport;
        result = PrintLayout::paginate(constraints, box, printableHeight / pointsPerPixel, repeatHeader,
                                       repeatFooter);
        result.viewport = viewport;
        result.setPlacement(pointsPerPixel, origin);
    }

    QPainter painter;
    if (!painter.begin(printer)) {
        result = PrintLayout();
        return false;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    QWebElement noBackgrounds;
    if (!frame->page()->settings()->testAttribute(QWebSettings::PrintElementBackgrounds))
        noBackgrounds = suppressBackgrounds(frame);

    const QVector<PrintLayout::Page>& pages = result.pages();
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            printer->newPage();
        painter.save();
        const double devicePerPixel = result.pointsPerPixel() / pointsPerDevice;
        painter.scale(devicePerPixel, devicePerPixel);
        paintPage(&painter, pages.at(i));
        painter.restore();
    }
    painter.end();

    if (!noBackgrounds.isNull())
        noBackgrounds.removeFromDocument();
    return true;
}

void PagePrinter::paintPage(QPainter* painter, const PrintLayout::Page& page)
{
    const QRect box = result.box();
    const int shift = page.shift();
    if (shift > 0)
        renderStrip(painter, page.header, 0);
    renderStrip(painter, QRect(box.x(), page.top, box.width(), page.bottom - page.top), shift);
    if (!page.footer.isEmpty())
        renderStrip(painter, page.footer, shift + page.bottom - page.top);
}

// Paints the document rectangle source with its top at destinationY pixels below the page's top and
// its left where the printed box's left lies.
void PagePrinter::renderStrip(QPainter* painter, const QRect& source, int destinationY)
{
    if (source.isEmpty())
        return;
    painter->save();
    painter->translate(-result.box().x(), destinationY - source.y());
    painter->setClipRect(source, Qt::IntersectClip);
    frame->render(painter, QWebFrame::ContentsLayer, QRegion(source));
    painter->restore();
}
