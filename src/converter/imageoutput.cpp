#include "converter/converter_p.h"

#include "engine/svgwriter.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include <QBrush>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>


namespace {

// QImage cannot hold more than 2 GiB of pixel data (2^29 pixels of four bytes) and the raster
// painter works in 16-bit coordinates beyond which drawing goes wrong: a larger raster image fails
// with a message instead of crashing or coming out blank.
constexpr int maxImageSide = 32767;
constexpr qint64 maxImagePixels = qint64(1) << 29;

// The value Qt's PNG writer needs for a zlib compression level: it maps its quality 0..100 backwards
// onto the levels 9..0 as (100 - quality) * 9 / 91.
int pngWriterQuality(int level)
{
    for (int quality = 0; quality <= 100; ++quality) {
        if ((100 - quality) * 9 / 91 == level)
            return quality;
    }
    return -1;
}

// --quality for a lossless format: the higher the quality, the harder zlib works, so that a higher
// quality never makes a larger file. Only zlib's thorough levels (4 to 9) are used: its fast levels
// (1 to 3) match differently and can come out smaller than level 5 or 6.
int pngCompressionLevel(int quality)
{
    return 4 + qBound(0, quality, 100) * 5 / 100;
}

// Lays the page out for an image and gives the size of the whole drawing: the screen width by the
// screen height, or by the content's height when no screen height was given.
QSize layOutAtScreenWidth(QWebPage* page, const ImageSettings& settings)
{
    QWebFrame* frame = page->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    // The page is laid out at the screen width in every case, so that an element comes out as it
    // looks in the whole page: laid out at its own width, a fluid element would reflow and no longer
    // fill the image cut to its earlier size.
    const int width = settings.screenWidth;
    page->setViewportSize(QSize(width, 10));
    const int height = settings.screenHeight > 0 ? settings.screenHeight : frame->contentsSize().height();
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    page->setViewportSize(QSize(width, height));
    return page->viewportSize();
}

// The part of the drawing that is written: the crop, its unset sides filled in, within the drawing.
// Empty when the two do not meet.
QRect cropWithin(CropSettings& crop, const QSize& drawingSize)
{
    if (crop.left < 0)
        crop.left = 0;
    if (crop.top < 0)
        crop.top = 0;
    if (crop.width < 0)
        crop.width = 1000000;
    if (crop.height < 0)
        crop.height = 1000000;
    return QRect(QPoint(0, 0), drawingSize).intersected(QRect(crop.left, crop.top, crop.width, crop.height));
}

// Why nothing would be drawn: a crop that was asked for lies off the page, or the page is empty.
QString emptyImageCause(const CropSettings& crop, bool cropAsked, const QSize& drawingSize)
{
    if (cropAsked) {
        return QStringLiteral("crop %1,%2,%3,%4 lies outside the %5x%6 page")
            .arg(crop.left).arg(crop.top).arg(crop.width).arg(crop.height)
            .arg(drawingSize.width()).arg(drawingSize.height());
    }
    return QStringLiteral("the page is empty (%1x%2 pixels)").arg(drawingSize.width()).arg(drawingSize.height());
}

// A raster image of size to draw into, or the message why there is none.
QString makeCanvas(const QSize& size, QImage* image)
{
    if (size.width() > maxImageSide || size.height() > maxImageSide
        || qint64(size.width()) * size.height() > maxImagePixels)
        return QStringLiteral("Will not output an image larger than 32767 pixels on a side or 536870912 pixels in all");
    *image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (image->isNull())
        return QStringLiteral("Not enough memory for the image");
    // Whatever the page leaves unpainted is transparent, not left-over memory.
    image->fill(Qt::transparent);
    return QString();
}

// Clears the page's own background when a transparent one is asked for; otherwise the drawing
// starts white.
void paintBackground(QWebPage* page, QPainter& painter, bool transparent, const QSize& drawingSize)
{
    if (!transparent) {
        painter.fillRect(QRect(QPoint(0, 0), drawingSize), Qt::white);
        return;
    }
    QWebElement body = page->mainFrame()->findFirstElement(QStringLiteral("body"));
    body.setStyleProperty(QStringLiteral("background-color"), QStringLiteral("transparent"));
    body.setStyleProperty(QStringLiteral("background-image"), QStringLiteral("none"));
    QPalette palette = page->palette();
    palette.setBrush(QPalette::Base, QBrush(Qt::transparent, Qt::SolidPattern));
    page->setPalette(palette);
}

// Draws the element, or else the whole page, within renderRect onto device, on the background asked for.
void drawPage(QPaintDevice* device, QWebPage* page, QWebElement element, const QRect& renderRect,
              bool transparent, const QSize& drawingSize)
{
    QPainter painter(device);
    paintBackground(page, painter, transparent, drawingSize);
    painter.translate(-renderRect.left(), -renderRect.top());
    if (!element.isNull())
        element.render(&painter);
    else
        page->mainFrame()->render(&painter);
}

// The raster image in the file format, at quality (for PNG: how hard it is compressed).
bool encodeImage(const QImage& image, const QString& format, int quality, QByteArray* encoded)
{
    QBuffer buffer(encoded);
    buffer.open(QIODevice::WriteOnly);
    const bool png = format.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    return image.save(&buffer, format.toLatin1().constData(), png ? pngWriterQuality(pngCompressionLevel(quality)) : quality);
}

}

