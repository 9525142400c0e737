/*
 * Checks how a parsed command line becomes the settings record its converter receives. The
 * data-driven fields test parses each row's words with OptionParser, passes the resulting
 * ConversionRequest to the CommandMapping function for its kind, and compares one field of that
 * record with the row's expected value through a function pointer. Two further tests pin the
 * staged output path and output format, and compare the command's PDF job with one built by
 * ArgumentMapping, the host entry's mapping. The rows only assert values; how each default is
 * computed is left to CommandMapping.
 */
#include "entry/argumentmapping.h"
#include "entry/commandmapping.h"

#include "optionparser.h"

#include <QPrinter>
#include <QtTest>

namespace {

// The records one command line maps onto; only the one of its kind is filled.
struct Mapped {
    // Each member stays default-constructed unless fields() assigns it, so a Field that reads a
    // record of another kind would see only that record's defaults.
    PdfJob pdf;
    ImageSettings image;
    MhtmlSettings mhtml;
};

// Reads one field of the mapped records.
using Field = QVariant (*)(const Mapped&);

}

// Registering the function-pointer type lets Qt's test framework store it in a data column and
// hand it back through QFETCH in fields().
Q_DECLARE_METATYPE(Field)

// From the command's words to the settings record of its kind, through the command's own parser:
// each row says which option (or which default) lands in which field of the record the converter gets.
class tst_CommandMapping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data()
    {
        // The argument words exactly as a person would type them after the program name, kind
        // first.
        QTest::addColumn<QStringList>("arguments");
        // Each row carries its own accessor, so rows of different kinds share one column and one
        // comparison.
        QTest::addColumn<Field>("field");
        // A QVariant, so a row can expect a scalar, a QSize or a QVariantList that bundles several
        // fields into one comparison.
        QTest::addColumn<QVariant>("expected");

        // Each helper fixes the kind, input and output, so a row only spells out its options; the
        // default empty list gives the bare command.
        const auto pdf = [](const QStringList& options = {}) {
            return QStringList {"pdf", "in.html", "out.pdf"} + options;
        };
        const auto svg = [](const QStringList& options = {}) {
            return QStringList {"svg", "in.html", "out.svg"} + options;
        };
        // Unlike the others, the image helper takes OUTPUT, because the rows below derive the
        // image format from its suffix or from "-".
        const auto image = [](const QString& output, const QStringList& options = {}) {
            return QStringList {"image", "in.html", output} + options;
        };
        const auto mhtml = [](const QStringList& options = {}) {
            return QStringList {"mhtml", "in.html", "out.mht"} + options;
        };

        // The command's own defaults, where a person differs from a host program.
        QTest::newRow("pdf: script wait 200 ms")
            << pdf() << Field([](const Mapped& m) { return QVariant(m.pdf.page.load.jsDelay); }) << QVariant(200);
        // The svg and image kinds both fill Mapped::image, so this reads the same field an image
        // row would.
        QTest::newRow("svg: script wait 200 ms")
            << svg() << Field([](const Mapped& m) { return QVariant(m.image.load.jsDelay); }) << QVariant(200);
        QTest::newRow("mhtml: script wait 200 ms")
            << mhtml() << Field([](const Mapped& m) { return QVariant(m.mhtml.load.jsDelay); }) << QVariant(200);
        // Only top and bottom are checked here; the left margin is covered further down among the
        // record's own defaults.
        QTest::newRow("pdf: top and bottom margins 10 mm")
            << pdf() << Field([](const Mapped& m) {
                   const PageMargins& margins = m.pdf.pdf.margins;
                   // The unit is read from the top margin only, and is compared as an int against
                   // QPrinter::Millimeter.
                   return QVariant(QVariantList {margins.top.value, margins.bottom.value, margins.top.unit});
               })
            << QVariant(QVariantList {10.0, 10.0, int(QPrinter::Millimeter)});
        QTest::newRow("pdf: certificate errors refused")
            << pdf() << Field([](const Mapped& m) { return QVariant(m.pdf.page.load.ignoreTlsErrors); }) << QVariant(false);
        QTest::newRow("image: certificate errors refused")
            << image("out.png") << Field([](const Mapped& m) { return QVariant(m.image.load.ignoreTlsErrors); })
            << QVariant(false);
        QTest::newRow("pdf: table heads and feet repeated")
            << pdf() << Field([](const Mapped& m) { return QVariant(m.pdf.page.repeatHeader && m.pdf.page.repeatFooter); })
            << QVariant(true);
        // For PDF both viewport sides are expected to be 0, unlike svg's 1024 width and mhtml's
        // 1024 x 768 below.
        QTest::newRow("pdf: laid out at the paper's printable width")
            << pdf() << Field([](const Mapped& m) { return QVariant(QSize(m.pdf.viewportWidth, m.pdf.viewportHeight)); })
            << QVariant(QSize(0, 0));
        // A height of 0 here, next to a width of 1024, is what the row title calls as high as the
        // content.
        QTest::newRow("svg: 1024 wide, as high as the content")
            << svg() << Field([](const Mapped& m) { return QVariant(QSize(m.image.screenWidth, m.image.screenHeight)); })
            << QVariant(QSize(1024, 0));
        QTest::newRow("mhtml: 1024 x 768")
            << mhtml() << Field([](const Mapped& m) { return QVariant(QSize(m.mhtml.viewportWidth, m.mhtml.viewportHeight)); })
            << QVariant(QSize(1024, 768));
        QTest::newRow("pdf: a document with its creator")
            << pdf() << Field([](const Mapped& m) {
                   // Only the prefix of the creator string is checked, so whatever follows "platen
                   // " can change without breaking this row.
                   return QVariant(m.pdf.pdf.document.enabled && m.pdf.pdf.document.creator.startsWith("platen "));
               })
            << QVariant(true);
        // The three produce flags are ORed together, so any one of them turning on makes this row
        // fail.
        QTest::newRow("pdf: nothing collected without --side-file")
            << pdf() << Field([](const Mapped& m) {
                   return QVariant(m.pdf.produceLinks || m.pdf.produceHeadings || m.pdf.produceForms);
               })
            << QVariant(false);
        QTest::newRow("pdf: --side-file collects links, headings and forms")
            << pdf({"--side-file"}) << Field([](const Mapped& m) {
                   // produceHeadingsAlt is expected to stay false even though --side-file turns
                   // the other three on.
                   return QVariant(QVariantList {m.pdf.produceLinks, m.pdf.produceHeadings, m.pdf.produceForms,
                                                 m.pdf.produceHeadingsAlt});
               })
            << QVariant(QVariantList {true, true, true, false});
        QTest::newRow("pdf: --side-file --no-headings")
            << pdf({"--side-file", "--no-headings"}) << Field([](const Mapped& m) {
                   // --no-headings clears headings alone; links stay on.
                   return QVariant(QVariantList {m.pdf.produceLinks, m.pdf.produceHeadings});
               })
            << QVariant(QVariantList {true, false});

        // The records' defaults, where the command does not differ.
        QTest::newRow("pdf: left margin, A4, 96 dpi from the record")
            << pdf() << Field([](const Mapped& m) {
                   // Mixes a margin value, a page-size enum cast to int and an int dpi in one
                   // list; the enum must compare as int(QPageSize::A4).
                   return QVariant(QVariantList {m.pdf.pdf.margins.left.value, m.pdf.pdf.paper.pageSize, m.pdf.pdf.dpi});
               })
            << QVariant(QVariantList {10.0, int(QPageSize::A4), 96});
        QTest::newRow("image: quality 94, opaque")
            << image("out.jpg") << Field([](const Mapped& m) {
                   return QVariant(QVariantList {m.image.quality, m.image.transparent});
               })
            << QVariant(QVariantList {94, false});
        QTest::newRow("mhtml: load timeout 60 s, errors ignored")
            << mhtml() << Field([](const Mapped& m) {
                   // loadErrorHandling is cast to int so that it can sit in a QVariantList and
                   // compare with int(LoadErrorPolicy::ignore).
                   return QVariant(QVariantList {m.mhtml.load.loadTimeout, int(m.mhtml.load.loadErrorHandling)});
               })
            << QVariant(QVariantList {60, int(LoadErrorPolicy::ignore)});

        // What every kind is told: the page, its loading and the engine.
        QTest::newRow("pdf: the input is the page")
            << pdf() << Field([](const Mapped& m) { return QVariant(m.pdf.page.page); }) << QVariant("in.html");
        QTest::newRow("pdf: --cookie-file")
            << pdf({"--cookie-file", "jar.txt"})
            << Field([](const Mapped& m) { return QVariant(m.pdf.pdf.cookieFile.cookieFilePath); }) << QVariant("jar.txt");
        QTest::newRow("svg: --cookie-file")
            << svg({"--cookie-file", "jar.txt"})
            << Field([](const Mapped& m) { return QVariant(m.image.cookieFile.cookieFilePath); }) << QVariant("jar.txt");
        QTest::newRow("mhtml: --cookie-file")
            << mhtml({"--cookie-file", "jar.txt"})
            << Field([](const Mapped& m) { return QVariant(m.mhtml.cookieFile.cookieFilePath); }) << QVariant("jar.txt");
        QTest::newRow("pdf: --js-delay and --load-timeout")
            << pdf({"--js-delay", "0", "--load-timeout", "5"}) << Field([](const Mapped& m) {
                   return QVariant(QVariantList {m.pdf.page.load.jsDelay, m.pdf.page.load.loadTimeout});
               })
            << QVariant(QVariantList {0, 5});
        QTest::newRow("image: --no-images")
            << image("out.png", {"--no-images"}) << Field([](const Mapped& m) { return QVariant(m.image.web.loadImages); })
            << QVariant(false);
        QTest::newRow("mhtml: --no-images")
            << mhtml({"--no-images"}) << Field([](const Mapped& m) { return QVariant(m.mhtml.web.loadImages); })
            << QVariant(false);

        // Kind by kind.
        QTest::newRow("pdf: --no-internal-links, no repeated footer")
            << pdf({"--no-internal-links", "--no-repeat-table-footer"}) << Field([](const Mapped& m) {
                   // keepExternalLinks is read as well, to show that --no-internal-links leaves
                   // external links on.
                   return QVariant(QVariantList {m.pdf.page.keepInternalLinks, m.pdf.page.keepExternalLinks,
                                                 m.pdf.page.repeatFooter});
               })
            << QVariant(QVariantList {false, true, false});
        QTest::newRow("pdf: --element")
            << pdf({"--element", "main"}) << Field([](const Mapped& m) { return QVariant(m.pdf.elementId); })
            << QVariant(QByteArray("main"));
        QTest::newRow("svg: writes svg")
            << svg() << Field([](const Mapped& m) { return QVariant(m.image.outputFormat); }) << QVariant("svg");
        // The upper-case suffix ".PNG" is expected to come out as lower-case "png".
        QTest::newRow("image: format from OUTPUT's suffix")
            << image("out.PNG") << Field([](const Mapped& m) { return QVariant(m.image.outputFormat); }) << QVariant("png");
        // "-" has no suffix, so the format falls back to jpg.
        QTest::newRow("image: jpg on standard output")
            << image("-") << Field([](const Mapped& m) { return QVariant(m.image.outputFormat); }) << QVariant("jpg");
        // An explicit --format overrides the "png" that the suffix alone would give.
        QTest::newRow("image: --format over the suffix")
            << image("out.png", {"--format", "bmp"}) << Field([](const Mapped& m) { return QVariant(m.image.outputFormat); })
            << QVariant("bmp");
        // The four numbers after --crop are expected in the order left, top, width, height: 1, 2,
        // 30, 40.
        QTest::newRow("image: --quality and --crop")
            << image("out.png", {"--quality", "50", "--crop", "1,2,30,40"}) << Field([](const Mapped& m) {
                   const CropSettings& c = m.image.crop;
                   return QVariant(QVariantList {m.image.quality, c.left, c.top, c.width, c.height});
               })
            << QVariant(QVariantList {50, 1, 2, 30, 40});
        QTest::newRow("mhtml: --viewport")
            << mhtml({"--viewport", "800x600"})
            << Field([](const Mapped& m) { return QVariant(QSize(m.mhtml.viewportWidth, m.mhtml.viewportHeight)); })
            << QVariant(QSize(800, 600));
    }

    void fields()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Field, field);
        QFETCH(QVariant, expected);

        // A fresh parser and request for each row, so no state from a previous row can leak in.
        OptionParser parser;
        ConversionRequest request;
        // A parse failure stops the row and prints the parser's own error text.
        QVERIFY2(parser.parse(arguments, &request), qPrintable(parser.errorText()));
        // A path that differs from every OUTPUT in the rows, so any field that copied OUTPUT would
        // be told apart from the staged path.
        const QString staged = QStringLiteral("/staged/output");
        Mapped mapped;
        // Exactly one record is filled, chosen by the kind the parser reported rather than by the
        // row's name.
        switch (request.kind) {
        case OutputKind::Pdf: mapped.pdf = CommandMapping::pdfJob(request, staged); break;
        case OutputKind::Svg:
        // Svg falls through to Image: both go through imageSettings and land in mapped.image.
        case OutputKind::Image: mapped.image = CommandMapping::imageSettings(request, staged); break;
        case OutputKind::Mhtml: mapped.mhtml = CommandMapping::mhtmlSettings(request, staged); break;
        }
        // The row's accessor pulls its value out of the filled record; QVariant equality then
        // compares it with the expected value.
        QCOMPARE(field(mapped), expected);
    }

    // The converter writes where the command stages its output, never at OUTPUT itself.
    void outputPathIsTheStagedOne_data()
    {
        QTest::addColumn<QString>("kind");
        // The image kind is not listed; svg stands for the imageSettings path.
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("svg") << "svg";
        QTest::newRow("mhtml") << "mhtml";
    }

    void outputPathIsTheStagedOne()
    {
        QFETCH(QString, kind);
        OptionParser parser;
        ConversionRequest request;
        // OUTPUT is "out.file", whose suffix names no format, so a format equal to the kind can
        // only come from the command word.
        QVERIFY(parser.parse({kind, "in.html", "out.file"}, &request));
        const QString staged = QStringLiteral("/staged/output");
        QString written;
        QString format;
        if (kind == QLatin1String("pdf")) {
            const PdfJob job = CommandMapping::pdfJob(request, staged);
            written = job.pdf.outputPath;
            format = job.pdf.outputFormat;
        } else if (kind == QLatin1String("svg")) {
            const ImageSettings settings = CommandMapping::imageSettings(request, staged);
            written = settings.outputPath;
            format = settings.outputFormat;
        } else {
            const MhtmlSettings settings = CommandMapping::mhtmlSettings(request, staged);
            written = settings.outputPath;
            format = settings.outputFormat;
        }
        // The converter's path must be the staged one and never "out.file".
        QCOMPARE(written, staged);
        // Compares the record's format string with the command word, for example "svg" for svg.
        QCOMPARE(format, kind);
    }

    // A host and a person get the same record type with different defaults where the table says so,
    // and the same ones elsewhere.
    void entryAndCommandShareTheRecord()
    {
        OptionParser parser;
        ConversionRequest request;
        QVERIFY(parser.parse({"pdf", "in.html", "out.pdf"}, &request));
        // Here the staged path is "out.pdf" itself; only the defaults are compared, never the
        // path.
        const PdfJob command = CommandMapping::pdfJob(request, "out.pdf");
        // Builds the host's job through the positional host-entry mapping, with the same input,
        // output and dimensions, so that the two records differ only where their defaults do.
        const ArgumentMapping::PdfJob entry = ArgumentMapping::pdfJob("in.html", 8.27, 11.69, "out.pdf", 0, 1, 2000,
            nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, nullptr);
        // Host calls wait 2000 ms for scripts, the command 200.
        QCOMPARE(entry.page.load.jsDelay, 2000);
        QCOMPARE(command.page.load.jsDelay, 200);
        // The host accepts certificate errors; the command refuses them.
        QVERIFY(entry.page.load.ignoreTlsErrors);
        QVERIFY(!command.page.load.ignoreTlsErrors);
        // Only the command writes document information.
        QVERIFY(!entry.pdf.document.enabled);
        QVERIFY(command.pdf.document.enabled);
        // The load timeout and dpi are expected to be the same on both sides, since neither
        // mapping is meant to change them.
        QCOMPARE(command.page.load.loadTimeout, entry.page.load.loadTimeout);
        QCOMPARE(command.pdf.dpi, entry.pdf.dpi);
    }
};

QTEST_MAIN(tst_CommandMapping)
#include "tst_commandmapping.moc"
