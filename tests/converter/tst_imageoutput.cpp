/*
 * Exercises image output from Converter against pages served by a local TestHttpServer, and checks
 * the saved files or in-memory bytes by loading them back with QImage, QSvgRenderer or an XML
 * reader. Each test builds an ImageSettings through settingsFor, changes the fields it is about,
 * and hands it to run, which converts once and gathers the result flag, every error signal and the
 * output bytes into an Outcome. initTestCase must run first: it starts the server and registers
 * the pages. The temporary folder and server are shared by all tests, so tests use distinct file
 * names or delete their file before running.
 */
#include "converter/converter.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Layout drives the expected numbers: header is red at 300x120, banner is green across the full
// width from y 120 to 170, '1st' is blue at 200x40 from y 170 to 210, an absolute red 10x10 marker
// sits at (100, 300), and a spacer fills the rest.
const QByteArray pageHtml =
    "<html><body style='margin:0'>"
    "<div id=header style='width:300px;height:120px;background:rgb(255,0,0)'></div>"
    "<div id=banner style='height:50px;background:rgb(0,255,0)'></div>"
    "<div id='1st' style='width:200px;height:40px;background:rgb(0,0,255)'></div>"
    "<div style='position:absolute;left:100px;top:300px;width:10px;height:10px;background:rgb(255,0,0)'></div>"
    "<div style='height:1290px'></div>"
    "</body></html>";
// The in-flow heights of the page add up to this: 120 + 50 + 40 + 1290 = 1500, the image height
// when no screen height is given.
const int pageHeight = 1500;

// Collected by run from a single conversion; memory holds Converter::output(), which is read
// whether or not a path was set.
struct Outcome {
    bool ok = false;
    QStringList errors;
    QByteArray memory;
};

// Colours within JPEG's loss of each other.
bool near(QRgb a, QRgb b)
{
    // The test is strict: a channel differing by 24 or more fails, and alpha is compared too, so
    // an opaque pixel never matches a transparent one.
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24
        && qAbs(qAlpha(a) - qAlpha(b)) < 24;
}

// Rasterises an SVG at its view box size onto a transparent canvas; an unreadable file gives a
// null image, which the caller's isNull check then rejects.
QImage readSvg(const QString& path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QImage();
    QImage image(renderer.viewBox().size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}

// Test functions run in their declaration order, each _data function supplying the rows of the
// test that follows it.
class tst_ImageOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void backgroundFollowsTheFormat_data();
    void backgroundFollowsTheFormat();
    void heightFollowsTheScreenHeight_data();
    void heightFollowsTheScreenHeight();
    void rendersOnlyTheElement_data();
    void rendersOnlyTheElement();
    void cropsToTheRectangle();
    void failsWithoutTouchingTheOutput_data();
    void failsWithoutTouchingTheOutput();
    void keepsTheResultInMemoryWithoutAPath();
    void rendersVeryTallPagesUpToTheLimit_data();
    void rendersVeryTallPagesUpToTheLimit();
    void pngHigherQualityIsNeverLarger();
    void svgKeepsTheTextAsText();

private:
    ImageSettings settingsFor(const QString& page, const QString& outputPath);
    Outcome run(const ImageSettings& settings);

    // Serves every page the tests load; it has to be listening before any settingsFor call,
    // because URLs are built from its port.
    TestHttpServer server;
    // Output folder shared by the tests for the length of the run, so repeated file names
    // overwrite each other.
    QTemporaryDir dir;
};

// Registers the static pages and the one dynamic route; a failed listen or folder aborts every
// test.
void tst_ImageOutput::initTestCase()
{
    QVERIFY(server.listen());
    QVERIFY(dir.isValid());
    server.route("/page.html", TestHttpResponse::html(pageHtml));
    server.route("/text.html", TestHttpResponse::html(
        "<html><body style='margin:20px;font:18px \\'Liberation Serif\\',serif'>"
        "<h1 style='color:#234'>Searchable words &amp; more</h1>"
        + QByteArray("<p>Column engine value page print layout record page result header page.</p>").repeated(40)
        + "</body></html>"));
    server.route("/blue.html", TestHttpResponse::html(
        "<html><body style='margin:0;background:rgb(0,0,255)'><div style='height:200px'></div></body></html>"));
    // The query string is used as the div height, so "/tall.html?30000" gives a page 30000 pixels
    // tall without registering a route for each size.
    server.handle("/tall.html", [](const TestHttpRequest& request) {
        return TestHttpResponse::html("<html><body style='margin:0'><div style='height:" + request.query.toLatin1()
                                      + "px;background:rgb(0,255,0)'></div></body></html>");
    });
}

