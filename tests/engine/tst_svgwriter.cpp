/*
 * Checks SvgWriter, a paint device that writes what a QPainter draws to a QIODevice as SVG.
 * Helpers parse the output back into a flat element list, and drawTwice paints the same function
 * into a raster image and into SVG, then renders the SVG with QSvgRenderer so sampled pixels can
 * be compared. The cases check several things: text stays a searchable text element, a repeated
 * image is embedded once and reused, and clips leave no empty groups. They also check that output
 * streams during painting, that device failures are reported, and that same-coloured rectangles
 * merge into one path only when that looks the same.
 */
#include "engine/svgwriter.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

namespace {

// One parsed element: its attributes, its own text and its count of direct child elements.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    int children = 0;
};

// Every element of the drawing in document order, or an empty list when it is not well-formed XML.
QVector<Element> elementsOf(const QByteArray& svg)
{
    QVector<Element> elements;
    // Indices of the elements still open, innermost last; they credit children and text to the
    // right parent.
    QVector<int> open;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!open.isEmpty())
                ++elements[open.last()].children;
            open.append(elements.size());
            elements.append(Element{xml.name().toString(), xml.attributes(), QString(), 0});
        } else if (token == QXmlStreamReader::Characters && !open.isEmpty()) {
            // Character data goes to the innermost open element and is joined across tokens.
            elements[open.last()].text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
        }
    }
    // Any parse error discards everything, so tests see an empty list.
    if (xml.hasError())
        return {};
    return elements;
}

QVector<Element> named(const QVector<Element>& elements, const QString& name)
{
    QVector<Element> found;
    for (const Element& e : elements) {
        if (e.name == name)
            found.append(e);
    }
    return found;
}

// A device that takes nothing: every write fails.
class RefusingDevice : public QIODevice {
protected:
    // Every write returns -1, so the writer sees the device fail.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// A drawing made twice on a 200 x 200 canvas of the given background: straight into an image, and
// as SVG read back by Qt's SVG renderer.
struct TwoDrawings {
    QImage raster;
    QByteArray svg;
    bool written = false;
    QImage rendered; // null when the SVG does not parse
};

// Each painter lives in its own scope so that it ends before its result is read: the raster one
// before the SVG drawing, the SVG one before failed() and the buffer are checked.
TwoDrawings drawTwice(const std::function<void(QPainter*)>& draw, const QColor& background)
{
    TwoDrawings result;
    result.raster = QImage(200, 200, QImage::Format_ARGB32);
    result.raster.fill(background);
    {
        QPainter painter(&result.raster);
        draw(&painter);
    }
    QBuffer buffer(&result.svg);
    buffer.open(QIODevice::WriteOnly);
    SvgWriter writer(&buffer, QSize(200, 200));
    {
        QPainter painter(&writer);
        draw(&painter);
    }
    result.written = !writer.failed();
    QSvgRenderer renderer(result.svg);
    // When the SVG does not parse, rendered stays null, and callers check for that.
    if (renderer.isValid()) {
        result.rendered = QImage(200, 200, QImage::Format_ARGB32);
        // Filled with the same background as the raster, so uncovered pixels compare equal.
        result.rendered.fill(background);
        QPainter painter(&result.rendered);
        renderer.render(&painter);
    }
    return result;
}

// The first point where the two images differ by tolerance or more in a channel, described; empty
// when there is none.
QString differenceAt(const QImage& a, const QImage& b, const QVector<QPoint>& points, int tolerance)
{
    // Only red, green and blue are compared and alpha is ignored; with tolerance 40, a channel may
    // differ by up to 39.
    for (const QPoint& p : points) {
        const QColor x = a.pixelColor(p);
        const QColor y = b.pixelColor(p);
        if (qAbs(x.red() - y.red()) >= tolerance || qAbs(x.green() - y.green()) >= tolerance
            || qAbs(x.blue() - y.blue()) >= tolerance)
            return QStringLiteral("(%1,%2): %3 vs %4").arg(p.x()).arg(p.y()).arg(x.name(), y.name());
    }
    return QString();
}

} // namespace

class tst_SvgWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textIsWrittenAsText_data();
    void textIsWrittenAsText();
    void eachImageIsWrittenOnce();
    void clipsMakeNoEmptyGroups();
    void writesWhileDrawing();
    void reportsAFailedDevice();
    void rendersLikeTheRasterDrawing();
    void rectanglesOfOneColourShareAPath_data();
    void rectanglesOfOneColourShareAPath();
};

