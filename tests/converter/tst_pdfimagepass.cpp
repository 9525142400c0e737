/*
 * Prints one page to PDF with qpdf and Poppler as the readers, checking how the page's raster
 * images reach the PDF. initTestCase builds test pictures in memory, encodes them, serves them
 * within a single page, converts once and extracts every image object; each test then inspects
 * that shared list or renders pages of the same file. JPEG files are matched by pixel size and
 * compared by raw stream bytes, the PNG by its decoded Flate pixels, and the SVG by counting its
 * colours on the rendered last page.
 */
#include "converter/converter_p.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"
#include "support/testsettings.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <memory>

namespace {

using TestSupport::letterPdfSettings;
using TestSupport::pageSettings;

// A quality of -1 leaves the writer's default; if writing fails the buffer can stay empty, which
// initTestCase checks for.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A picture with gradients and blocks, different for every seed.
QImage picture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alternates across 16x16 squares; adding the seed flips the pattern between
            // neighbouring seeds.
            const bool block = ((x / 16) + (y / 16) + seed) % 2;
            image.setPixel(x, y, qRgb((x * 255 / width + seed * 80) % 256, (y * 255 / height) % 256,
                                      block ? 200 - seed * 60 : 40 + seed * 30));
        }
    }
    return image;
}

// Looks the same turned a quarter: only its EXIF orientation can keep its bytes out of the PDF.
QImage rings(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance from the exact centre of the pixel grid, so a quarter turn maps every pixel
            // onto one at the same distance and the same colour.
            const double r = std::hypot(x - (size - 1) / 2.0, y - (size - 1) / 2.0);
            image.setPixel(x, y, qRgb(int(r * 7) % 256, 255 - int(r * 5) % 256, 90));
        }
    }
    return image;
}

// A JPEG with an EXIF segment saying: turn it a quarter clockwise to show it (orientation 6).
QByteArray withOrientation6(const QByteArray& jpeg)
{
    // Zero bytes are embedded in the literal, so its length is taken from sizeof rather than from
    // a string function.
    static const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0"
                               "II\x2A\x00\x08\x00\x00\x00"
                               "\x01\x00"
                               "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                               "\x00\x00\x00\x00";
    // The segment is placed after the first two bytes, which a JPEG file uses for its start
    // marker, ahead of all its other segments; sizeof - 1 drops only the literal's terminating
    // null.
    return jpeg.left(2) + QByteArray(exif, sizeof(exif) - 1) + jpeg.mid(2);
}

// One image object as qpdf sees it, with its size from the /Width and /Height entries of its
// dictionary.
struct PdfImage {
    int width = 0;
    int height = 0;
    // Set only when /Filter is a single name; a missing filter or an array of filters leaves it
    // empty.
    QByteArray filter;
    // Stream bytes still encoded, which for a DCT image are exactly the bytes of the JPEG file.
    QByteArray raw;
    // The pixels of a Flate stream; empty for the rest.
    QByteArray decoded;
};

// Every image object of the PDF with its stream as stored.
QList<PdfImage> pdfImages(const QString& path)
{
    // Every stream whose /Subtype is /Image is included, so an image drawn on several pages is
    // listed once per object, not once per use.
    QList<PdfImage> images;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        PdfImage image;
        QPDFObjectHandle dict = object.getDict();
        image.width = int(dict.getKey("/Width").getIntValue());
        image.height = int(dict.getKey("/Height").getIntValue());
        if (dict.getKey("/Filter").isName())
            image.filter = QByteArray::fromStdString(dict.getKey("/Filter").getName());
        // getRawStreamData returns the bytes without applying the stream's filters.
        std::shared_ptr<Buffer> raw = object.getRawStreamData();
        image.raw = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), int(raw->getSize()));
        if (image.filter == "/FlateDecode") {
            // qpdf_dl_generalized lets qpdf decode general filters such as Flate, giving the raw
            // pixel bytes for comparison.
            std::shared_ptr<Buffer> decoded = object.getStreamData(qpdf_dl_generalized);
            image.decoded = QByteArray(reinterpret_cast<const char*>(decoded->getBuffer()), int(decoded->getSize()));
        }
        images.append(image);
    }
    return images;
}

// The four test pictures all differ in size, so a size finds at most the image made from one
// source.
QList<PdfImage> ofSize(const QList<PdfImage>& images, const QSize& size)
{
    QList<PdfImage> found;
    for (const PdfImage& image : images) {
        if (QSize(image.width, image.height) == size)
            found.append(image);
    }
    return found;
}

