/*
 * Turns QPainter calls into SVG markup, collected in a byte buffer that flushIfFull hands to the
 * device in pieces and end completes. updateState only records the pen, brush, opacity, transform
 * and clip, with the clip kept in drawing coordinates. Each draw call then runs openGroups, which
 * opens or closes the clip group and the matrix group so they match that state, writes any
 * gradient, pattern or image definitions the paint needs, and only then writes the element. A
 * uniform scale with a translation is applied to the coordinates directly, and any other transform
 * gets a matrix group. Text becomes text elements with a position for each glyph when the font is
 * a file whose cmap gives the characters, and outlines otherwise. Every definition takes its id
 * from one counter, nextId.
 */
#include "engine/svgpaintengine_p.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QIODevice>
#include <QImage>
#include <QPixmap>
#include <QVarLengthArray>
#include <private/qfontengine_p.h>
#include <private/qtextengine_p.h>

#include <cmath>

namespace {

// Written to the device in pieces of this size; the drawing is never held whole.
constexpr int flushSize = 1 << 16;

// Numbers are written by hand: formatting through the locale-aware stream costs more than
// everything else in a drawing of text.
void appendNumber(QByteArray& out, double value, int decimals = 2)
{
    // Indexed by decimals, so 0 to 4 places are supported, matched by the eight-byte tail below.
    static const double factors[] = { 1.0, 10.0, 100.0, 1000.0, 10000.0 };
    // NaN or infinity would break the attribute, so it is written as 0.
    if (!std::isfinite(value))
        value = 0.0;
    const double factor = factors[decimals];
    // Rounded once to an integer count of the last decimal place, e.g. -3.14159 with 2 decimals
    // gives -314.
    long long scaled = std::llround(value * factor);
    // The sign is written and the magnitude kept. A value that rounds to zero, such as -0.001,
    // prints as 0 with no minus.
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    // Continuing -3.14159: 314 splits into the whole part 3 and the fraction 14.
    const long long whole = scaled / static_cast<long long>(factor);
    long long fraction = scaled % static_cast<long long>(factor);
    char digits[24];
    int n = 0;
    long long w = whole;
    // Digits come out least significant first and are written back in reverse. The do loop still
    // writes a 0 when the whole part is zero.
    do {
        digits[n++] = char('0' + w % 10);
        w /= 10;
    } while (w > 0);
    while (n > 0)
        out += digits[--n];
    // An integer value gets no decimal point, e.g. 5.0 prints as 5.
    if (fraction == 0)
        return;
    out += '.';
    int places = decimals;
    // Trailing zeros are dropped: 2.5 with 2 decimals scales to 250, the fraction 50 becomes 5 and
    // places becomes 1, so the result is 2.5. The fraction is nonzero here, so the loop ends.
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    char tail[8];
    // The tail is filled from its right end so that leading zeros survive, e.g. fraction 5 with 2
    // places gives 05.
    for (int i = places - 1; i >= 0; --i) {
        tail[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(tail, places);
}

// Writes #rrggbb in lowercase hex, e.g. (255, 128, 0) gives #ff8000. Alpha is left out, and
// callers write it as a separate opacity.
void appendColor(QByteArray& out, const QColor& color)
{
    static const char hex[] = "0123456789abcdef";
    const QRgb rgb = color.rgb();
    const int parts[] = { qRed(rgb), qGreen(rgb), qBlue(rgb) };
    out += '#';
    for (int part : parts) {
        out += hex[part >> 4];
        out += hex[part & 15];
    }
}

// Used for the content of text elements, where only &, < and > need escaping. Quotes can stay as
// they are there.
void appendEscaped(QByteArray& out, char32_t c)
{
    switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    default: break;
    }
    // UTF-8 by hand: the callers have left out surrogates and non-characters.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // Three bytes for the rest of the first 65,536 code points, e.g. U+20AC becomes e2 82 ac.
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Whether a path is an upright rectangle (what a rectangle clip arrives as).
bool pathIsRect(const QPainterPath& path, QRectF* rect)
{
    // Four elements for an open rectangle, or five when it closes with a line back to its start.
    const int count = path.elementCount();
    if (count != 5 && count != 4)
        return false;
    const QRectF bounds = path.boundingRect();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Only the first element may be a move, and no element may be a curve.
        if ((i == 0) != e.isMoveTo() || e.isCurveTo())
            return false;
        // Every point must lie on a corner of the bounding box.
        if ((e.x != bounds.left() && e.x != bounds.right()) || (e.y != bounds.top() && e.y != bounds.bottom()))
            return false;
    }
    // Consecutive corners share a side.
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element a = path.elementAt(i - 1);
        const QPainterPath::Element b = path.elementAt(i);
        // A diagonal step between corners rules out a rectangle, e.g. a bow-tie path through the
        // same four corners.
        if (a.x != b.x && a.y != b.y)
            return false;
    }
    *rect = bounds;
    return true;
}

// Chooses the CSS generic family to fall back on when the named font is not installed where the
// SVG is viewed.
QByteArray genericFamily(const QString& family)
{
    const QString lower = family.toLower();
    // Monospace is tested first, so a family such as "DejaVu Sans Mono" gets monospace rather than
    // sans-serif. The font database is also asked whether the family is fixed pitch.
    if (lower.contains(QLatin1String("mono")) || lower.contains(QLatin1String("courier"))
        || QFontDatabase().isFixedPitch(family))
        return "monospace";
    if (lower.contains(QLatin1String("sans")) || lower.contains(QLatin1String("arial"))
        || lower.contains(QLatin1String("helvetica")) || lower.contains(QLatin1String("verdana")))
        return "sans-serif";
    return "serif";
}

// Qt's weights (0..99) as CSS weights.
int cssWeight(int weight)
{
    // Each step rounds up to the next CSS hundred, e.g. a weight between Medium and DemiBold
    // becomes 600.
    if (weight <= QFont::Thin)
        return 100;
    if (weight <= QFont::ExtraLight)
        return 200;
    if (weight <= QFont::Light)
        return 300;
    if (weight <= QFont::Normal)
        return 400;
    if (weight <= QFont::Medium)
        return 500;
    if (weight <= QFont::DemiBold)
        return 600;
    if (weight <= QFont::Bold)
        return 700;
    if (weight <= QFont::ExtraBold)
        return 800;
    return 900;
}

} // namespace