void ConverterPrivate::imagePagesLoaded()
{
    const auto failWith = [this](const QString& error) {
        forwardError(error);
        fail();
    };
    ImageSettings& settings = imageSettings;
    if (settings.outputFormat.isEmpty()) {
        settings.outputFormat = settings.outputPath == QLatin1String("-")
            ? QStringLiteral("jpg")
            : QFileInfo(settings.outputPath).suffix();
    }
    const QString& format = settings.outputFormat;
    const bool svg = format == QLatin1String("svg");

    QWebPage* page = singleObject->page;
    warnAboutMissingCharacters(page->mainFrame());
    QSize outputSize = layOutAtScreenWidth(page, settings);
    QWebElement element;
    if (!settings.elementId.isEmpty()) {
        element = elementById(page->mainFrame(), settings.elementId);
        // Nothing matched: the whole page, by the screen width.
        if (!element.isNull())
            outputSize = element.geometry().size();
        else
            forwardWarning(QStringLiteral("No element with id \"%1\": converting the whole page").arg(settings.elementId));
    }

    // Opened before the drawing, so that an output that cannot be made costs no rendering. A file is
    // written under a staged name and renamed when complete: a failure leaves no empty or
    // half-written file and keeps what was at the path before.
    OutputTarget target(LocalPath::encode(settings.outputPath));
    if (!target.open()) {
        forwardWarning(target.errorString());
        return failWith(QStringLiteral("Could not write to output file"));
    }

    const bool cropAsked = settings.crop.width >= 0 && settings.crop.height >= 0;
    const QRect renderRect = cropWithin(settings.crop, outputSize);
    if (renderRect.width() == 0 || renderRect.height() == 0) {
        failureCause = emptyImageCause(settings.crop, cropAsked, outputSize);
        return failWith(QStringLiteral("Will not output an empty image"));
    }

    const bool transparent = settings.transparent && (format == QLatin1String("png") || svg);
    if (svg) {
        // Drawn straight into the output as it is drawn, not into a copy held in memory first. The
        // drawing's width and height are written at 96 pixels to the inch, the way a browser shows
        // a page.
        SvgWriter writer(target.device(), renderRect.size());
        drawPage(&writer, page, element, renderRect, transparent, outputSize);
        if (writer.failed())
            return failWith(QStringLiteral("Could not write to output file"));
    } else {
        QImage image;
        const QString why = makeCanvas(renderRect.size(), &image);
        if (!why.isEmpty())
            return failWith(why);
        drawPage(&image, page, element, renderRect, transparent, outputSize);
        // Encoded in memory first: some encoders seek back, which standard output and a device
        // cannot do. The image is bounded (see maxImagePixels); a drawing is not, and is streamed.
        QByteArray encoded;
        if (!encodeImage(image, format, settings.quality, &encoded))
            return failWith(QStringLiteral("Could not save image"));
        target.device()->write(encoded);
    }
    if (!target.commit()) {
        forwardWarning(target.errorString());
        return failWith(QStringLiteral("Could not write to output file"));
    }
    if (target.isMemory())
        outputData = target.data();
    // The page goes now, as after a PDF: a page still alive when the application object goes keeps
    // its resources (a web font) in the engine's process-wide cache, where the next call of the
    // process waits for them for ever.
    clearPageResources();
    succeed();
}