// Gives every test the same baseline, a 1024-pixel wide screen, which is the image width the
// assertions expect.
ImageSettings tst_ImageOutput::settingsFor(const QString& page, const QString& outputPath)
{
    ImageSettings settings;
    settings.page = server.urlString(page);
    settings.outputPath = outputPath;
    // No script delay, so conversion does not wait for timers these static pages do not use.
    settings.load.jsDelay = 0;
    settings.screenWidth = 1024;
    return settings;
}

// Converts synchronously and returns only once convert() has returned, so the spy has already
// captured every error emitted during the conversion.
Outcome tst_ImageOutput::run(const ImageSettings& settings)
{
    // The second argument is passed as nullptr; the tests rely only on the settings.
    Converter converter(settings, nullptr);
    QSignalSpy errors(&converter, &Converter::error);
    Outcome outcome;
    outcome.ok = converter.convert();
    // Each signal emission is one list of arguments; only the first one, the message, is kept.
    for (const QList<QVariant>& e : errors)
        outcome.errors << e.first().toString();
    outcome.memory = converter.output();
    return outcome;
}

void tst_ImageOutput::backgroundFollowsTheFormat_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QRgb>("background");

    // Expected colours: opaque white where the page shows through an opaque output, fully
    // transparent black where it is left clear.
    const QRgb white = qRgba(255, 255, 255, 255);
    const QRgb clear = qRgba(0, 0, 0, 0);
    // JPEG cannot hold alpha, so the transparent request still ends in white there.
    QTest::newRow("jpg stays white") << "/page.html" << "a.jpg" << "jpg" << true << white;
    QTest::newRow("png transparent") << "/page.html" << "a.png" << "png" << true << clear;
    QTest::newRow("svg transparent") << "/page.html" << "a.svg" << "svg" << true << clear;
    QTest::newRow("png opaque when not asked") << "/page.html" << "b.png" << "png" << false << white;
    // With an empty format, the ".png" suffix alone has to select PNG, and with it transparency.
    QTest::newRow("format from the file name") << "/page.html" << "c.png" << "" << true << clear;
    // The row expects an opaque white background, so an upper-case suffix is not treated as PNG
    // here.
    QTest::newRow("upper case suffix is not png") << "/page.html" << "d.PNG" << "" << true << white;
    // Transparency also clears the body's own blue background, while the JPEG row below keeps it
    // because it has no alpha.
    QTest::newRow("body background removed") << "/blue.html" << "e.png" << "png" << true << clear;
    QTest::newRow("body background kept in jpg") << "/blue.html" << "e.jpg" << "jpg" << true << qRgba(0, 0, 255, 255);
}

void tst_ImageOutput::backgroundFollowsTheFormat()
{
    QFETCH(QString, page);
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(bool, transparent);
    QFETCH(QRgb, background);

    // Each row writes its own file name, apart from the repeated e.png/e.jpg pair of the blue
    // page, which the later row overwrites.
    ImageSettings settings = settingsFor(page, dir.filePath(file));
    settings.outputFormat = format;
    settings.transparent = transparent;
    const Outcome outcome = run(settings);
    QVERIFY(outcome.ok);
    QVERIFY(outcome.errors.isEmpty());

    // SVG output is rasterised for checking; other formats are read directly, with QImage guessing
    // the format from the file contents.
    const QImage image = file.endsWith(QLatin1String(".svg")) ? readSvg(dir.filePath(file))
                                                              : QImage(dir.filePath(file));
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 1024);
    // The probe (900, 190) falls in the row of the 200-wide blue div but to its right, so it sees
    // only the page background on either page.
    QVERIFY(near(image.pixel(900, 190), background));
    if (page == QLatin1String("/page.html"))
        QVERIFY(near(image.pixel(150, 60), qRgba(255, 0, 0, 255)));
    if (file.endsWith(QLatin1String(".svg"))) {
        // Shown at 96 CSS pixels to the inch, the drawing is as wide as the page.
        const QByteArray svg = TestSupport::readFile(dir.filePath(file));
        // 1024 CSS pixels at 96 per inch is 1024 / 96 * 25.4 = 270.933 mm.
        QVERIFY(svg.contains("width=\"270.933mm\""));
    }
}

void tst_ImageOutput::heightFollowsTheScreenHeight_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<int>("height");
    // A screen height of 0 means the image takes the content height, 1500.
    QTest::newRow("content height") << 0 << pageHeight;
    QTest::newRow("given height") << 300 << 300;
}

void tst_ImageOutput::heightFollowsTheScreenHeight()
{
    QFETCH(int, screenHeight);
    QFETCH(int, height);
    ImageSettings settings = settingsFor("/page.html", dir.filePath("height.png"));
    settings.screenHeight = screenHeight;
    QVERIFY(run(settings).ok);
    const QImage image(dir.filePath("height.png"));
    QCOMPARE(image.size(), QSize(1024, height));
}