// With these features cleared, QPainter does not pass pattern brushes, perspective, conical
// gradients or composition modes to this engine as they are. gradientDefinition relies on this
// when it handles only linear and radial gradients.
SvgPaintEngine::SvgPaintEngine(QIODevice* device, const QSize& size)
    : QPaintEngine(QPaintEngine::PaintEngineFeatures(
        QPaintEngine::AllFeatures & ~QPaintEngine::PatternBrush & ~QPaintEngine::PerspectiveTransform
        & ~QPaintEngine::ConicalGradientFill & ~QPaintEngine::PorterDuff & ~QPaintEngine::BlendModes))
    , out(device)
    , size(size)
{
}

SvgPaintEngine::~SvgPaintEngine() = default;

bool SvgPaintEngine::begin(QPaintDevice*)
{
    // Fails when there is no device or it cannot be written, so nothing is drawn.
    if (!out || !out->isWritable())
        return false;
    // Twice the flush size leaves room for the element that pushes the buffer past flushSize,
    // which is written before the next check.
    buffer.reserve(flushSize * 2);
    buffer += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
              " version=\"1.1\" width=\"";
    // Shown at 96 pixels to the inch, as a browser shows the page.
    appendNumber(buffer, size.width() * 25.4 / 96, 3);
    buffer += "mm\" height=\"";
    appendNumber(buffer, size.height() * 25.4 / 96, 3);
    // The view box is in pixels, so drawing coordinates are pixels. With the physical size above,
    // a width of 794 pixels becomes 210.079mm.
    buffer += "mm\" viewBox=\"0 0 ";
    appendNumber(buffer, size.width());
    buffer += ' ';
    appendNumber(buffer, size.height());
    // Every character has its own position: spaces must stay where they are, also at the start of
    // a text (browsers give text elements a white-space of their own, so a style sheet says it).
    buffer += "\" xml:space=\"preserve\">\n<style>text{white-space:pre}</style>\n";
    return true;
}

bool SvgPaintEngine::end()
{
    // Groups still open are closed first so the document is well formed.
    closeGroups();
    buffer += "</svg>\n";
    // writeFailed stays set once a write is short. Later output is dropped, and the failure is
    // reported here.
    if (!writeFailed && out->write(buffer) != buffer.size())
        writeFailed = true;
    buffer.resize(0);
    // The merged-rectangle run lived in the buffer that was just emptied, so it can no longer be
    // extended.
    runEnd = -1;
    return !writeFailed;
}

void SvgPaintEngine::flushIfFull()
{
    // Called only after a whole element is written, so each piece sent to the device ends between
    // elements.
    if (buffer.size() < flushSize)
        return;
    if (!writeFailed && out->write(buffer) != buffer.size())
        writeFailed = true;
    buffer.resize(0);
    // Written bytes can't be rewritten, so appendRectToRun must start a new run.
    runEnd = -1;
}

void SvgPaintEngine::updateState(const QPaintEngineState& state)
{
    // Only records state. Nothing is written until the next draw call runs openGroups.
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen)
        pen = state.pen();
    if (flags & DirtyBrush)
        brush = state.brush();
    if (flags & DirtyOpacity)
        opacity = state.opacity();
    if (flags & DirtyTransform) {
        matrix = state.transform();
        // Holds for the identity, a translation, or an equal positive scale on both axes, e.g.
        // scale 2 with translation (10, 0). Coordinates are then mapped by hand and widths and
        // font sizes multiplied by scale. A scale of (2, 3), a flip or a rotation leaves
        // simpleTransform false, and shapes go into a matrix group.
        simpleTransform = matrix.type() <= QTransform::TxScale && matrix.m11() == matrix.m22()
            && matrix.m11() > 0;
        scale = simpleTransform ? matrix.m11() : 1.0;
    }
    // The clip is stored already mapped through the current matrix, so a later change of transform
    // does not move it.
    if (flags & (DirtyClipRegion | DirtyClipPath)) {
        const Qt::ClipOperation operation = state.clipOperation();
        if (operation == Qt::NoClip) {
            clipOn = false;
        } else {
            QRectF rect;
            QPainterPath path;
            bool isRect;
            // A clip path stays a rectangle only when pathIsRect recognises it, and then it can be
            // intersected as a rectangle.
            if (flags & DirtyClipPath) {
                path = state.clipPath();
                isRect = pathIsRect(path, &rect);
            } else {
                const QRegion region = state.clipRegion();
                // A region of zero or one rectangle is its bounding rectangle. An empty region
                // gives an empty rectangle, which clipHidesAll treats as hiding everything.
                isRect = region.rectCount() <= 1;
                if (isRect)
                    rect = region.boundingRect();
                else
                    path.addRegion(region);
            }
            // Scaling and translating keep a rectangle upright, so mapRect stays exact. Any other
            // matrix turns the clip into a mapped path.
            const bool upright = matrix.type() <= QTransform::TxScale;
            if (isRect && upright) {
                rect = matrix.mapRect(rect);
            } else {
                if (isRect)
                    path.addRect(rect);
                path = matrix.map(path);
                isRect = false;
            }
            // Intersecting two rectangles keeps a rectangle. Any path involved makes the result a
            // path. Intersecting while no clip is on acts as setting a new clip.
            if (operation == Qt::IntersectClip && clipOn) {
                if (isRect && clipIsRect) {
                    clipRect = clipRect.intersected(rect);
                } else {
                    QPainterPath current;
                    if (clipIsRect)
                        current.addRect(clipRect);
                    else
                        current = clipPath;
                    if (isRect) {
                        QPainterPath p;
                        p.addRect(rect);
                        path = p;
                    }
                    clipPath = current.intersected(path);
                    clipIsRect = false;
                }
            } else {
                // Replacing the clip, or intersecting when none was on.
                clipIsRect = isRect;
                clipRect = rect;
                clipPath = isRect ? QPainterPath() : path;
            }
            clipOn = true;
        }
    } else if (flags & DirtyClipEnabled) {
        // Disabling turns the clip off. Enabling leaves clipOn as it was, and the stored clip is
        // unchanged.
        clipOn = state.isClipEnabled() && clipOn;
    }
}