void tst_SvgWriter::textIsWrittenAsText_data()
{
    QTest::addColumn<bool>("glyphRun");
    QTest::addColumn<QString>("family");
    // The engine hands its text over as glyph runs without characters; QPainter::drawText keeps them.
    QTest::newRow("glyph run, sans") << true << "Liberation Sans";
    QTest::newRow("glyph run, serif") << true << "Liberation Serif";
    QTest::newRow("drawText, mono") << false << "Liberation Mono";
}

void tst_SvgWriter::textIsWrittenAsText()
{
    QFETCH(bool, glyphRun);
    QFETCH(QString, family);
    // Skipped without the fonts, since the family name is checked in the output.
    if (!QFontDatabase().families().contains(family))
        QSKIP("fonts-liberation is not installed");

    // Angle brackets, an ampersand, a dash and an accented letter: the parsed text must equal
    // these characters, so escaping and non-ASCII both round-trip.
    const QString words = QStringLiteral("Searchable <words> & more \u2014 caf\u00e9");
    QFont font(family);
    font.setPixelSize(20);
    QByteArray svg;
    QBuffer buffer(&svg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    SvgWriter writer(&buffer, QSize(400, 100));
    QPainter painter(&writer);
    painter.setPen(QColor(0x12, 0x34, 0x56));
    if (glyphRun) {
        QTextLayout layout(words, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // The glyph runs are drawn at x 0 after a 10 px shift, so the first position is 10 in both
        // branches.
        painter.translate(10, 0);
        for (const QGlyphRun& run : layout.glyphRuns())
            painter.drawGlyphRun(QPointF(0, 50), run);
    } else {
        painter.setFont(font);
        // drawText takes a baseline, so adding the ascent puts the line's top at 50, as with the
        // glyph run.
        painter.drawText(QPointF(10, 50 + QFontMetricsF(font).ascent()), words);
    }
    QVERIFY(painter.end());

    const QVector<Element> texts = named(elementsOf(svg), QStringLiteral("text"));
    QCOMPARE(texts.size(), 1);
    const Element& text = texts.first();
    QCOMPARE(text.text, words);
    // font-family names the family quoted first, followed by at least one fallback.
    QVERIFY2(text.attributes.value(QStringLiteral("font-family")).startsWith(QStringLiteral("'") + family + QStringLiteral("', ")),
             qPrintable(text.attributes.value(QStringLiteral("font-family")).toString()));
    QCOMPARE(text.attributes.value(QStringLiteral("font-size")).toDouble(), 20.0);
    QCOMPARE(text.attributes.value(QStringLiteral("fill")).toString(), QStringLiteral("#123456"));
    // One position per character, from the left edge of the first.
    const QStringList xs = text.attributes.value(QStringLiteral("x")).toString().split(QLatin1Char(' '));
    // QString size counts UTF-16 units; every character here is one unit, so this means one x per
    // character.
    QCOMPARE(xs.size(), words.size());
    QCOMPARE(xs.first().toDouble(), 10.0);
    // No outlines beside the text.
    QVERIFY(named(elementsOf(svg), QStringLiteral("path")).isEmpty());
}

void tst_SvgWriter::eachImageIsWrittenOnce()
{
    // An opaque photo and a half-transparent icon, expected below as JPEG and PNG respectively.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(200, 30, 30));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255, 128));

    QByteArray svg;
    QBuffer buffer(&svg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    SvgWriter writer(&buffer, QSize(800, 800));
    QPainter painter(&writer);
    painter.drawImage(QPointF(0, 0), photo);
    painter.drawImage(QRectF(0, 300, 150, 100), photo);
    painter.drawImage(QPointF(400, 0), icon);
    // The photo is drawn three times, once scaled, and the icon once: two embedded images and four
    // use references.
    painter.drawImage(QPointF(400, 500), photo);
    QVERIFY(painter.end());

    const QVector<Element> elements = elementsOf(svg);
    const QVector<Element> images = named(elements, QStringLiteral("image"));
    QCOMPARE(images.size(), 2);
    QCOMPARE(named(elements, QStringLiteral("use")).size(), 4);
    // Images appear in the order they were first drawn: the opaque photo as JPEG, the translucent
    // icon as PNG.
    QVERIFY(images.at(0).attributes.value(QStringLiteral("xlink:href")).startsWith(QStringLiteral("data:image/jpeg;base64,")));
    QVERIFY(images.at(1).attributes.value(QStringLiteral("xlink:href")).startsWith(QStringLiteral("data:image/png;base64,")));
}

void tst_SvgWriter::clipsMakeNoEmptyGroups()
{
    QByteArray svg;
    QBuffer buffer(&svg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    SvgWriter writer(&buffer, QSize(200, 200));
    QPainter painter(&writer);
    // Clips that nothing is drawn under leave nothing behind.
    painter.setClipRect(QRect(0, 0, 50, 50));
    // setClipRect replaces the clip by default, so only 20,20 100x100 applies to the fills below.
    painter.setClipRect(QRect(10, 10, 50, 50));
    painter.setClipRect(QRect(20, 20, 100, 100));
    painter.fillRect(QRect(0, 0, 200, 200), Qt::red);
    painter.fillRect(QRect(50, 50, 10, 10), Qt::blue);
    // A clip that hides everything draws nothing.
    painter.setClipRect(QRect(300, 300, 10, 10));
    // The fill never meets the clip, so no element is expected from it.
    painter.fillRect(QRect(0, 0, 200, 200), Qt::green);
    painter.setClipping(false);
    // Drawn unclipped, outside any group.
    painter.fillRect(QRect(0, 190, 10, 10), Qt::black);
    QVERIFY(painter.end());

    const QVector<Element> elements = elementsOf(svg);
    QVERIFY(!elements.isEmpty());
    const QVector<Element> groups = named(elements, QStringLiteral("g"));
    // One group for the clip, holding the red and blue fills.
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().children, 2);
    const QVector<Element> clips = named(elements, QStringLiteral("clipPath"));
    QCOMPARE(clips.size(), 1);
    int clipAt = 0;
    // The clip's rect is the element right after clipPath, since elements are kept in document
    // order.
    while (elements.at(clipAt).name != QLatin1String("clipPath"))
        ++clipAt;
    const Element clipRect = elements.at(clipAt + 1);
    QCOMPARE(clipRect.name, QStringLiteral("rect"));
    QCOMPARE(clipRect.attributes.value(QStringLiteral("x")).toString(), QStringLiteral("20"));
    QCOMPARE(clipRect.attributes.value(QStringLiteral("width")).toString(), QStringLiteral("100"));
    // Four rects: the clip's, the two clipped fills and the black one.
    QCOMPARE(named(elements, QStringLiteral("rect")).size(), 4);
}

void tst_SvgWriter::writesWhileDrawing()
{
    QByteArray svg;
    QBuffer buffer(&svg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // A tall canvas, so 5000 rectangles 20 px apart each get their own place.
    SvgWriter writer(&buffer, QSize(1000, 100000));
    QPainter painter(&writer);
    for (int i = 0; i < 5000; ++i)
        painter.fillRect(QRect(i % 900, i * 20, 100, 10), QColor(i % 255, 0, 0));
    // Most of the drawing is on the device before the painter ends.
    const qint64 before = svg.size();
    QVERIFY(painter.end());
    // More than three quarters of the final output must already be written before end.
    QVERIFY2(before > svg.size() * 3 / 4, qPrintable(QStringLiteral("%1 of %2").arg(before).arg(svg.size())));
    QCOMPARE(named(elementsOf(svg), QStringLiteral("rect")).size(), 5000);
}

void tst_SvgWriter::reportsAFailedDevice()
{
    RefusingDevice device;
    // The device opens, so only the writes fail.
    QVERIFY(device.open(QIODevice::WriteOnly));
    SvgWriter writer(&device, QSize(100, 100));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 10, 10), Qt::red);
    painter.end();
    QVERIFY(writer.failed());

    QByteArray svg;
    QBuffer buffer(&svg);
    // A buffer opened only for reading makes begin on the writer fail at once.
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    SvgWriter unwritable(&buffer, QSize(100, 100));
    QPainter refused;
    QVERIFY(!refused.begin(&unwritable));
}

void tst_SvgWriter::rendersLikeTheRasterDrawing()
{
    // A gradient, a stroked and filled ellipse and a rotated fill, each sampled below.
    auto draw = [](QPainter* painter) {
        painter->fillRect(QRect(0, 0, 200, 200), Qt::white);
        QLinearGradient gradient(0, 0, 200, 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter->fillRect(QRect(0, 0, 200, 40), gradient);
        painter->setPen(QPen(Qt::blue, 6));
        painter->setBrush(Qt::yellow);
        painter->drawEllipse(QRectF(20, 60, 80, 80));
        painter->save();
        painter->translate(150, 150);
        painter->rotate(45);
        painter->fillRect(QRect(-20, -20, 40, 40), Qt::green);
        painter->restore();
    };
    // The background is transparent, but the white fill covers the whole canvas.
    const TwoDrawings drawings = drawTwice(draw, Qt::transparent);
    QVERIFY(drawings.written);
    QVERIFY(!drawings.rendered.isNull());
    // Sample points: the gradient's dark and light ends, the ellipse's yellow inside and its blue
    // outline (left edge at 20, 6 px pen), the rotated square's centre, a point 26 px above it
    // inside its corner, and plain white.
    const QVector<QPoint> points = { {5, 20}, {195, 20}, {60, 100}, {23, 100}, {150, 150}, {150, 124}, {180, 180} };
    // A channel may differ by up to 39, leaving room for antialiasing and gradient rendering.
    const QString difference = differenceAt(drawings.raster, drawings.rendered, points, 40);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_SvgWriter::rectanglesOfOneColourShareAPath_data()
{
    QTest::addColumn<QVector<QRect>>("rects");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("outlined");
    QTest::addColumn<bool>("interrupted"); // an ellipse is drawn after the first rectangle
    QTest::addColumn<int>("rectElements");
    QTest::addColumn<int>("pathElements");

    // Five touching cells of one colour, the last drawing the third again.
    const QVector<QRect> cells = { {10, 10, 60, 20}, {70, 10, 60, 20}, {10, 30, 60, 20}, {70, 30, 60, 20}, {10, 30, 60, 20} };
    const QVector<QRect> overlapping = { {10, 10, 100, 100}, {60, 60, 100, 100} };
    // Opaque, with no pen, drawn one after another: one path and no rect elements.
    QTest::newRow("table cells, one colour, one drawn twice") << cells << QColor(Qt::darkBlue) << false << false << 0 << 1;
    // A single rectangle stays a rect.
    QTest::newRow("one rectangle") << QVector<QRect>{ {20, 20, 50, 50} } << QColor(Qt::red) << false << false << 1 << 0;
    QTest::newRow("overlapping, opaque") << overlapping << QColor(Qt::red) << false << false << 0 << 1;
    // Merging half-transparent rectangles would paint the overlap once instead of twice, so both
    // stay rects; point 85,85 lies in that overlap.
    QTest::newRow("overlapping, translucent") << overlapping << QColor(255, 0, 0, 128) << false << false << 2 << 0;
    // With a pen, each rectangle keeps its own outline, so none are merged.
    QTest::newRow("outlined") << overlapping << QColor(Qt::yellow) << true << false << 2 << 0;
    // The ellipse between the first and second rectangle is the one path, and the two rectangles
    // stay rects on either side of it.
    QTest::newRow("another shape between") << overlapping << QColor(Qt::red) << false << true << 2 << 1;
}

void tst_SvgWriter::rectanglesOfOneColourShareAPath()
{
    QFETCH(QVector<QRect>, rects);
    QFETCH(QColor, colour);
    QFETCH(bool, outlined);
    QFETCH(bool, interrupted);
    QFETCH(int, rectElements);
    QFETCH(int, pathElements);

    auto draw = [&](QPainter* painter) {
        painter->setPen(outlined ? QPen(Qt::black, 4) : QPen(Qt::NoPen));
        painter->setBrush(colour);
        for (int i = 0; i < rects.size(); ++i) {
            // The ellipse comes after the first rectangle, inside save and restore, so the
            // rectangles keep their brush.
            if (interrupted && i == 1) {
                painter->save();
                painter->setBrush(Qt::green);
                painter->drawEllipse(QRect(120, 10, 60, 40));
                painter->restore();
            }
            painter->drawRect(rects.at(i));
        }
    };
    const TwoDrawings drawings = drawTwice(draw, Qt::white);
    QVERIFY(drawings.written);
    const QVector<Element> elements = elementsOf(drawings.svg);
    QCOMPARE(named(elements, QStringLiteral("rect")).size(), rectElements);
    QCOMPARE(named(elements, QStringLiteral("path")).size(), pathElements);
    QVERIFY(!drawings.rendered.isNull());
    // Inside every rectangle, where two overlap, and on outlines.
    QVector<QPoint> points;
    for (const QRect& r : rects)
        points << r.center() << r.topLeft() + QPoint(1, 1) << r.bottomRight() - QPoint(3, 3);
    // 85,85 lies where the two overlapping rectangles meet; 150,30 is the ellipse's centre.
    points << QPoint(85, 85) << QPoint(150, 30);
    // Tolerance 24, tighter than in the gradient drawing.
    const QString difference = differenceAt(drawings.raster, drawings.rendered, points, 24);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(tst_SvgWriter)
#include "tst_svgwriter.moc"
