#include "engine/pageprinter.h"

#include "engine/enginescript.h"
#include "engine/pagedecoration.h"
#include "engine/printconstraints.h"
#include "engine/textbanddevice.h"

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

int PagePrinter::layOut(int viewportWidth, double printableWidthPoints, double printableHeightPoints)
{
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);

    int width = viewportWidth;
    if (width <= 0)
        width = qMax(1, int(std::lround(printableWidthPoints / 0.75)));

    QWebPage* page = frame->page();
    if (frame != page->mainFrame()) {
        // A child frame's size is its parent's business: print what it shows.
        result.viewport = frame->geometry().size();
        documentHeight = result.viewport.height();
        return qMax(1, result.viewport.width());
    }

    // The engine never reports a document shorter than its viewport, so the content is measured in a
    // viewport one page tall (what a printed page shows, also for lengths in vh); then the viewport
    // takes the whole document so that nothing is clipped by it while painting.
    const auto pageHeight = [&](int w) {
        return qMax(1, int(std::floor(printableHeightPoints * w / printableWidthPoints)));
    };
    page->setViewportSize(QSize(width, pageHeight(width)));
    const int contentWidth = frame->contentsSize().width();
    if (contentWidth > width) {
        width = contentWidth;
        page->setViewportSize(QSize(width, pageHeight(width)));
    }
    const QSize onePage(width, pageHeight(width));
    const int measured = frame->contentsSize().height();
    page->setViewportSize(QSize(width, measured));
    scrolling = frame->contentsSize().height() != measured;
    if (scrolling) {
        // The content grows with the viewport (vh lengths, fill-the-window layouts) and would never
        // settle: keep the page-tall viewport and scroll it over the document while painting.
        page->setViewportSize(onePage);
    }
    frame->setScrollPosition(QPoint(0, 0));
    result.viewport = page->viewportSize();
    documentHeight = frame->contentsSize().height();
    return width;
}

QSize PagePrinter::printViewport(QPrinter* printer, int viewportWidth)
{
    // The same arithmetic as print() and layOut(), on the same printer rectangles.
    const double resolution = printer->resolution() > 0 ? printer->resolution() : 72;
    const double pointsPerDevice = 72.0 / resolution;
    const QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    const double printableWidth = printable.width() * pointsPerDevice;
    const double printableHeight = printable.height() * pointsPerDevice;
    if (!(printableWidth > 0 && printableHeight > 0))
        return QSize();
    int width = viewportWidth;
    if (width <= 0)
        width = qMax(1, int(std::lround(printableWidth / 0.75)));
    return QSize(width, qMax(1, int(std::floor(printableHeight * width / printableWidth))));
}

PagePrinter::Area PagePrinter::printArea() const
{
    // The engine places the painter's origin on the printable area rounded to whole device pixels;
    // reading the same rectangles back keeps our points exactly where the painting lands.
    Area area;
    const double resolution = printer->resolution() > 0 ? printer->resolution() : 72;
    area.pointsPerDevice = 72.0 / resolution;
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    area.paper = paper.size() * area.pointsPerDevice;
    area.printable = QRectF((printable.left() - paper.left()) * area.pointsPerDevice,
                            (printable.top() - paper.top()) * area.pointsPerDevice,
                            printable.width() * area.pointsPerDevice, printable.height() * area.pointsPerDevice);
    return area;
}

void PagePrinter::paginate(const Area& area, int viewportWidth, const QWebElement& element, bool repeatHeader,
                           bool repeatFooter)
{
    const double printableWidth = area.printable.width();
    const double printableHeight = area.printable.height();
    const int width = layOut(viewportWidth, printableWidth, printableHeight);
    // Painting is clipped to the viewport, so the document ends where it does.
    QRect box(0, 0, width, qMax(0, documentHeight));
    if (!element.isNull()) {
        const QRect elementBox = element.webFrame() == frame ? element.geometry() : QRect();
        box = elementBox.intersected(box);
        if (box.isEmpty())
            box = QRect(0, 0, 0, 0);
    }
    const double pointsPerPixel = printableWidth / width;
    const PrintConstraints constraints = PrintConstraints::read(frame);
    const QSize viewport = result.viewport;
    result = PrintLayout::paginate(constraints, box, printableHeight / pointsPerPixel, repeatHeader, repeatFooter);
    result.viewport = viewport;
    result.setPlacement(pointsPerPixel, area.printable.topLeft());
}

bool PagePrinter::print(int viewportWidth, const QWebElement& element, bool repeatHeader, bool repeatFooter)
{
    result = PrintLayout();
    fonts.clear();
    if (!frame || !frame->page() || !printer)
        return false;
    const Area area = printArea();
    if (area.printable.width() > 0 && area.printable.height() > 0)
        paginate(area, viewportWidth, element, repeatHeader, repeatFooter);

    QPainter printerPainter;
    if (!printerPainter.begin(printer)) {
        result = PrintLayout();
        return false;
    }
    QWebElement noBackgrounds;
    if (!frame->page()->settings()->testAttribute(QWebSettings::PrintElementBackgrounds))
        noBackgrounds = suppressBackgrounds(frame);

    paintPages(&printerPainter, area);
    // The writer writes its fonts when the painter ends, and drops what they hold.
    fonts = PrintedFonts::ofPrinter(printer);
    printerPainter.end();
    if (scrolling)
        frame->setScrollPosition(QPoint(0, 0));
    if (!noBackgrounds.isNull())
        noBackgrounds.removeFromDocument();
    return true;
}

void PagePrinter::paintPages(QPainter* printerPainter, const Area& area)
{
    // The engine paints on a device that passes everything on to the printer except the text of
    // lines that belong to another page.
    TextBandDevice bandDevice(printerPainter);
    textBand = &bandDevice;
    if (jpegSizes)
        bandDevice.setJpegSizes(*jpegSizes);
    QPainter painter(&bandDevice);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    const QVector<PrintLayout::Page>& pages = result.pages();
    const double devicePerPixel = result.pointsPerPixel() / area.pointsPerDevice;
    DecodedPictures decoded(pictureBudget);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            printer->newPage();
        painter.save();
        painter.scale(devicePerPixel, devicePerPixel);
        paintPage(&painter, pages.at(i));
        painter.restore();
        if (decoration) {
            // Headers and footers lie in the margins, outside every band of the document.
            textBand->setTextBand(QRectF());
            painter.save();
            painter.scale(1.0 / area.pointsPerDevice, 1.0 / area.pointsPerDevice);
            painter.translate(-area.printable.topLeft());
            decoration->paintPage(&painter, i + 1, int(pages.size()), area.paper, area.printable);
            painter.restore();
        }
        decoded.pagePrinted(bandDevice.takePictureBytes());
    }
    painter.end();
    textBand = nullptr;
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
    // Without scrolling the viewport holds the whole document; otherwise it is scrolled so that the
    // strip lies in it (the engine paints only what the viewport shows).
    int scroll = 0;
    if (scrolling) {
        const int lowest = qMax(0, documentHeight - result.viewport.height());
        scroll = qBound(0, source.y(), lowest);
        frame->setScrollPosition(QPoint(0, scroll));
        scroll = frame->scrollPosition().y();
    }
    const QRect inViewport = source.translated(0, -scroll);
    painter->save();
    painter->translate(-result.box().x(), destinationY - inViewport.y());
    painter->setClipRect(inViewport, Qt::IntersectClip);
    if (textBand)
        textBand->setTextBand(painter->transform().mapRect(QRectF(inViewport)));
    frame->render(painter, QWebFrame::ContentsLayer, QRegion(inViewport));
    painter->restore();
}
