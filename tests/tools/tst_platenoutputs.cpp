// The command on the bundled examples, one output kind at a time, each output read back by what
// consumes it: Poppler for the PDF, an XML reader for the SVG, pixels for the image, the MIME structure
// for the archive.

#include "platenprocess.h"
#include "support/testsupport.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

QString example(const QString& name)
{
    return TestSupport::sourcePath(QStringLiteral("examples/") + name);
}

QString pdfText(Poppler::Document* document, int page)
{
    std::unique_ptr<Poppler::Page> p(document->page(page));
    return p ? p->text(QRectF()) : QString();
}

// Pixels close to the examples' blue (#2a6f97): the chart's bars and the banner.
int bluePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - 0x2a) < 12 && qAbs(c.green() - 0x6f) < 12 && qAbs(c.blue() - 0x97) < 12)
                ++count;
        }
    }
    return count;
}

}

class tst_PlatenOutputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pdf_data();
    void pdf();
    void pdfToStandardOutputFromStandardInput();
    void svg();
    void image_data();
    void image();
    void mhtml_data();
    void mhtml();

private:
    QTemporaryDir dir;
};

void tst_PlatenOutputs::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QFile::exists(platenProgram()));
}

void tst_PlatenOutputs::pdf_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("minimumPages");
    QTest::addColumn<QString>("firstPageText");
    QTest::addColumn<QString>("secondPageText");
    QTest::addColumn<QString>("sideFileLine");

    // The table runs over several pages, its header printed again on each.
    QTest::newRow("report, long table repeats its header") << "report.html" << QStringList() << 3
        << "Annual Supply Report 2025" << "Unit price" << "Header,H2,orders,Orders by region,1,";
    QTest::newRow("invoice on letter paper") << "invoice.html" << QStringList {"--paper", "Letter"} << 1
        << "INV-2025-0417" << QString() << "Header,H1,,Invoice,1,";
    // The default script wait lets the chart draw itself after load.
    QTest::newRow("chart drawn by its script") << "chart.html" << QStringList() << 1
        << "Quarterly revenue 2025" << QString() << "Header,H1,title,Quarterly revenue 2025,1,";
    QTest::newRow("chart without JavaScript stays empty") << "chart.html" << QStringList {"--no-javascript"} << 1
        << "Loading chart..." << QString() << "Header,H1,title,Loading chart...,1,";
}

void tst_PlatenOutputs::pdf()
{
    QFETCH(QString, page);
    QFETCH(QStringList, options);
    QFETCH(int, minimumPages);
    QFETCH(QString, firstPageText);
    QFETCH(QString, secondPageText);
    QFETCH(QString, sideFileLine);

    const QString output = dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", example(page), output, "--side-file"} + options);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());

    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    QVERIFY(document && !document->isLocked());
    QVERIFY2(document->numPages() >= minimumPages, qPrintable(QString::number(document->numPages())));
    QVERIFY2(pdfText(document.get(), 0).contains(firstPageText), qPrintable(pdfText(document.get(), 0)));
    if (!secondPageText.isEmpty())
        QVERIFY(pdfText(document.get(), 1).contains(secondPageText));
    if (options.contains(QStringLiteral("Letter"))) {
        std::unique_ptr<Poppler::Page> first(document->page(0));
        QCOMPARE(first->pageSizeF(), QSizeF(612, 792));
    }

    QString sidePath = output;
    sidePath.replace(QRegularExpression(QStringLiteral("\\.pdf$")), QStringLiteral(".txt"));
    const QString side = QString::fromUtf8(TestSupport::readFile(sidePath));
    QVERIFY2(side.contains(sideFileLine), qPrintable(side));
}

void tst_PlatenOutputs::pdfToStandardOutputFromStandardInput()
{
    // A page read from standard input, carrying everything itself.
    const QByteArray html = "<html><body><h1>Invoice</h1><table><tr><td>Total due</td><td>12.00</td></tr></table>"
                            "</body></html>";
    const TestSupport::HostRun result = runPlaten({"pdf", "-", "-", "--paper", "A5"}, html);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith("%PDF-"));

    const QString copy = dir.filePath(QStringLiteral("stdout.pdf"));
    QVERIFY(TestSupport::writeFile(copy, result.out));
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(copy));
    QVERIFY(document);
    QVERIFY(pdfText(document.get(), 0).contains(QStringLiteral("Total due")));
    std::unique_ptr<Poppler::Page> first(document->page(0));
    // A5 is 148 x 210 mm.
    QCOMPARE(qRound(first->pageSizeF().width()), 420);
    QCOMPARE(qRound(first->pageSizeF().height()), 595);
}

void tst_PlatenOutputs::svg()
{
    const QString output = dir.filePath(QStringLiteral("report.svg"));
    const TestSupport::HostRun result = runPlaten({"svg", example(QStringLiteral("report.html")), output});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int elements = 0;
    int drawn = 0;
    QString rootName;
    QString viewBox;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (elements++ == 0) {
            rootName = xml.name().toString();
            viewBox = xml.attributes().value(QStringLiteral("viewBox")).toString();
        }
        if (xml.name() == QLatin1String("path") || xml.name() == QLatin1String("text") || xml.name() == QLatin1String("image"))
            ++drawn;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(rootName, QStringLiteral("svg"));
    // The default viewport is 1024 pixels wide.
    QVERIFY2(viewBox.startsWith(QStringLiteral("0 0 1024 ")), qPrintable(viewBox));
    // A page of text, a table of 90 rows and a form draw far more than a few shapes.
    QVERIFY2(drawn > 200, qPrintable(QString::number(drawn)));
}