void tst_ImageOutput::rendersOnlyTheElement_data()
{
    QTest::addColumn<QString>("elementId");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QRgb>("colour");

    // The probe (299, 119) is the bottom-right pixel of the header, so an image with even one
    // pixel of margin would fail it.
    QTest::newRow("id") << "header" << QSize(300, 120) << QPoint(299, 119) << qRgb(255, 0, 0);
    QTest::newRow("selector") << "#header" << QSize(300, 120) << QPoint(0, 0) << qRgb(255, 0, 0);
    QTest::newRow("fluid element keeps its width") << "banner" << QSize(1024, 50) << QPoint(1023, 49) << qRgb(0, 255, 0);
    // "#1st" is no valid CSS selector, since an id selector cannot start with a digit, so the
    // value must also be tried as a plain id.
    QTest::newRow("id that is no selector") << "1st" << QSize(200, 40) << QPoint(100, 20) << qRgb(0, 0, 255);
    // When no element matches, or the selector does not parse, the whole 1024x1500 page is
    // rendered and the probe finds the header.
    QTest::newRow("nothing matches") << "nothing" << QSize(1024, pageHeight) << QPoint(150, 60) << qRgb(255, 0, 0);
    QTest::newRow("invalid selector") << "a[" << QSize(1024, pageHeight) << QPoint(150, 60) << qRgb(255, 0, 0);
}

void tst_ImageOutput::rendersOnlyTheElement()
{
    QFETCH(QString, elementId);
    QFETCH(QSize, size);
    QFETCH(QPoint, probe);
    QFETCH(QRgb, colour);

    ImageSettings settings = settingsFor("/page.html", dir.filePath("element.png"));
    settings.elementId = elementId;
    QVERIFY(run(settings).ok);
    const QImage image(dir.filePath("element.png"));
    QCOMPARE(image.size(), size);
    // Or-ing in full alpha lets the check against an opaque qRgb pass whatever alpha the PNG
    // stores.
    QCOMPARE(image.pixel(probe) | 0xff000000, colour);
}

void tst_ImageOutput::cropsToTheRectangle()
{
    ImageSettings settings = settingsFor("/page.html", dir.filePath("crop.png"));
    // Only the left edge is cropped, so width 1024 - 100 = 924 and the height stays 1500.
    settings.crop.left = 100;
    QVERIFY(run(settings).ok);
    const QImage image(dir.filePath("crop.png"));
    QCOMPARE(image.size(), QSize(924, pageHeight));
    // The marker at the page's x = 100 is now at the image's left edge.
    QCOMPARE(image.pixel(0, 305), qRgb(255, 0, 0));
    // The marker spans page x 100 to 109, which is image x 0 to 9, and y 300 to 309, so y 305 hits
    // it; image x 10 is past it and white.
    QCOMPARE(image.pixel(9, 305), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(10, 305), qRgb(255, 255, 255));
}

void tst_ImageOutput::failsWithoutTouchingTheOutput_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("cropLeft");
    QTest::addColumn<QString>("error");

    // Cropping 2000 pixels off a 1024-wide page leaves nothing; rows that do not test cropping
    // pass -1.
    QTest::newRow("crop outside the page") << "old.png" << "png" << 2000 << "Will not output an empty image";
    // A suffix no image writer knows fails at saving time rather than at writing time.
    QTest::newRow("unknown format") << "old.xyz" << "" << -1 << "Could not save image";
    QTest::newRow("missing folder") << "missing/old.png" << "png" << -1 << "Could not write to output file";
    QTest::newRow("svg, crop outside the page") << "old.svg" << "svg" << 2000 << "Will not output an empty image";
    QTest::newRow("svg, missing folder") << "missing/old.svg" << "svg" << -1 << "Could not write to output file";
}

void tst_ImageOutput::failsWithoutTouchingTheOutput()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(int, cropLeft);
    QFETCH(QString, error);

    QTemporaryDir local;
    const QString path = local.filePath(file);
    // Paths with a folder point into a folder that does not exist, so only the flat names can be
    // given old contents beforehand.
    const bool existing = !file.contains(QLatin1Char('/'));
    if (existing)
        QVERIFY(TestSupport::writeFile(path, "old contents"));

    ImageSettings settings = settingsFor("/page.html", path);
    settings.outputFormat = format;
    settings.crop.left = cropLeft;
    const Outcome outcome = run(settings);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.errors, QStringList { error });
    // The old file is as it was and nothing else was left in the folder.
    const QStringList left = QDir(local.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // The listing includes hidden files, so a temporary file left beside the output would also
    // make the comparison fail.
    if (existing) {
        QCOMPARE(TestSupport::readFile(path), QByteArray("old contents"));
        QCOMPARE(left, QStringList { file });
    } else {
        QVERIFY(left.isEmpty());
    }
}