void SvgPaintEngine::closeGroups()
{
    // The matrix group, when there is one, sits inside the clip group, and one closing tag ends
    // each.
    if (transformGroupOpen)
        buffer += "</g>\n";
    if (clipGroupOpen)
        buffer += "</g>\n";
    transformGroupOpen = false;
    clipGroupOpen = false;
}

void SvgPaintEngine::openGroups()
{
    // A rectangle clip that covers the whole drawing hides nothing, so it gets no group.
    const bool wantClip = clipOn && !(clipIsRect && clipRect.contains(QRectF(QPointF(0, 0), QSizeF(size))));
    // An open clip group is reused only when its clip is exactly the same rectangle or path.
    const bool sameClip = clipGroupOpen && wantClip && clipGroupIsRect == clipIsRect
        && (clipIsRect ? clipGroupRect == clipRect : clipGroupPath == clipPath);
    // A new clip closes the matrix group as well, since that group is nested inside the clip
    // group.
    if (clipGroupOpen && !sameClip) {
        closeGroups();
    } else if (transformGroupOpen && (simpleTransform || transformGroupMatrix != matrix)) {
        buffer += "</g>\n";
        transformGroupOpen = false;
    }
    // Each new clip group gets a new clipPath definition with its own id. The clip is never looked
    // up again.
    if (wantClip && !clipGroupOpen) {
        const int id = nextId++;
        buffer += "<clipPath id=\"c";
        appendNumber(buffer, id);
        buffer += "\">";
        if (clipIsRect) {
            buffer += "<rect x=\"";
            appendNumber(buffer, clipRect.x());
            buffer += "\" y=\"";
            appendNumber(buffer, clipRect.y());
            buffer += "\" width=\"";
            appendNumber(buffer, clipRect.width());
            buffer += "\" height=\"";
            appendNumber(buffer, clipRect.height());
            buffer += "\"/>";
        } else {
            // appendPathData maps points through matrix when the transform is simple. The identity
            // here keeps the already-mapped clip from being mapped twice, and the old state is
            // restored afterwards.
            const QTransform saved = matrix;
            const bool savedSimple = simpleTransform;
            // The clip is kept in drawing coordinates already.
            matrix = QTransform();
            simpleTransform = true;
            buffer += "<path d=\"";
            appendPathData(clipPath);
            buffer += '"';
            if (clipPath.fillRule() == Qt::OddEvenFill)
                buffer += " clip-rule=\"evenodd\"";
            buffer += "/>";
            matrix = saved;
            simpleTransform = savedSimple;
        }
        // The clip group stays open across later draw calls until the clip changes or end is
        // called.
        buffer += "</clipPath>\n<g clip-path=\"url(#c";
        appendNumber(buffer, id);
        buffer += ")\">\n";
        clipGroupOpen = true;
        clipGroupIsRect = clipIsRect;
        clipGroupRect = clipRect;
        clipGroupPath = clipPath;
    }
    // The matrix is written with 4 decimals, and the shapes inside keep their own coordinates.
    if (!simpleTransform && !transformGroupOpen) {
        buffer += "<g transform=\"matrix(";
        const double values[] = { matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), matrix.dx(), matrix.dy() };
        for (int i = 0; i < 6; ++i) {
            if (i > 0)
                buffer += ' ';
            appendNumber(buffer, values[i], 4);
        }
        buffer += ")\">\n";
        transformGroupOpen = true;
        transformGroupMatrix = matrix;
    }
}

// Writes the definition straight into the buffer. Callers must therefore call it before they start
// their element. It returns the url for the fill or stroke attribute.
QByteArray SvgPaintEngine::gradientDefinition(const QBrush& paint)
{
    // The same gradient painted again (a gradient background over several strips) is written once.
    if (!lastGradientPaint.isEmpty() && paint == lastGradient && matrix == lastGradientMatrix)
        return lastGradientPaint;
    // Only linear and radial gradients reach this method, as brushPaint sends it no other style,
    // so the static casts below match the type.
    const QGradient* gradient = paint.gradient();
    const int id = nextId++;
    QByteArray& b = buffer;
    const bool linear = gradient->type() == QGradient::LinearGradient;
    b += linear ? "<linearGradient id=\"g" : "<radialGradient id=\"g";
    appendNumber(b, id);
    b += '"';
    // In object modes the gradient's points are fractions of the shape's bounding box. Otherwise
    // they are user coordinates.
    if (gradient->coordinateMode() == QGradient::ObjectBoundingMode
        || gradient->coordinateMode() == QGradient::ObjectMode)
        b += " gradientUnits=\"objectBoundingBox\"";
    else
        b += " gradientUnits=\"userSpaceOnUse\"";
    if (gradient->spread() == QGradient::ReflectSpread)
        b += " spreadMethod=\"reflect\"";
    else if (gradient->spread() == QGradient::RepeatSpread)
        b += " spreadMethod=\"repeat\"";
    QTransform transform = paint.transform();
    // Under a simple transform the shape's coordinates are mapped by hand, so a logical-mode
    // gradient needs the same matrix. Otherwise the matrix group around the shape applies it.
    if (simpleTransform && gradient->coordinateMode() == QGradient::LogicalMode)
        transform *= matrix;
    if (!transform.isIdentity()) {
        b += " gradientTransform=\"matrix(";
        const double values[] = { transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy() };
        for (int i = 0; i < 6; ++i) {
            if (i > 0)
                b += ' ';
            appendNumber(b, values[i], 4);
        }
        b += ")\"";
    }
    auto attribute = [&b](const char* name, double value) {
        b += ' ';
        b += name;
        b += "=\"";
        appendNumber(b, value, 4);
        b += '"';
    };
    if (linear) {
        const QLinearGradient* g = static_cast<const QLinearGradient*>(gradient);
        attribute("x1", g->start().x());
        attribute("y1", g->start().y());
        attribute("x2", g->finalStop().x());
        attribute("y2", g->finalStop().y());
    } else {
        const QRadialGradient* g = static_cast<const QRadialGradient*>(gradient);
        attribute("cx", g->center().x());
        attribute("cy", g->center().y());
        attribute("r", g->radius());
        attribute("fx", g->focalPoint().x());
        attribute("fy", g->focalPoint().y());
    }
    b += '>';
    // A stop's alpha goes into stop-opacity only when it is below 255, e.g. alpha 128 gives 0.502.
    for (const QGradientStop& stop : gradient->stops()) {
        b += "<stop offset=\"";
        appendNumber(b, stop.first, 4);
        b += "\" stop-color=\"";
        appendColor(b, stop.second);
        b += '"';
        if (stop.second.alpha() < 255) {
            b += " stop-opacity=\"";
            appendNumber(b, stop.second.alphaF(), 3);
            b += '"';
        }
        b += "/>";
    }
    b += linear ? "</linearGradient>\n" : "</radialGradient>\n";
    // Only the last gradient is remembered. Painting another gradient in between writes the first
    // one again under a new id.
    lastGradient = paint;
    lastGradientMatrix = matrix;
    lastGradientPaint = "url(#g" + QByteArray::number(id) + ')';
    return lastGradientPaint;
}

