#pragma once

#include "engine/glyphcharacters.h"

#include <QBrush>
#include <QByteArray>
#include <QHash>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QTransform>

class QFontEngine;
class QIODevice;

// The engine behind SvgWriter. Every shape is written when it is drawn, with its paint as attributes;
// a shape drawn through a plain scale and translation is written in drawing coordinates, other
// transformations become a group around it. A clip is a group around what is drawn under it, opened
// only when something is drawn, so that no group is empty.
class SvgPaintEngine : public QPaintEngine {
public:
    SvgPaintEngine(QIODevice* device, const QSize& size);
    ~SvgPaintEngine() override;

    bool begin(QPaintDevice* device) override;
    bool end() override;
    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawRects(const QRect* rects, int count) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override;
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override;
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override;
    void drawTextItem(const QPointF& origin, const QTextItem& item) override;
    Type type() const override { return QPaintEngine::SVG; }

    bool failed() const { return writeFailed; }

private:
    // Whether the clip leaves nothing of the drawing visible.
    bool clipHidesAll() const;
    void openGroups();
    void closeGroups();
    QByteArray brushPaint(const QBrush& brush);
    QByteArray gradientDefinition(const QBrush& brush);
    int imageId(qint64 key, const QImage& image);
    void appendPathData(const QPainterPath& path);
    void drawGlyphsAsPath(QFontEngine* engine, const QPointF& origin, const quint32* glyphs,
                          const void* positions, int count);
    // Glyphs of one font: as text where they have characters, as outlines where they do not.
    // positions: QFixedPoint, one a glyph.
    void drawTextRun(QFontEngine* font, const QPointF& origin, const quint32* glyphs, const void* positions,
                     int count);
    // ys: one y for a run on one line, else one a character.
    void writeTextElement(QFontEngine* font, const QByteArray& text, const QByteArray& xs, const QByteArray& ys,
                          bool rightToLeft);
    const GlyphCharacters& charactersOf(QFontEngine* engine);
    QByteArray fontAttributes(QFontEngine* engine, double scale);
    void flushIfFull();
    // Adds an opaque rectangle to the path of the rectangles drawn just before it in the same paint,
    // or starts that path.
    void appendRectToRun(const QRectF& rect, const QByteArray& paintAttributes);
    void appendRectElement(const QRectF& rect, const QByteArray& paintAttributes);
    void appendRectPathData(const QRectF& rect);

    QIODevice* out;
    QSize size;
    QByteArray buffer;
    bool writeFailed = false;

    // The painter's state.
    QPen pen;
    QBrush brush;
    QTransform matrix;
    bool simpleTransform = true;
    double scale = 1.0;
    double opacity = 1.0;
    // The clip in drawing coordinates: a rectangle while it is one, else a path.
    bool clipOn = false;
    bool clipIsRect = true;
    QRectF clipRect;
    QPainterPath clipPath;

    // What is open in the output: the clip group and the transformation group.
    bool clipGroupOpen = false;
    bool clipGroupIsRect = true;
    QRectF clipGroupRect;
    QPainterPath clipGroupPath;
    bool transformGroupOpen = false;
    QTransform transformGroupMatrix;

    int nextId = 1;
    QHash<qint64, int> writtenImages;
    QBrush lastGradient;
    QTransform lastGradientMatrix;
    QByteArray lastGradientPaint;
    QHash<QByteArray, GlyphCharacters> fontCharacters;
    QHash<QByteArray, QByteArray> fontFamilies;

    // The opaque rectangles last written, as one element: where it starts, where the buffer ended
    // after it (-1: written out), its paint, its last rectangle, and whether it is a path yet.
    int runStart = 0;
    int runEnd = -1;
    QByteArray runAttributes;
    QRectF runLastRect;
    bool runIsPath = false;
};
