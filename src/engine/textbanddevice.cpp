#include "engine/textbanddevice.h"

#include "engine/webfontstandins.h"

#include <QGlyphRun>
#include <QtGui/private/qfontengine_p.h>
#include <QtGui/private/qtextengine_p.h>

#include <QPaintEngine>
#include <QPainter>
#include <QHash>
#include <QPainterPath>
#include <QSet>

#include <optional>

namespace {

// How the PDF writer stores the pictures drawn while this lives (lossless or as a JPEG); the
// painter's own setting comes back after.
class PictureStorage {
public:
    PictureStorage(QPainter* painter, bool lossless)
        : painter(painter)
        , was(painter->testRenderHint(QPainter::LosslessImageRendering))
    {
        painter->setRenderHint(QPainter::LosslessImageRendering, lossless);
    }
    ~PictureStorage() { painter->setRenderHint(QPainter::LosslessImageRendering, was); }

private:
    QPainter* painter;
    bool was;
};

}

// Replays every call on the target painter, state first: the pen, brush, transform and clip that
// the engine sets on this device's painter become the target painter's.
class TextBandEngine : public QPaintEngine {
public:
    explicit TextBandEngine(QPainter* target)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , target(target)
    {
    }

    QRectF band;
    // Sizes of the page's JPEG files, either way round; unset: every picture as the painter says.
    std::optional<QSet<QPair<int, int>>> jpegSizes;

    // The PDF writer stores every picture as a JPEG unless told otherwise: a PNG, a GIF or a canvas
    // (a chart, a screenshot with text) would come out with blurred edges and a second set of
    // colours. Only the pictures that may be the page's JPEG files stay lossy: the image pass puts
    // those files back, and a lossless copy of a photograph would only cost time and room until then.
    bool lossless(const QSize& size) const
    {
        if (!jpegSizes)
            return target->testRenderHint(QPainter::LosslessImageRendering);
        return !jpegSizes->contains(qMakePair(size.width(), size.height()));
    }

    void count(qint64 key, const QSize& size)
    {
        if (pictures.contains(key))
            return;
        pictures.insert(key);
        pictureBytes += qint64(size.width()) * size.height() * 4;
    }