void tst_ImageOutput::keepsTheResultInMemoryWithoutAPath()
{
    // Taken before the run so that any file the conversion wrote into the shared folder would show
    // up as a difference.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    ImageSettings settings = settingsFor("/page.html", QString());
    settings.outputFormat = QStringLiteral("png");
    const Outcome outcome = run(settings);
    QVERIFY(outcome.ok);
    QImage image;
    QVERIFY(image.loadFromData(outcome.memory, "PNG"));
    QCOMPARE(image.size(), QSize(1024, pageHeight));
    // An empty output path must write no file, and the bytes come back through Converter::output()
    // instead.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
}

void tst_ImageOutput::rendersVeryTallPagesUpToTheLimit_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("ok");
    QTest::newRow("30000 pixels") << 30000 << true;
    QTest::newRow("40000 pixels") << 40000 << false;
}

void tst_ImageOutput::rendersVeryTallPagesUpToTheLimit()
{
    QFETCH(int, height);
    QFETCH(bool, ok);
    // The page height is passed in the query; a width of 64 keeps the 30000-pixel image small in
    // memory.
    ImageSettings settings = settingsFor(QStringLiteral("/tall.html?%1").arg(height), dir.filePath("tall.png"));
    settings.screenWidth = 64;
    // The 30000 row runs first and leaves tall.png behind, so it is removed here; the failing row
    // can then check that no file was written.
    QFile::remove(dir.filePath("tall.png"));
    const Outcome outcome = run(settings);
    QCOMPARE(outcome.ok, ok);
    if (ok) {
        const QImage image(dir.filePath("tall.png"));
        QCOMPARE(image.size(), QSize(64, height));
        QCOMPARE(image.pixel(32, height - 1), qRgb(0, 255, 0));
    } else {
        // The limit lies somewhere between 30000 and 40000 pixels of height; only the start of the
        // message is checked because the rest may vary.
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY(outcome.errors.first().startsWith(QLatin1String("Will not output an image larger than")));
        QVERIFY(!QFile::exists(dir.filePath("tall.png")));
    }
}

void tst_ImageOutput::pngHigherQualityIsNeverLarger()
{
    qint64 previous = -1;
    QImage first;
    // Qualities run upward, and each file has to be no larger than the one before; 94 is the
    // default named below.
    for (int quality : { 0, 50, 94, 100 }) {
        const QString path = dir.filePath(QStringLiteral("quality%1.png").arg(quality));
        ImageSettings settings = settingsFor("/text.html", path);
        settings.quality = quality;
        QVERIFY(run(settings).ok);
        const qint64 size = QFileInfo(path).size();
        // previous starts at -1 so the first quality has nothing to compare against.
        QVERIFY2(previous < 0 || size <= previous, qPrintable(QStringLiteral("quality %1: %2 > %3").arg(quality).arg(size).arg(previous)));
        previous = size;
        // Lossless at every quality.
        const QImage image(path);
        // The first decoded image is the reference, and every later quality must decode to exactly
        // the same pixels.
        if (first.isNull())
            first = image;
        else
            QCOMPARE(image, first);
    }
    // The default quality (94) compresses: a page of text takes far less than its raw pixels.
    const QImage image(dir.filePath(QStringLiteral("quality94.png")));
    // Four bytes per pixel uncompressed; the saved file must be under a twentieth of that.
    const qint64 raw = qint64(image.width()) * image.height() * 4;
    QVERIFY2(QFileInfo(dir.filePath(QStringLiteral("quality94.png"))).size() < raw / 20,
             qPrintable(QString::number(QFileInfo(dir.filePath(QStringLiteral("quality94.png"))).size())));
}

void tst_ImageOutput::svgKeepsTheTextAsText()
{
    const QString path = dir.filePath(QStringLiteral("text.svg"));
    QVERIFY(run(settingsFor("/text.html", path)).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString text;
    // path elements would mean glyph outlines and text elements real text; both are counted over
    // the whole document.
    int paths = 0;
    int texts = 0;
    while (!xml.atEnd()) {
        // Only start tags count, and readElementText consumes up to the matching end tag, so text
        // inside a text element is not counted twice.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("path"))
            ++paths;
        if (xml.name() == QLatin1String("text")) {
            ++texts;
            // The reader resolves the entity, so "&amp;" in the page comes back as "&".
            text += xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY2(text.contains(QStringLiteral("Searchable words & more")), qPrintable(text.left(200)));
    // The phrase occurs once in each of the 40 repeated paragraphs.
    QCOMPARE(text.count(QStringLiteral("print layout record")), 40);
    // Glyphs are not drawn as outlines.
    QCOMPARE(paths, 0);
    // The heading plus 40 paragraphs give at least 41 text elements; more are allowed if lines are
    // split.
    QVERIFY(texts >= 41);
}

QTEST_MAIN(tst_ImageOutput)
#include "tst_imageoutput.moc"