// The paint of a brush, with its definitions written first when it needs one.
QByteArray SvgPaintEngine::brushPaint(const QBrush& paint)
{
    // Returns the value of a fill or stroke attribute. Texture brushes write their pattern
    // definition into the buffer first.
    switch (paint.style()) {
    case Qt::NoBrush:
        return QByteArrayLiteral("none");
    case Qt::LinearGradientPattern:
    case Qt::RadialGradientPattern:
        return gradientDefinition(paint);
    case Qt::TexturePattern: {
        const QImage texture = paint.textureImage();
        if (texture.isNull())
            return QByteArrayLiteral("none");
        // The image itself is written once for each cache key. Each texture fill still gets its
        // own pattern that refers to it.
        const int image = imageId(texture.cacheKey(), texture);
        const int id = nextId++;
        QTransform transform = paint.transform();
        if (simpleTransform)
            transform *= matrix;
        buffer += "<defs><pattern id=\"p";
        appendNumber(buffer, id);
        buffer += "\" patternUnits=\"userSpaceOnUse\" width=\"";
        appendNumber(buffer, texture.width());
        buffer += "\" height=\"";
        appendNumber(buffer, texture.height());
        buffer += "\" patternTransform=\"matrix(";
        const double values[] = { transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy() };
        for (int i = 0; i < 6; ++i) {
            if (i > 0)
                buffer += ' ';
            appendNumber(buffer, values[i], 4);
        }
        buffer += ")\"><use xlink:href=\"#i";
        appendNumber(buffer, image);
        buffer += "\"/></pattern></defs>\n";
        return "url(#p" + QByteArray::number(id) + ')';
    }
    default: {
        // Every other style, solid or hatched, is painted as its colour alone. alphaOf gives its
        // opacity.
        QByteArray color;
        appendColor(color, paint.color());
        return color;
    }
    }
}

void SvgPaintEngine::appendPathData(const QPainterPath& path)
{
    // Points are mapped only for a simple, non-identity transform. Otherwise they stay in user
    // coordinates inside the matrix group.
    const bool map = simpleTransform && !matrix.isIdentity();
    const double m = matrix.m11();
    const double dx = matrix.dx();
    const double dy = matrix.dy();
    const int count = path.elementCount();
    char last = 0;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        char command;
        switch (e.type) {
        case QPainterPath::MoveToElement: command = 'M'; break;
        case QPainterPath::LineToElement: command = 'L'; break;
        case QPainterPath::CurveToElement: command = 'C'; break;
        default: command = 0; break;
        }
        // A repeated command is left implicit. Curve data points have no command of their own, so
        // a curve comes out as C followed by three points.
        if (command && command != last) {
            buffer += command;
            last = command;
        } else {
            buffer += ' ';
        }
        // Example: a move to (0,0) and lines to (10,0) and (10,10) give M0 0L10 0 10 10.
        appendNumber(buffer, map ? e.x * m + dx : e.x);
        buffer += ' ';
        appendNumber(buffer, map ? e.y * m + dy : e.y);
        if (command == 'M')
            last = 'L' - 1; // a move is never continued implicitly
    }
}

namespace {

struct Paint {
    QByteArray fill;
    double fillOpacity = 1.0;
    QByteArray stroke;
    double strokeOpacity = 1.0;
};

// Solid and hatch brushes give their colour's alpha. Gradients and textures, which come after
// DiagCrossPattern in the enum, give 1, since their stops or image carry their own transparency.
double alphaOf(const QBrush& brush)
{
    if (brush.style() == Qt::SolidPattern || brush.style() > Qt::DiagCrossPattern)
        return brush.style() == Qt::SolidPattern ? brush.color().alphaF() : 1.0;
    return brush.color().alphaF();
}

} // namespace

// The attributes of a shape's paint (fill and stroke); definitions they need go out first.
static void appendPaintAttributes(QByteArray& b, const QByteArray& fill, double fillOpacity, bool oddEven,
                                  const QByteArray& stroke, double strokeOpacity, const QPen& pen, double width,
                                  bool nonScaling)
{
    // fill-opacity and fill-rule are written only for a real fill. An empty stroke means no stroke
    // attributes at all, which leaves the SVG default of no stroke.
    b += " fill=\"";
    b += fill;
    b += '"';
    if (fill != "none") {
        if (fillOpacity < 1.0) {
            b += " fill-opacity=\"";
            appendNumber(b, fillOpacity, 3);
            b += '"';
        }
        if (oddEven)
            b += " fill-rule=\"evenodd\"";
    }
    if (stroke.isEmpty())
        return;
    b += " stroke=\"";
    b += stroke;
    b += "\" stroke-width=\"";
    appendNumber(b, width, 3);
    b += '"';
    if (strokeOpacity < 1.0) {
        b += " stroke-opacity=\"";
        appendNumber(b, strokeOpacity, 3);
        b += '"';
    }
    if (nonScaling)
        b += " vector-effect=\"non-scaling-stroke\"";
    switch (pen.capStyle()) {
    case Qt::SquareCap: b += " stroke-linecap=\"square\""; break;
    case Qt::RoundCap: b += " stroke-linecap=\"round\""; break;
    default: break;
    }
    switch (pen.joinStyle()) {
    case Qt::BevelJoin: b += " stroke-linejoin=\"bevel\""; break;
    case Qt::RoundJoin: b += " stroke-linejoin=\"round\""; break;
    default:
        // SVG's default miter limit is 4, so only other limits are written, raised to at least 1
        // as SVG requires.
        if (pen.miterLimit() != 4.0) {
            b += " stroke-miterlimit=\"";
            appendNumber(b, qMax(1.0, pen.miterLimit()), 3);
            b += '"';
        }
        break;
    }
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
        // Qt gives dash lengths in pen widths and SVG in user units, so each is multiplied. A
        // pattern of 3 and 1 at width 2 becomes 6 2, and a zero width counts as 1.
        const double unit = width > 0 ? width : 1.0;
        const QVector<qreal> dashes = pen.dashPattern();
        if (!dashes.isEmpty()) {
            b += " stroke-dasharray=\"";
            for (int i = 0; i < dashes.size(); ++i) {
                if (i > 0)
                    b += ' ';
                appendNumber(b, dashes.at(i) * unit, 3);
            }
            b += '"';
            if (pen.dashOffset() != 0) {
                b += " stroke-dashoffset=\"";
                appendNumber(b, pen.dashOffset() * unit, 3);
                b += '"';
            }
        }
    }
}