    bool begin(QPaintDevice*) override { return target && target->isActive(); }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& s) override
    {
        const DirtyFlags flags = s.state();
        // A clip is given in the coordinates of the transform that comes with it.
        if (flags & DirtyTransform)
            target->setTransform(s.transform());
        if (flags & DirtyClipRegion)
            target->setClipRegion(s.clipRegion(), s.clipOperation());
        if (flags & DirtyClipPath)
            target->setClipPath(s.clipPath(), s.clipOperation());
        if (flags & DirtyClipEnabled)
            target->setClipping(s.isClipEnabled());
        if (flags & DirtyPen)
            target->setPen(s.pen());
        if (flags & DirtyBrush)
            target->setBrush(s.brush());
        if (flags & DirtyBrushOrigin)
            target->setBrushOrigin(s.brushOrigin());
        if (flags & DirtyBackground)
            target->setBackground(s.backgroundBrush());
        if (flags & DirtyBackgroundMode)
            target->setBackgroundMode(s.backgroundMode());
        if (flags & DirtyFont)
            target->setFont(s.font());
        if (flags & DirtyHints) {
            target->setRenderHints(QPainter::RenderHints(~0), false);
            target->setRenderHints(s.renderHints(), true);
        }
        if (flags & DirtyCompositionMode)
            target->setCompositionMode(s.compositionMode());
        if (flags & DirtyOpacity)
            target->setOpacity(s.opacity());
    }

    void drawRects(const QRect* rects, int count) override { target->drawRects(rects, count); }
    void drawRects(const QRectF* rects, int count) override { target->drawRects(rects, count); }
    void drawLines(const QLine* lines, int count) override { target->drawLines(lines, count); }
    void drawLines(const QLineF* lines, int count) override { target->drawLines(lines, count); }
    void drawEllipse(const QRectF& r) override { target->drawEllipse(r); }
    void drawEllipse(const QRect& r) override { target->drawEllipse(r); }
    void drawPath(const QPainterPath& path) override { target->drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { target->drawPoints(points, count); }
    void drawPoints(const QPoint* points, int count) override { target->drawPoints(points, count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        switch (mode) {
        case OddEvenMode:
            target->drawPolygon(points, count, Qt::OddEvenFill);
            break;
        case WindingMode:
            target->drawPolygon(points, count, Qt::WindingFill);
            break;
        case ConvexMode:
            target->drawConvexPolygon(points, count);
            break;
        case PolylineMode:
            target->drawPolyline(points, count);
            break;
        }
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QVector<QPointF> exact;
        exact.reserve(count);
        for (int i = 0; i < count; ++i)
            exact.append(points[i]);
        drawPolygon(exact.constData(), count, mode);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override
    {
        count(pixmap.cacheKey(), pixmap.size());
        const PictureStorage storage(target, lossless(pixmap.size()));
        target->drawPixmap(r, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& offset) override
    {
        count(pixmap.cacheKey(), pixmap.size());
        const PictureStorage storage(target, lossless(pixmap.size()));
        target->drawTiledPixmap(r, pixmap, offset);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& source, Qt::ImageConversionFlags flags) override
    {
        count(image.cacheKey(), image.size());
        const PictureStorage storage(target, lossless(image.size()));
        target->drawImage(r, image, source, flags);
    }

    // Pixel bytes of the distinct pictures drawn since the last call.
    qint64 takePictureBytes()
    {
        const qint64 bytes = pictureBytes;
        pictureBytes = 0;
        pictures.clear();
        return bytes;
    }
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
        // The engine draws glyph runs: the item's point is the origin and its glyphs carry their
        // own places, the baseline among them.
        const auto& item = static_cast<const QTextItemInt&>(textItem);
        QFontEngine* font = item.fontEngine;
        if (item.glyphs.numGlyphs <= 0 || !font) {
            target->drawTextItem(p, textItem);
            return;
        }
        const QPointF origin = p + item.glyphs.offsets[0].toPointF();
        if (!band.isEmpty()) {
            const qreal ascent = item.ascent > 0 ? item.ascent.toReal() : font->ascent().toReal();
            const qreal descent = item.descent > 0 ? item.descent.toReal() : font->descent().toReal();
            const qreal middle = state->transform().map(QPointF(origin.x(), origin.y() + (descent - ascent) / 2)).y();
            if (middle < band.top() || middle >= band.bottom())
                return;
        }
        // Text that a box clips away (overflow: hidden, a scrolled box) is painted all the same and
        // only hidden by the clip; out of sight is out of the text layer too. A line that shows at
        // least in part stays.
        if (target->hasClipping()) {
            const QRectF clip = target->transform().mapRect(target->clipBoundingRect());
            const int last = item.glyphs.numGlyphs - 1;
            const qreal ascent = item.ascent > 0 ? item.ascent.toReal() : font->ascent().toReal();
            const qreal descent = item.descent > 0 ? item.descent.toReal() : font->descent().toReal();
            // Glyph runs carry places, not advances: the last glyph's width comes from the font.
            qreal lastWidth = item.glyphs.advances[last].toReal();
            if (lastWidth <= 0)
                lastWidth = font->boundingBox(item.glyphs.glyphs[last]).xoff.toReal();
            const QRectF box = state->transform().mapRect(QRectF(
                QPointF(origin.x(), origin.y() - ascent),
                QPointF(p.x() + item.glyphs.offsets[last].x.toReal() + lastWidth, origin.y() + descent)));
            const qreal middle = box.center().y();
            if (middle < clip.top() || middle >= clip.bottom() || box.right() <= clip.left() || box.left() >= clip.right())
                return;
        }
        if (font->glyphFormat == QFontEngine::Format_ARGB)
            drawColourGlyphs(p, item, font);
        if (p.isNull()) {
            const QRawFont standIn = standIns.standInFor(font);
            if (standIn.isValid()) {
                QVector<quint32> glyphs(item.glyphs.numGlyphs);
                QVector<QPointF> places(item.glyphs.numGlyphs);
                for (int i = 0; i < item.glyphs.numGlyphs; ++i) {
                    glyphs[i] = item.glyphs.glyphs[i];
                    places[i] = item.glyphs.offsets[i].toPointF();
                }
                QGlyphRun run;
                run.setRawFont(standIn);
                run.setGlyphIndexes(glyphs);
                run.setPositions(places);
                target->drawGlyphRun(QPointF(0, 0), run);
                return;
            }
        }
        target->drawTextItem(p, textItem);
    }

private:
    // Colour fonts (emoji) hold pictures, not outlines: the PDF writer embeds the font and draws
    // nothing. Each glyph's picture is drawn where the glyph goes, at up to the font's own resolution;
    // the glyphs still go to the writer after this, for what the font gives the text layer.
    void drawColourGlyphs(const QPointF& p, const QTextItemInt& item, QFontEngine* font)
    {
        const qreal size = font->fontDef.pixelSize > 0 ? font->fontDef.pixelSize : 16;
        const qreal scale = qBound<qreal>(1, 128 / size, 8);
        const QTransform magnified = QTransform::fromScale(scale, scale);
        // Small pictures with sharp edges: a JPEG of them would blur the edges and take more room.
        const PictureStorage storage(target, true);
        for (int i = 0; i < item.glyphs.numGlyphs; ++i) {
            const glyph_t glyph = item.glyphs.glyphs[i];
            // One picture for every use of a glyph: the PDF writer stores a picture it has seen once.
            QImage& picture = colourGlyphs[qMakePair(font, glyph)];
            if (picture.isNull())
                picture = font->bitmapForGlyph(glyph, QFixed(), magnified);
            if (picture.isNull())
                continue;
            const glyph_metrics_t box = font->alphaMapBoundingBox(glyph, QFixed(), magnified, QFontEngine::Format_ARGB);
            const QPointF at = p + item.glyphs.offsets[i].toPointF();
            target->drawImage(QRectF(at.x() + box.x.toReal() / scale, at.y() + box.y.toReal() / scale,
                                     picture.width() / scale, picture.height() / scale),
                              picture);
        }
    }

    QPainter* target;
    WebFontStandIns standIns;
    QSet<qint64> pictures;
    qint64 pictureBytes = 0;
    QHash<QPair<const QFontEngine*, glyph_t>, QImage> colourGlyphs;
};

TextBandDevice::TextBandDevice(QPainter* target)
    : target(target)
    , engine(std::make_unique<TextBandEngine>(target))
{
}

TextBandDevice::~TextBandDevice() = default;

void TextBandDevice::setTextBand(const QRectF& band)
{
    engine->band = band;
}

void TextBandDevice::setJpegSizes(const QList<QSize>& sizes)
{
    QSet<QPair<int, int>> both;
    for (const QSize& size : sizes) {
        both.insert(qMakePair(size.width(), size.height()));
        // Turned by its EXIF orientation.
        both.insert(qMakePair(size.height(), size.width()));
    }
    engine->jpegSizes = both;
}

qint64 TextBandDevice::takePictureBytes()
{
    return engine->takePictureBytes();
}

QPaintEngine* TextBandDevice::paintEngine() const
{
    return engine.get();
}

int TextBandDevice::metric(PaintDeviceMetric which) const
{
    // Text is laid out for the resolution of the device it lands on.
    const QPaintDevice* device = target->device();
    switch (which) {
    case PdmWidth:
        return device->width();
    case PdmHeight:
        return device->height();
    case PdmWidthMM:
        return device->widthMM();
    case PdmHeightMM:
        return device->heightMM();
    case PdmNumColors:
        return device->colorCount();
    case PdmDepth:
        return device->depth();
    case PdmDpiX:
        return device->logicalDpiX();
    case PdmDpiY:
        return device->logicalDpiY();
    case PdmPhysicalDpiX:
        return device->physicalDpiX();
    case PdmPhysicalDpiY:
        return device->physicalDpiY();
    case PdmDevicePixelRatio:
        return device->devicePixelRatio();
    case PdmDevicePixelRatioScaled:
        return int(device->devicePixelRatioF() * devicePixelRatioFScale());
    }
    return 0;
}