// The box of the pixels that are not white.
QRect inkBox(const QImage& image)
{
    // Starts as a null rectangle; uniting it with 1x1 rectangles grows it to the bounding box, and
    // it stays empty on a page that is all white.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts as ink if its grey, red or blue value falls below 245.
            if (qGray(image.pixel(x, y)) < 245 || qRed(image.pixel(x, y)) < 245 || qBlue(image.pixel(x, y)) < 245)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}

// The printed PDF carries the page's JPEG files unchanged, and nothing else is touched.
class tst_PdfImagePass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Shown at 360x240 and 288x192, each picture is drawn three times its pixel size, at the
        // same 3:2 ratio.
        first = picture(120, 80, 0);
        second = picture(96, 64, 1);
        firstJpeg = encode(first, "jpeg", 90);
        secondJpeg = encode(second, "jpeg", 90);
        png = encode(picture(64, 48, 2), "png");
        // Its pixels look the same turned, so no pixel comparison can tell the EXIF turn apart;
        // the bytes are checked instead.
        turnedJpeg = withOrientation6(encode(rings(72), "jpeg", 90));
        QVERIFY(!firstJpeg.isEmpty() && !secondJpeg.isEmpty() && !png.isEmpty());

        QVERIFY(server.listen());
        // Each JPEG on a page of its own, shown larger than its pixels, so that the rendering can
        // be compared with the source.
        server.route("/", TestHttpResponse::html(
            "<html><body style='margin:0'>"
            "<div style='page-break-after:always'><img src='/first.jpg' style='width:360px;height:240px'></div>"
            "<div style='page-break-after:always'><img src='/second' style='width:288px;height:192px'></div>"
            "<img src='/picture.png'> <img src='/turned.jpg'> <img src='/logo.svg' style='width:300px'></body></html>"));
        // The content type alone names this one a JPEG; /second below can only be recognised by
        // its contents.
        server.route("/first.jpg", TestHttpResponse::text("image/jpeg", firstJpeg));
        // Known by its first bytes only.
        server.route("/second", TestHttpResponse::text("application/octet-stream", secondJpeg));
        server.route("/picture.png", TestHttpResponse::text("image/png", png));
        server.route("/turned.jpg", TestHttpResponse::text("image/jpeg", turnedJpeg));
        server.route("/logo.svg", TestHttpResponse::text("image/svg+xml",
            "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
            "<rect width='100' height='50' fill='#00ff00'/><circle cx='50' cy='25' r='20' fill='#ff00ff'/></svg>"));

        // The PDF is printed once, and every later test reads this same file and the image list
        // extracted from it.
        output = dir.filePath("page.pdf");
        // The positional arguments are passed as the printing setup these tests share; only the
        // page object added below changes the content.
        Converter converter(letterPdfSettings(output), false, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/")), nullptr);
        QVERIFY(converter.convert());
        images = pdfImages(output);
    }

    void jpegsKeepTheirBytes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("by content type") << QSize(120, 80) << firstJpeg;
        QTest::newRow("by first bytes") << QSize(96, 64) << secondJpeg;
    }

    void jpegsKeepTheirBytes()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, served);
        const QList<PdfImage> found = ofSize(images, size);
        // Exactly one image at the source's size, stored with DCT and the same bytes as served,
        // means the file was passed through without being re-encoded.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().filter, QByteArray("/DCTDecode"));
        QVERIFY(found.first().raw == served);
    }

    void pagesStillShowTheImages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QImage>("source");
        QTest::newRow("first") << 0 << first;
        QTest::newRow("second") << 1 << second;
    }

    void pagesStillShowTheImages()
    {
        QFETCH(int, page);
        QFETCH(QImage, source);
        std::unique_ptr<Poppler::Document> document(PdfTestUtil::openPdf(output));
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> printed(document->page(page));
        QVERIFY(printed);
        // Rendered at 96 dpi and converted to RGB32, so pixel() returns plain RGB values for
        // inkBox and the comparison.
        const QImage rendered = printed->renderToImage(96, 96).convertToFormat(QImage::Format_RGB32);
        const QRect box = inkBox(rendered);
        // The ink box has to be larger than the 120x80 and 96x64 sources, which confirms the
        // picture was drawn enlarged on its page.
        QVERIFY2(box.width() > 100 && box.height() > 60, qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
        // Shown whole, not cut or stretched (a pixel of rounding either way).
        QVERIFY(std::abs(double(box.width()) / box.height() - double(source.width()) / source.height()) < 0.03);
        // The rendered picture is cut out, scaled back to the source size and compared on a grid
        // every 4 pixels, keeping 4 pixels away from the edges where resampling blurs.
        const QImage shown = rendered.copy(box).scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        long difference = 0;
        long values = 0;
        for (int y = 4; y < source.height() - 4; y += 4) {
            for (int x = 4; x < source.width() - 4; x += 4) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = source.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                values += 3;
            }
        }
        // Passes while the mean absolute difference per channel stays at or below 12 out of 255.
        QVERIFY2(difference <= 12 * values, qPrintable(QString::number(double(difference) / values)));
    }

    // Pictures that are no JPEG file (a PNG here; a GIF, a canvas) are stored losslessly: the
    // printer's JPEG of them would blur their edges.
    void pngStoredLossless()
    {
        const QList<PdfImage> found = ofSize(images, QSize(64, 48));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().filter, QByteArray("/FlateDecode"));
        const QImage source = picture(64, 48, 2);
        const QByteArray& stored = found.first().decoded;
        // Three bytes per pixel, RGB without alpha, in rows: 64 * 48 * 3 = 9216 bytes.
        QCOMPARE(stored.size(), 64 * 48 * 3);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Byte offset of pixel (x, y): for example (1, 0) starts at byte 3 and (0, 1) at
                // byte 192.
                const char* rgb = stored.constData() + (y * 64 + x) * 3;
                QCOMPARE(qRgb(uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2])), source.pixel(x, y));
            }
        }
    }

    void turnedJpegNotReplaced()
    {
        bool seen = false;
        for (const PdfImage& image : images) {
            // However the printer stored the turned picture, its stream must not equal the served
            // file, whose EXIF turn would then be applied or dropped a second time.
            QVERIFY(image.raw != turnedJpeg);
            seen = seen || (image.width == 72 && image.height == 72);
        }
        // Printed, upright or turned, as the printer wrote it.
        QVERIFY(seen);
    }

    // An SVG image is printed as the drawing it is: no picture of it among the PDF's images, and its
    // shapes still on the page.
    void svgImageStaysDrawing()
    {
        // Sizes of the four raster sources; any image object of another size would be a picture
        // made from the SVG.
        const QList<QSize> rasters = {QSize(120, 80), QSize(96, 64), QSize(64, 48), QSize(72, 72)};
        for (const PdfImage& image : images)
            QVERIFY2(rasters.contains(QSize(image.width, image.height)),
                     qPrintable(QStringLiteral("an image of %1x%2").arg(image.width).arg(image.height)));
        std::unique_ptr<Poppler::Document> document(PdfTestUtil::openPdf(output));
        QVERIFY(document);
        // The SVG comes last on the page, after the second forced page break, so it is drawn on
        // the final page.
        std::unique_ptr<Poppler::Page> last(document->page(document->numPages() - 1));
        QVERIFY(last);
        const QImage rendered = last->renderToImage(96, 96).convertToFormat(QImage::Format_RGB32);
        int green = 0;
        int magenta = 0;
        for (int y = 0; y < rendered.height(); ++y) {
            for (int x = 0; x < rendered.width(); ++x) {
                // Only exact colours are counted, so anti-aliased edge pixels do not count toward
                // either total.
                green += rendered.pixel(x, y) == qRgb(0, 255, 0);
                magenta += rendered.pixel(x, y) == qRgb(255, 0, 255);
            }
        }
        // Both the rectangle and the circle have to show in large areas of their pure colours.
        QVERIFY2(green > 3000 && magenta > 1000, qPrintable(QStringLiteral("%1 green, %2 magenta").arg(green).arg(magenta)));
    }

private:
    // Holds the printed PDF for every test in the class.
    QTemporaryDir dir;
    TestHttpServer server;
    // The decoded sources are kept so the rendered pages can be compared with them.
    QImage first;
    QImage second;
    QByteArray firstJpeg;
    QByteArray secondJpeg;
    QByteArray png;
    // Served bytes including the inserted EXIF segment, used as the reference that no image stream
    // may equal.
    QByteArray turnedJpeg;
    QString output;
    // Filled once in initTestCase and only read by the tests after it.
    QList<PdfImage> images;
};

QTEST_MAIN(tst_PdfImagePass)
#include "tst_pdfimagepass.moc"