// Starts a shape: groups opened, paint definitions written; returns the paint attributes to append.
#define SVG_SHAPE_PAINT(fillBrush, oddEven, withStroke)                                                        \
    QByteArray paintAttributes;                                                                               \
    {                                                                                                         \
        openGroups();                                                                                         \
        const QByteArray fillPaint = brushPaint(fillBrush);                                                  \
        const double fillOpacity = alphaOf(fillBrush) * opacity;                                              \
        QByteArray strokePaint;                                                                               \
        double strokeOpacity = 1.0;                                                                           \
        double width = 0;                                                                                     \
        bool nonScaling = false;                                                                              \
        if ((withStroke) && pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush) {                  \
            strokePaint = brushPaint(pen.brush());                                                           \
            strokeOpacity = alphaOf(pen.brush()) * opacity;                                                   \
            if (pen.isCosmetic()) {                                                                           \
                width = pen.widthF() > 0 ? pen.widthF() : 1.0;                                                \
                nonScaling = !simpleTransform;                                                                \
            } else {                                                                                          \
                width = pen.widthF() * (simpleTransform ? scale : 1.0);                                       \
            }                                                                                                 \
        }                                                                                                     \
        appendPaintAttributes(paintAttributes, fillPaint, fillOpacity, oddEven, strokePaint, strokeOpacity,   \
                              pen, width, nonScaling);                                                        \
    }

// True when the clip hides the whole drawing, so draw calls can skip writing anything.
bool SvgPaintEngine::clipHidesAll() const
{
    if (!clipOn)
        return false;
    // A clip outside the drawing shows nothing either.
    return clipIsRect ? !clipRect.intersects(QRectF(QPointF(0, 0), QSizeF(size))) : clipPath.isEmpty();
}

// Nothing is written when the path is empty, the clip hides everything, or neither brush nor pen
// paints.
void SvgPaintEngine::drawPath(const QPainterPath& path)
{
    if (path.isEmpty() || clipHidesAll())
        return;
    if (brush.style() == Qt::NoBrush && pen.style() == Qt::NoPen)
        return;
    // Declares paintAttributes. It may write definitions and group tags, so it comes before the
    // element is started.
    SVG_SHAPE_PAINT(brush, path.fillRule() == Qt::OddEvenFill, true)
    buffer += "<path d=\"";
    appendPathData(path);
    buffer += '"';
    buffer += paintAttributes;
    buffer += "/>\n";
    flushIfFull();
}

void SvgPaintEngine::drawRects(const QRectF* rects, int count)
{
    if (count <= 0 || clipHidesAll())
        return;
    if (brush.style() == Qt::NoBrush && pen.style() == Qt::NoPen)
        return;
    SVG_SHAPE_PAINT(brush, false, true)
    // Opaque rectangles of one colour drawn one after another (table cells and their borders) become
    // one path: painted over each other they cover what their union covers.
    const bool mergeable = brush.style() == Qt::SolidPattern && brush.color().alpha() == 255 && opacity >= 1.0
        && pen.style() == Qt::NoPen && simpleTransform;
    // Rectangles are normalized, so merged paths always run clockwise with positive sizes. Under
    // the nonzero fill rule their overlaps then add up and never cancel.
    for (int i = 0; i < count; ++i) {
        // Under a non-simple transform the rectangles stay in user coordinates, inside the matrix
        // group.
        const QRectF r = simpleTransform ? matrix.mapRect(rects[i].normalized()) : rects[i].normalized();
        if (mergeable)
            appendRectToRun(r, paintAttributes);
        else
            appendRectElement(r, paintAttributes);
    }
    flushIfFull();
}

// The first rectangle of a run is written as a rect. The second turns it into one path with both
// rectangles, and later ones are appended to that path's data.
void SvgPaintEngine::appendRectToRun(const QRectF& r, const QByteArray& paintAttributes)
{
    // The run continues while nothing else was written after it: the buffer still ends with it.
    const bool continues = runEnd == buffer.size() && runAttributes == paintAttributes;
    // A rectangle repeated straight after itself is opaque over the same area, so it changes
    // nothing and is skipped.
    if (continues && r == runLastRect)
        return;
    if (!continues) {
        // A rectangle on its own stays a rectangle.
        runStart = buffer.size();
        // runAttributes records the fill the run was written with, so a different colour starts a
        // new run.
        runAttributes = paintAttributes;
        runIsPath = false;
        appendRectElement(r, paintAttributes);
    } else {
        if (runIsPath) {
            // Back to the end of the path data, before the closing quote, the paint and "/>\n".
            buffer.truncate(runEnd - paintAttributes.size() - 4);
        } else {
            // The rect element written for the first rectangle is removed and written again as a
            // subpath of the new path.
            buffer.truncate(runStart);
            buffer += "<path d=\"";
            appendRectPathData(runLastRect);
            runIsPath = true;
        }
        // The 4 bytes cut above are the closing quote and "/>\n", which are written again here
        // after the new subpath.
        appendRectPathData(r);
        buffer += '"';
        buffer += paintAttributes;
        buffer += "/>\n";
    }
    // runEnd marks where the run ends. Any byte written after it, or a flush, breaks the run.
    runEnd = buffer.size();
    runLastRect = r;
}