void tst_PlatenOutputs::image_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("barArea");
    QTest::addColumn<QPoint>("whitePoint");

    // The chart's tallest bar (Q4) stands about 380..450 px from the left, 150..370 px from the top.
    QTest::newRow("png, whole page") << QStringList() << "chart.png" << QSize(1024, -1) << QRect(390, 200, 50, 150) << QPoint(5, 600);
    QTest::newRow("jpg by --format") << QStringList {"--format", "jpg", "--quality", "90"} << "chart.out"
                                     << QSize(1024, -1) << QRect(390, 200, 50, 150) << QPoint(5, 600);
    QTest::newRow("crop list form") << QStringList {"--crop", "380,150,100,220"} << "crop1.png" << QSize(100, 220)
                                    << QRect(10, 50, 50, 150) << QPoint(95, 5);
    QTest::newRow("crop geometry form") << QStringList {"--crop", "100x220+380+150"} << "crop2.png" << QSize(100, 220)
                                        << QRect(10, 50, 50, 150) << QPoint(95, 5);
    QTest::newRow("narrow viewport") << QStringList {"--viewport", "600"} << "narrow.png" << QSize(600, -1)
                                     << QRect(390, 200, 50, 150) << QPoint(5, 600);
}

void tst_PlatenOutputs::image()
{
    QFETCH(QStringList, options);
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QFETCH(QRect, barArea);
    QFETCH(QPoint, whitePoint);

    const QString output = dir.filePath(fileName);
    const TestSupport::HostRun result = runPlaten(QStringList {"image", example(QStringLiteral("chart.html")), output} + options);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);

    QImage image;
    QVERIFY(image.load(output));
    QCOMPARE(image.width(), size.width());
    if (size.height() > 0)
        QCOMPARE(image.height(), size.height());
    else
        QVERIFY(image.height() > 400);
    // The bar is there only when the page's script ran and the page was rendered in colour.
    QVERIFY2(bluePixels(image, barArea) > barArea.width() * barArea.height() * 9 / 10,
             qPrintable(QString::number(bluePixels(image, barArea))));
    // Beside the bars there is only the white page (a JPEG may be off by a little).
    QVERIFY(image.pixelColor(whitePoint).lightness() >= 250);
}

void tst_PlatenOutputs::mhtml_data()
{
    QTest::addColumn<bool>("toStandardOutput");
    QTest::newRow("file") << false;
    // The archive is written to a file first; nothing of it may stay in the temporary folder.
    QTest::newRow("standard output") << true;
}

void tst_PlatenOutputs::mhtml()
{
    QFETCH(bool, toStandardOutput);
    const QString output = toStandardOutput ? QStringLiteral("-") : dir.filePath(QStringLiteral("report.mht"));
    // A temporary folder of its own, so that other programs' files cannot mix in.
    QTemporaryDir temporary;
    const TestSupport::HostRun result = runPlaten({"mhtml", example(QStringLiteral("report.html")), output}, QByteArray(), 120000,
                                          QString(), {QStringLiteral("TMPDIR=") + temporary.path()});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    // (Qt keeps its runtime folder there when XDG_RUNTIME_DIR is not set; that one is not ours.)
    QCOMPARE(QDir(temporary.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());

    const QByteArray archive = toStandardOutput ? result.out : TestSupport::readFile(output);
    const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"([^\"]+)\""));
    const QRegularExpressionMatch boundary = boundaryPattern.match(QString::fromLatin1(archive));
    QVERIFY2(archive.contains("Content-Type: multipart/related;"), archive.left(400).constData());
    QVERIFY(boundary.hasMatch());
    const QByteArray delimiter = "--" + boundary.captured(1).toLatin1();
    // Main document, the style sheet and the logo: at least three parts, and the closing delimiter.
    QVERIFY(archive.count(delimiter) >= 4);
    QVERIFY(archive.contains(delimiter + "--"));

    const int cssLocation = archive.indexOf(QByteArray("Content-Location: ") + QUrl::fromLocalFile(example(QStringLiteral("style.css"))).toEncoded());
    QVERIFY2(cssLocation > 0, "the archive has no part for style.css");
    const int cssPart = archive.lastIndexOf(delimiter, cssLocation);
    const int cssEnd = archive.indexOf(delimiter, cssLocation);
    const QByteArray cssPartText = archive.mid(cssPart, cssEnd - cssPart);
    QVERIFY(cssPartText.contains("Content-Type: text/css"));
    QVERIFY(cssPartText.contains("nav.toc"));
    QVERIFY(archive.contains(QByteArray("Content-Location: ") + QUrl::fromLocalFile(example(QStringLiteral("logo.svg"))).toEncoded()));
}

QTEST_GUILESS_MAIN(tst_PlatenOutputs)
#include "tst_platenoutputs.moc"