// The paint attributes come already formatted from SVG_SHAPE_PAINT.
void SvgPaintEngine::appendRectElement(const QRectF& r, const QByteArray& paintAttributes)
{
    buffer += "<rect x=\"";
    appendNumber(buffer, r.x());
    buffer += "\" y=\"";
    appendNumber(buffer, r.y());
    buffer += "\" width=\"";
    appendNumber(buffer, r.width());
    buffer += "\" height=\"";
    appendNumber(buffer, r.height());
    buffer += '"';
    buffer += paintAttributes;
    buffer += "/>\n";
}

// Relative moves from the corner, e.g. (1, 2, 3, 4) gives M1 2h3v4h-3z.
void SvgPaintEngine::appendRectPathData(const QRectF& r)
{
    buffer += 'M';
    appendNumber(buffer, r.x());
    buffer += ' ';
    appendNumber(buffer, r.y());
    buffer += 'h';
    appendNumber(buffer, r.width());
    buffer += 'v';
    appendNumber(buffer, r.height());
    buffer += 'h';
    appendNumber(buffer, -r.width());
    buffer += 'z';
}

// Integer rectangles are converted and take the same path, merging included.
void SvgPaintEngine::drawRects(const QRect* rects, int count)
{
    QVarLengthArray<QRectF, 16> converted;
    for (int i = 0; i < count; ++i)
        converted.append(QRectF(rects[i]));
    drawRects(converted.constData(), count);
}

// The points become one path: an open one for a polyline, a closed one filled with the mode's rule
// otherwise.
void SvgPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode)
{
    if (count <= 0 || clipHidesAll())
        return;
    QPainterPath path;
    path.moveTo(points[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i]);
    // A polyline is stroked only. QBrush() has no brush, so its fill is none.
    if (mode == PolylineMode) {
        if (pen.style() == Qt::NoPen)
            return;
        SVG_SHAPE_PAINT(QBrush(), false, true)
        buffer += "<path d=\"";
        appendPathData(path);
        buffer += '"';
        buffer += paintAttributes;
        buffer += "/>\n";
        flushIfFull();
        return;
    }
    // Winding and convex modes are both filled with the nonzero rule.
    path.closeSubpath();
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    drawPath(path);
}

void SvgPaintEngine::drawPolygon(const QPoint* points, int count, PolygonDrawMode mode)
{
    QVarLengthArray<QPointF, 16> converted;
    for (int i = 0; i < count; ++i)
        converted.append(QPointF(points[i]));
    drawPolygon(converted.constData(), count, mode);
}

// Images are keyed by cache key, so each one is encoded once per drawing. Later uses refer to the
// id returned here.
int SvgPaintEngine::imageId(qint64 key, const QImage& image)
{
    const auto found = writtenImages.constFind(key);
    if (found != writtenImages.constEnd())
        return found.value();
    const int id = nextId++;
    writtenImages.insert(key, id);

    // Photographs as JPEG at a high quality, the rest (transparency, small pictures, drawings) as PNG.
    QByteArray encoded;
    QBuffer device(&encoded);
    device.open(QIODevice::WriteOnly);
    // Opaque images over 128 by 128 pixels are taken as photographs, e.g. 200 by 100 (20,000
    // pixels) becomes JPEG and 100 by 100 becomes PNG.
    const bool photo = !image.hasAlphaChannel() && image.width() * image.height() > 128 * 128;
    image.save(&device, photo ? "JPEG" : "PNG", photo ? 92 : -1);
    device.close();

    // The image is defined at its natural size in pixels. Each use scales and places it with a
    // transform.
    buffer += "<defs><image id=\"i";
    appendNumber(buffer, id);
    buffer += "\" width=\"";
    appendNumber(buffer, image.width());
    buffer += "\" height=\"";
    appendNumber(buffer, image.height());
    buffer += photo ? "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/jpeg;base64,"
                    : "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
    buffer += encoded.toBase64();
    buffer += "\"/></defs>\n";
    // A flush here keeps a large base64 image from growing the buffer further before the element
    // that uses it.
    flushIfFull();
    return id;
}

// Draws the source part of the image scaled into the target rectangle, using the image defined
// once by imageId.
void SvgPaintEngine::drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                               Qt::ImageConversionFlags)
{
    if (image.isNull() || rect.isEmpty() || source.isEmpty() || clipHidesAll())
        return;
    openGroups();
    const int id = imageId(image.cacheKey(), image);
    // Under a non-simple transform the target stays in user coordinates, inside the matrix group.
    const QRectF target = simpleTransform ? matrix.mapRect(rect) : rect;
    // Target units per source pixel on each axis.
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    const bool partial = source != QRectF(image.rect());
    // A source smaller than the image would show the rest of the image around the target, so a
    // clip to the target cuts it off.
    if (partial) {
        // Only the source part shows: a clip of the target around it.
        const int clip = nextId++;
        buffer += "<clipPath id=\"c";
        appendNumber(buffer, clip);
        buffer += "\"><rect x=\"";
        appendNumber(buffer, target.x());
        buffer += "\" y=\"";
        appendNumber(buffer, target.y());
        buffer += "\" width=\"";
        appendNumber(buffer, target.width());
        buffer += "\" height=\"";
        appendNumber(buffer, target.height());
        buffer += "\"/></clipPath><g clip-path=\"url(#c";
        appendNumber(buffer, clip);
        buffer += ")\">";
    }
    buffer += "<use xlink:href=\"#i";
    appendNumber(buffer, id);
    buffer += "\" transform=\"matrix(";
    appendNumber(buffer, sx, 4);
    buffer += " 0 0 ";
    appendNumber(buffer, sy, 4);
    buffer += ' ';
    // The translation puts the source's corner on the target's corner. Source (10, 0, 20, 20) into
    // target (100, 50, 40, 40) gives sx 2 and x 100 - 10*2 = 80, so source pixel 10 lands at 100.
    appendNumber(buffer, target.x() - source.x() * sx, 3);
    buffer += ' ';
    appendNumber(buffer, target.y() - source.y() * sy, 3);
    buffer += ")\"";
    if (opacity < 1.0) {
        buffer += " opacity=\"";
        appendNumber(buffer, opacity, 3);
        buffer += '"';
    }
    buffer += "/>";
    if (partial)
        buffer += "</g>";
    buffer += '\n';
    flushIfFull();
}

// The pixmap is converted to an image and drawn as one, with the same image caching.
void SvgPaintEngine::drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source)
{
    if (pixmap.isNull())
        return;
    drawImage(rect, pixmap.toImage(), source, Qt::AutoColor);
}

// Fills the rectangle with a pattern that repeats the pixmap. The pattern is placed so that the
// pixmap's point at offset lies on the rectangle's top-left corner.
void SvgPaintEngine::drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset)
{
    if (pixmap.isNull() || rect.isEmpty() || clipHidesAll())
        return;
    openGroups();
    const int image = imageId(pixmap.cacheKey(), pixmap.toImage());
    const int id = nextId++;
    buffer += "<defs><pattern id=\"p";
    appendNumber(buffer, id);
    buffer += "\" patternUnits=\"userSpaceOnUse\" x=\"";
    appendNumber(buffer, rect.x() - offset.x());
    buffer += "\" y=\"";
    appendNumber(buffer, rect.y() - offset.y());
    buffer += "\" width=\"";
    appendNumber(buffer, pixmap.width());
    buffer += "\" height=\"";
    appendNumber(buffer, pixmap.height());
    buffer += '"';
    // The rectangle below is mapped under a simple transform, so the pattern gets the same scale
    // and translation. Under any other transform both sit inside the matrix group.
    if (simpleTransform && !matrix.isIdentity()) {
        buffer += " patternTransform=\"matrix(";
        appendNumber(buffer, scale, 4);
        buffer += " 0 0 ";
        appendNumber(buffer, scale, 4);
        buffer += ' ';
        appendNumber(buffer, matrix.dx(), 3);
        buffer += ' ';
        appendNumber(buffer, matrix.dy(), 3);
        buffer += ")\"";
    }
    buffer += "><use xlink:href=\"#i";
    appendNumber(buffer, image);
    buffer += "\"/></pattern></defs>\n";
    const QRectF target = simpleTransform ? matrix.mapRect(rect) : rect;
    buffer += "<rect x=\"";
    appendNumber(buffer, target.x());
    buffer += "\" y=\"";
    appendNumber(buffer, target.y());
    buffer += "\" width=\"";
    appendNumber(buffer, target.width());
    buffer += "\" height=\"";
    appendNumber(buffer, target.height());
    buffer += "\" fill=\"url(#p";
    appendNumber(buffer, id);
    buffer += ")\"";
    if (opacity < 1.0) {
        buffer += " opacity=\"";
        appendNumber(buffer, opacity, 3);
        buffer += '"';
    }
    buffer += "/>\n";
    flushIfFull();
}

// Reads the font file's cmap table once per file and face index. An empty table makes drawTextRun
// draw outlines.
const GlyphCharacters& SvgPaintEngine::charactersOf(QFontEngine* engine)
{
    static const GlyphCharacters none;
    // Only a font loaded from a file is installed where the drawing is shown; a web font (loaded from
    // memory) would fall back to another font there.
    const QFontEngine::FaceId face = engine->faceId();
    if (face.filename.isEmpty())
        return none;
    // Several faces of one collection file differ only by their index.
    const QByteArray key = face.filename + ':' + QByteArray::number(face.index);
    auto found = fontCharacters.find(key);
    if (found == fontCharacters.end())
        found = fontCharacters.insert(key, GlyphCharacters(engine->getSfntTable(MAKE_TAG('c', 'm', 'a', 'p'))));
    return found.value();
}

// Builds the font attributes of a text element. font-size is the pixel size times fontScale, e.g.
// 16 at scale 1.5 gives 24.
QByteArray SvgPaintEngine::fontAttributes(QFontEngine* engine, double fontScale)
{
    const QFontDef& def = engine->fontDef;
    auto found = fontFamilies.constFind(def.family.toUtf8());
    if (found == fontFamilies.constEnd()) {
        // The family part is built once for each family name and cached.
        QByteArray family = " font-family=\"'";
        QString name = def.family;
        // Quotes, ampersands and less-than signs would end the quoted name or the attribute, so
        // they are dropped from the name.
        name.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char('&')).remove(QLatin1Char('<'));
        family += name.toUtf8();
        family += "', ";
        family += genericFamily(def.family);
        family += '"';
        found = fontFamilies.insert(def.family.toUtf8(), family);
    }
    QByteArray attributes = found.value();
    attributes += " font-size=\"";
    appendNumber(attributes, def.pixelSize * fontScale, 3);
    attributes += '"';
    const int weight = cssWeight(int(def.weight));
    // 400 is the SVG default weight and is left out.
    if (weight != 400) {
        attributes += " font-weight=\"";
        appendNumber(attributes, weight);
        attributes += '"';
    }
    if (def.style == QFont::StyleItalic)
        attributes += " font-style=\"italic\"";
    else if (def.style == QFont::StyleOblique)
        attributes += " font-style=\"oblique\"";
    return attributes;
}

// positionData holds QFixedPoint positions relative to origin. They are shifted by origin before
// the outlines are made.
void SvgPaintEngine::drawGlyphsAsPath(QFontEngine* engine, const QPointF& origin, const quint32* glyphs,
                                      const void* positionData, int count)
{
    const QFixedPoint* positions = static_cast<const QFixedPoint*>(positionData);
    QVarLengthArray<QFixedPoint, 64> placed(count);
    QVarLengthArray<glyph_t, 64> ids(count);
    for (int i = 0; i < count; ++i) {
        placed[i] = QFixedPoint(positions[i].x + QFixed::fromReal(origin.x()), positions[i].y + QFixed::fromReal(origin.y()));
        ids[i] = glyphs[i];
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    engine->addGlyphsToPath(ids.data(), placed.data(), count, &path, QTextItem::RenderFlags());
    const QBrush savedBrush = brush;
    const QPen savedPen = pen;
    // QPainter paints text with the pen, so the outline is filled with the pen's brush and has no
    // stroke. Brush and pen are restored afterwards.
    brush = pen.brush();
    pen = QPen(Qt::NoPen);
    drawPath(path);
    brush = savedBrush;
    pen = savedPen;
}

void SvgPaintEngine::drawTextItem(const QPointF& origin, const QTextItem& item)
{
    // The text item is taken to be Qt's internal QTextItemInt to reach its font engine and glyphs.
    const QTextItemInt& ti = static_cast<const QTextItemInt&>(item);
    QFontEngine* engine = ti.fontEngine;
    if (!engine || ti.glyphs.numGlyphs <= 0 || clipHidesAll())
        return;
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush)
        return;

    QVarLengthArray<QFixedPoint> positions;
    QVarLengthArray<glyph_t> glyphs;
    // The identity transform keeps the positions in user coordinates, relative to origin. Mapping
    // happens later in drawTextRun.
    engine->getGlyphPositions(ti.glyphs, QTransform(), ti.flags, glyphs, positions);
    const int count = glyphs.size();

    // A fallback font engine holds several fonts; the glyph's top byte says which.
    int start = 0;
    while (start < count) {
        QFontEngine* font = engine;
        int end = count;
        QVarLengthArray<quint32, 128> ids;
        // Glyphs are split into runs of consecutive glyphs from the same font. For example
        // 0x00000012, 0x00000013 and 0x01000045 give a run of two glyphs (0x12 and 0x13) in font
        // 0, then one (0x45) in font 1.
        if (engine->type() == QFontEngine::Multi) {
            const quint32 which = glyphs[start] >> 24;
            end = start;
            while (end < count && (glyphs[end] >> 24) == which)
                ++end;
            // The low 24 bits are the glyph index within that font.
            font = static_cast<QFontEngineMulti*>(engine)->engine(int(which));
            for (int i = start; i < end; ++i)
                ids.append(glyphs[i] & 0xffffff);
        } else {
            for (int i = start; i < end; ++i)
                ids.append(glyphs[i]);
        }
        // A run whose font the engine does not give is skipped and not drawn.
        if (font)
            drawTextRun(font, origin, ids.constData(), positions.constData() + start, end - start);
        start = end;
    }
}

void SvgPaintEngine::drawTextRun(QFontEngine* font, const QPointF& origin, const quint32* ids, const void* positions,
                                 int n)
{
    const QFixedPoint* at = static_cast<const QFixedPoint*>(positions);
    const GlyphCharacters& characters = charactersOf(font);
    // A font without a file or a usable cmap is drawn as outlines.
    if (characters.isEmpty()) {
        drawGlyphsAsPath(font, origin, ids, at, n);
        return;
    }

    openGroups();
    QByteArray text;
    QByteArray xs;
    QByteArray ys;
    QVarLengthArray<quint32, 16> unmapped;
    QVarLengthArray<QFixedPoint, 16> unmappedAt;
    bool oneLine = true;
    double firstY = 0;
    int written = 0;
    bool rightToLeft = false;
    for (int i = 0; i < n; ++i) {
        const char32_t c = characters.character(ids[i]);
        // Zero, C0 and C1 controls, the two noncharacters FFFE and FFFF, and surrogates can't be
        // written as text. This also keeps appendEscaped from seeing them.
        if (c == 0 || c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xfffe || c == 0xffff
            || (c >= 0xd800 && c < 0xe000)) {
            // A ligature or a contextual form has no character of its own: its outline is drawn.
            unmapped.append(ids[i]);
            unmappedAt.append(at[i]);
            continue;
        }
        double x = origin.x() + at[i].x.toReal();
        double y = origin.y() + at[i].y.toReal();
        // Only a simple transform is applied here. Under any other transform the text sits inside
        // the matrix group.
        if (simpleTransform) {
            x = x * scale + matrix.dx();
            y = y * scale + matrix.dy();
        }
        if (written == 0)
            firstY = y;
        else
            xs += ' ';
        // One differing y, as in a superscript, makes the element list a y for every glyph.
        if (y != firstY)
            oneLine = false;
        // A tenth of a pixel places a glyph as exactly as a screen shows it, a byte a glyph less.
        appendNumber(xs, x, 1);
        if (!ys.isEmpty())
            ys += ' ';
        appendNumber(ys, y);
        appendEscaped(text, c);
        const QChar::Direction direction = QChar::direction(uint(c));
        if (direction == QChar::DirR || direction == QChar::DirAL)
            rightToLeft = true;
        ++written;
    }
    // All glyphs of the run that have characters go into one element, whatever positions they
    // have.
    if (written > 0) {
        QByteArray y;
        // Text on one line gets a single y, which SVG applies to all its characters.
        if (oneLine)
            appendNumber(y, firstY);
        writeTextElement(font, text, xs, oneLine ? y : ys, rightToLeft);
    }
    // Glyphs without characters are drawn as outlines after the text element, at their own
    // positions.
    if (!unmapped.isEmpty())
        drawGlyphsAsPath(font, origin, unmapped.constData(), unmappedAt.constData(), unmapped.size());
    flushIfFull();
}

// Writes one text element with a position for each character. xs and ys are already formatted
// lists, or a single y.
void SvgPaintEngine::writeTextElement(QFontEngine* font, const QByteArray& text, const QByteArray& xs,
                                      const QByteArray& ys, bool rightToLeft)
{
    // Called before the text element starts, since a gradient or texture fill writes its
    // definition into the buffer.
    const QByteArray fill = brushPaint(pen.brush());
    buffer += "<text x=\"";
    buffer += xs;
    buffer += "\" y=\"";
    buffer += ys;
    buffer += '"';
    buffer += fontAttributes(font, simpleTransform ? scale : 1.0);
    buffer += " fill=\"";
    buffer += fill;
    buffer += '"';
    const double alpha = alphaOf(pen.brush()) * opacity;
    if (alpha < 1.0) {
        buffer += " fill-opacity=\"";
        appendNumber(buffer, alpha, 3);
        buffer += '"';
    }
    // The glyphs come in the order they are shown: the viewer must not reorder them again.
    if (rightToLeft)
        buffer += " direction=\"ltr\" unicode-bidi=\"bidi-override\"";
    buffer += '>';
    buffer += text;
    buffer += "</text>\n";
}
