/*
 * Reproduces faults seen on real pages through full conversions against a local HTTP server, then
 * inspects the PDFs with Poppler. It checks which fonts are embedded, whether text survives in the
 * text layer (ideographs, characters beyond U+FFFF, web-font text), whether colour emoji and
 * scroll boxes are drawn, and how failed sub-resources and pages are reported. Tests that need a
 * particular installed font skip themselves when it is missing. The helpers read font files, list
 * embedded fonts, and repack a TrueType file as WOFF with big-endian writers, so that one web font
 * can be served in both formats.
 */
#include "converter/converter_p.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"
#include "support/testsettings.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

// Outcome of one conversion: the error and warning signals collected while it ran, and the HTTP
// error code read after convert().
struct Run {
    bool ok = false;
    int httpErrorCode = 0;
    QStringList errors;
    QStringList warnings;
};

// documentPass: with the command's document pass (links, outline), which writes the PDF again.
Run convert(const QString& pdfPath, const QString& url, bool documentPass = false)
{
    PdfSettings settings = TestSupport::letterPdfSettings(pdfPath);
    // Off unless asked for, so most tests see the PDF exactly as the printer wrote it.
    settings.document.enabled = documentPass;
    Converter converter(settings, false, 800, 600, false, false, false, "");
    converter.addPageObject(TestSupport::pageSettings(url), nullptr);
    Run run;
    QObject::connect(&converter, &Converter::error, [&](const QString& text) { run.errors << text; });
    QObject::connect(&converter, &Converter::warning, [&](const QString& text) { run.warnings << text; });
    run.ok = converter.convert();
    run.httpErrorCode = converter.httpErrorCode();
    return run;
}

// The names of the fonts the PDF embeds, subset tags taken off ("ABCDEF+LiberationSans" gives
// "LiberationSans").
QStringList embeddedFonts(Poppler::Document* document)
{
    QStringList names;
    // Only embedded fonts count; a font the PDF merely names is left out.
    for (const Poppler::FontInfo& font : document->fonts()) {
        if (!font.isEmbedded())
            continue;
        QString name = font.name();
        // Everything up to and including the first '+' is the subset tag; a name without one is
        // kept whole.
        const int plus = name.indexOf(QLatin1Char('+'));
        if (plus >= 0)
            name = name.mid(plus + 1);
        names << name;
    }
    return names;
}

// Returns the bytes of a named font file from the first of three system folders that holds it. The
// result is empty when none does, and callers take that as a reason to skip.
QByteArray fontFile(const QString& name)
{
    for (const char* folder : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/",
                               "/usr/share/fonts/truetype/liberation/"}) {
        QFile file(QString::fromLatin1(folder) + name);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return QByteArray();
}

// Appends the low 16 bits of v, high byte first, the byte order that sfnt and WOFF use for
// numbers.
void put16(QByteArray& out, quint32 v)
{
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// Reads a big-endian 32-bit value at byte offset at. Each char goes through quint8 so that a byte
// of 0x80 or more is not sign-extended.
quint32 read32(const QByteArray& data, int at)
{
    return quint32(quint8(data.at(at))) << 24 | quint32(quint8(data.at(at + 1))) << 16
        | quint32(quint8(data.at(at + 2))) << 8 | quint32(quint8(data.at(at + 3)));
}

// The same font as a WOFF file: every table compressed with zlib.
QByteArray woffOf(const QByteArray& sfnt)
{
    // numTables, the 16-bit count at byte 4 of the sfnt header.
    const int count = (quint8(sfnt.at(4)) << 8) | quint8(sfnt.at(5));
    QByteArray directory;
    QByteArray tables;
    // The WOFF header is 44 bytes and each WOFF directory entry is 20 bytes, so table data starts
    // after both; with 15 tables that is 44 + 300 = 344.
    const int dataStart = 44 + 20 * count;
    for (int i = 0; i < count; ++i) {
        // sfnt directory entries are 16 bytes each after the 12-byte header: tag, checksum, offset
        // and length.
        const int entry = 12 + 16 * i;
        const quint32 offset = read32(sfnt, entry + 8);
        const quint32 length = read32(sfnt, entry + 12);
        const QByteArray table = sfnt.mid(int(offset), int(length));
        QByteArray packed = qCompress(table).mid(4); // qCompress puts the length first
        // A table that zlib does not make smaller is stored as it is. WOFF readers tell this from
        // a stored length equal to the original length.
        if (packed.size() >= table.size())
            packed = table;
        directory += sfnt.mid(entry, 4);                     // tag
        put32(directory, quint32(dataStart + tables.size())); // offset
        put32(directory, quint32(packed.size()));
        // The original length, which readers compare with the stored length to decide whether to
        // inflate the table.
        put32(directory, length);
        directory += sfnt.mid(entry + 4, 4);                 // checksum
        tables += packed;
        // Pads each table to a four-byte boundary, so that the next table's offset is aligned.
        while (tables.size() % 4)
            tables.append('\0');
    }
    QByteArray header;
    header += "wOFF";
    header += sfnt.left(4); // flavour
    // The total length of the WOFF file.
    put32(header, quint32(dataStart + tables.size()));
    put16(header, quint32(count));
    // Reserved field, always zero.
    put16(header, 0);
    put32(header, quint32(sfnt.size())); // totalSfntSize (an upper bound does)
    // Major version 1, minor version 0 of the font package.
    put16(header, 1);
    put16(header, 0);
    for (int i = 0; i < 5; ++i)
        put32(header, 0); // no metadata, no private data
    return header + directory + tables;
}

} // namespace

// Faults that real pages showed: fonts matched unlike a browser, text of web fonts lost, a harmless
// sub-resource failing the conversion.
class tst_RealPageFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(server.listen());
    }

    void fontMatching_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("font");

        QTest::newRow("Arial with fallbacks") << "Arial, Helvetica, sans-serif" << "LiberationSans";
        QTest::newRow("plain Arial") << "Arial" << "LiberationSans";
        QTest::newRow("Helvetica") << "Helvetica" << "LiberationSans";
        QTest::newRow("Helvetica Neue") << "'Helvetica Neue', sans-serif" << "LiberationSans";
        QTest::newRow("Times New Roman") << "'Times New Roman'" << "LiberationSerif";
        QTest::newRow("plain Courier New") << "'Courier New'" << "LiberationMono";
        QTest::newRow("Courier") << "Courier, monospace" << "LiberationMono";
        // Generic families are expected to resolve to the system's default faces, not to the
        // metric-compatible faces used for the named families above.
        QTest::newRow("generic sans-serif") << "sans-serif" << "DejaVuSans";
        QTest::newRow("generic monospace") << "monospace" << "DejaVuSansMono";
        QTest::newRow("unknown, then sans-serif") << "'No Such Family', sans-serif" << "DejaVuSans";
    }

    void fontMatching()
    {
        QFETCH(QString, family);
        QFETCH(QString, font);
        if (fontFile(QStringLiteral("LiberationSans-Regular.ttf")).isEmpty())
            QSKIP("the Liberation fonts are not installed (scripts/install-deps.sh installs them)");

        // The family goes straight into a double-quoted style attribute, so the rows quote inner
        // names with single quotes.
        server.route("/font", TestHttpResponse::html(
            "<html><body style=\"font-family: " + family.toUtf8() + "\"><p>Quartz glyphs</p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("font.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/font")));
        QVERIFY(run.ok);
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        // Exactly one embedded font, so the text was drawn only in the expected face.
        QCOMPARE(embeddedFonts(document.get()), QStringList { font });
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("Quartz glyphs")));
    }

    void ideographsKeepTheirCharacters()
    {
        // CJK fonts draw a Kangxi radical and its ideograph with one glyph; the text layer must give
        // the ideograph (日, not the radical ⽇), or a search for the word finds nothing.
        if (!QFile::exists(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")))
            QSKIP("no CJK font is installed (scripts/install-deps.sh installs fonts-noto-cjk)");
        const QString words = QStringLiteral("日本語のテキスト 中文 一人口日月木水火土 老人と海");
        server.route("/cjk", TestHttpResponse::html("<html><head><meta charset='utf-8'></head><body><p>" + words.toUtf8()
                                                    + "</p><p style='font-family: serif'>" + words.toUtf8()
                                                    + "</p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("cjk.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/cjk")));
        QVERIFY(run.ok);
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        const QString text = PdfTestUtil::pageText(document.get(), 0);
        // Both paragraphs, default and serif, must give back the exact words.
        QCOMPARE(text.count(words), 2);
        // U+2E80 to U+2FDF holds the CJK radical blocks, and no character of the text layer may
        // fall in that range.
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(QStringLiteral("radical U+%1").arg(c.unicode(), 4, 16)));
    }

    void charactersBeyondTheFirstPlaneKeepTheirText_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<bool>("documentPass");
        QTest::addColumn<QString>("font"); // the font file the words are printed in

        // The printer reads its fonts' characters back for the first 65,536 code points only.
        const QString letters = QStringLiteral("Let \U0001D400\U0001D401 and \U0001D44E be given");
        const QString math = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf");
        QTest::newRow("mathematical letters") << letters << QByteArray() << false << math;
        QTest::newRow("with the document pass") << letters << QByteArray() << true << math;
        QTest::newRow("an ideograph of the second plane")
            << QStringLiteral("\U0002000B\u4E00 and \U00020021") << QByteArray() << false
            << QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        QTest::newRow("emoticons of a text font")
            << QStringLiteral("smile \U0001F600 wink \U0001F609") << QByteArray("font-family: DejaVu Sans") << false
            << QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        // Drawn as pictures; their glyphs' widths must be the font's, or readers see a space after each.
        QTest::newRow("colour emoji among text")
            << QStringLiteral("let s = \"\U0001F496\U0001F496\";") << QByteArray("font-family: monospace") << false
            << QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    }

    void charactersBeyondTheFirstPlaneKeepTheirText()
    {
        QFETCH(QString, words);
        QFETCH(QByteArray, style);
        QFETCH(bool, documentPass);
        QFETCH(QString, font);
        if (!QFile::exists(font))
            QSKIP(qPrintable(font + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)")));
        // The words are printed twice, once as a paragraph and once as a link, which the document
        // pass also handles.
        server.route("/plane", TestHttpResponse::html("<html><head><meta charset='utf-8'></head><body style='" + style
                                                      + "'><p>" + words.toUtf8() + "</p><p><a href='#top'>"
                                                      + words.toUtf8() + "</a></p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("plane.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/plane")), documentPass);
        QVERIFY(run.ok);
        // No character may be reported as missing from every font.
        QCOMPARE(run.warnings.filter(QStringLiteral("No installed font")), QStringList());
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        // Both copies must come back whole from the text layer.
        QCOMPARE(PdfTestUtil::pageText(document.get(), 0).count(words), 2);
    }

    void charactersNoFontHasAreNamed_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("warning"); // empty: none about fonts

        // Cuneiform: no font of the test machine has it.
        QTest::newRow("a script no font has")
            << QByteArray("<p>Sign \xF0\x92\x80\x80\xF0\x92\x80\x81 and \xF0\x92\x80\x80 again</p>")
            << QStringLiteral("No installed font has 3 characters of the page, which are left out: \U00012000\U00012001");
        // Scripts that the installed fonts cover give no warning.
        QTest::newRow("Latin, Greek, Cyrillic") << QByteArray("<p>caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xD0\xB6</p>") << QString();
        // Characters that appear only in script source are never printed, so they raise no
        // warning.
        QTest::newRow("in a script, not printed")
            << QByteArray("<p>text</p><script>var sign = '\xF0\x92\x80\x80';</script>") << QString();
        QTest::newRow("a page with a web font may have it")
            << QByteArray("<style>@font-face { font-family: F; src: url(/none.ttf) }</style><p style='font-family: F'>"
                          "\xF0\x92\x80\x80</p>")
            << QString();
    }

    void charactersNoFontHasAreNamed()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, warning);
        // Each row replaces the page body, always as UTF-8.
        server.route("/signs", TestHttpResponse::html("<html><head><meta charset='utf-8'></head><body>" + page + "</body></html>"));
        const Run run = convert(dir.filePath(QStringLiteral("signs.pdf")), server.urlString(QStringLiteral("/signs")));
        QVERIFY(run.ok);
        const QStringList aboutFonts = run.warnings.filter(QStringLiteral("No installed font"));
        // The warning counts every occurrence (the first sign appears twice) but lists each
        // character only once.
        QCOMPARE(aboutFonts, warning.isEmpty() ? QStringList() : QStringList { warning });
    }

    void colourEmojiDrawn()
    {
        // Colour emoji fonts hold pictures, not outlines; the PDF writer alone embeds the font and
        // draws nothing where the emoji goes.
        if (!QFile::exists(QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")))
            QSKIP("no colour emoji font is installed (scripts/install-deps.sh installs fonts-noto-color-emoji)");
        server.route("/emoji", TestHttpResponse::html("<html><head><meta charset='utf-8'></head>"
                                                      "<body style='margin:0'><p style='font-size:60px; margin:0'>"
                                                      "\xF0\x9F\xA7\x91</p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("emoji.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/emoji")));
        QVERIFY(run.ok);
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> page(document->page(0));
        // At 72 dpi there is one pixel per point, giving a 612 x 792 image; the 60 px emoji sits
        // in its top-left corner.
        const QImage image = page->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
        // The person emoji is drawn in colour (skin, hair, clothes); text would be grey at most.
        int coloured = 0;
        for (int y = 0; y < image.height() / 4; ++y) {
            for (int x = 0; x < image.width() / 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as coloured when two of its channels differ by more than 60; grey
                // or black text has nearly equal channels.
                if (qMax(qAbs(c.red() - c.green()), qMax(qAbs(c.green() - c.blue()), qAbs(c.red() - c.blue()))) > 60)
                    ++coloured;
            }
        }
        // More than 200 coloured pixels are required, so a few stray coloured pixels cannot pass
        // for the drawn emoji.
        QVERIFY2(coloured > 200, qPrintable(QString::number(coloured)));
    }

    void webFontKeepsItsText_data()
    {
        QTest::addColumn<QByteArray>("format");

        QTest::newRow("TrueType") << QByteArray("truetype");
        QTest::newRow("WOFF") << QByteArray("woff");
    }

    void webFontKeepsItsText()
    {
        QFETCH(QByteArray, format);
        // A face that no page here gets without asking for it, so that the PDF shows which font printed.
        const QByteArray ttf = fontFile(QStringLiteral("DejaVuSansMono-Bold.ttf"));
        if (ttf.isEmpty())
            QSKIP("DejaVu Sans Mono Bold is not installed (scripts/install-deps.sh installs it)");
        // woffOf repacks the same file, so both rows must embed the same face.
        const QByteArray font = format == "woff" ? woffOf(ttf) : ttf;
        server.route("/face." + QString::fromLatin1(format), TestHttpResponse::text("font/" + format, font));
        QByteArray body;
        // 120 paragraphs, each with a word found nowhere else ("w1000q" to "w1119q"), so that the
        // text runs over more than one page.
        for (int i = 0; i < 120; ++i)
            body += "<p>w" + QByteArray::number(1000 + i) + "q in the downloaded face</p>";
        server.route("/webfont", TestHttpResponse::html(
            "<html><head><style>@font-face { font-family: 'Downloaded Face'; src: url('/face." + format
            + "') format('" + format + "'); } body { font: 15px 'Downloaded Face', serif }</style></head>"
              "<body>" + body + "</body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("webfont.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/webfont")));
        QVERIFY(run.ok);
        // The face is downloaded once for all the pages.
        QCOMPARE(server.requests("/face." + QString::fromLatin1(format)).size(), 1);

        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        QVERIFY(document->numPages() > 1);
        // The downloaded face is embedded as a font with its text, not drawn as outlines.
        QCOMPARE(embeddedFonts(document.get()), QStringList { QStringLiteral("DejaVuSansMono-Bold") });
        QHash<QString, int> seen;
        for (const PdfTestUtil::Word& word : PdfTestUtil::words(document.get()))
            ++seen[word.text];
        // Each word must be in the text layer exactly once: none lost and none doubled across page
        // breaks.
        for (int i = 0; i < 120; ++i)
            QCOMPARE(seen.value(QStringLiteral("w%1q").arg(1000 + i)), 1);
        // Outlines of 120 lines would take hundreds of kilobytes; a subset font a few dozen.
        QVERIFY2(QFileInfo(pdf).size() < 60 * 1024, qPrintable(QString::number(QFileInfo(pdf).size())));
    }

    void noScrollBarsPrinted()
    {
        // A box that scrolls both ways; a browser prints it without scroll bars.
        server.route("/scrolling", TestHttpResponse::html(
            "<html><body style='margin:0'><div style='width:300px;height:100px;overflow:auto'>"
            "<div style='width:600px;height:400px'></div><p>Scrolled away</p></div><p>After the box</p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("scrolling.pdf"));
        // Uses the file on disk, so the conversion's warnings are not looked at here.
        QVERIFY(convert(pdf, server.urlString(QStringLiteral("/scrolling"))).ok);
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> page(document->page(0));
        // At 96 dpi the image is 816 x 1056 pixels, about one per CSS pixel, so the box covers
        // roughly the first 300 columns and 100 rows.
        const QImage image = page->renderToImage(96, 96).convertToFormat(QImage::Format_RGB32);
        // The box's area, where the bars would be drawn, is white throughout.
        int marked = 0;
        // Rows stop at 95 so that the scan stays inside the box.
        for (int y = 0; y < 95; ++y) {
            for (int x = 0; x < 300; ++x) {
                if (QColor(image.pixel(x, y)).lightness() < 250)
                    ++marked;
            }
        }
        QCOMPARE(marked, 0);
        // The box still clips what lies outside it: nothing shows where its last line would be, and
        // the hidden line is not in the text layer either.
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("After the box")));
        QVERIFY(!PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("Scrolled")));
        // Rows from 160 down lie below the text after the box. They cover where the hidden
        // paragraph, more than 400 px down the box's content, would show if it were not clipped.
        for (int y = 160; y < 600; ++y) {
            for (int x = 0; x < 300; ++x)
                QVERIFY2(QColor(image.pixel(x, y)).lightness() >= 250, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }

    void failedSubResourceIsMedia_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("address");

        QTest::newRow("style sheet with a query") << "<link rel='stylesheet' href='%1'>" << "/style.css?v=3";
        QTest::newRow("style sheet of a font service") << "<link rel='stylesheet' href='%1'>" << "/css?family=Sans";
        QTest::newRow("minified style sheet") << "<link rel='stylesheet' href='%1'>" << "/style.min.css";
        QTest::newRow("script without a suffix") << "<script src='%1'></script>" << "/api/loader";
    }

    void failedSubResourceIsMedia()
    {
        QFETCH(QString, markup);
        QFETCH(QString, address);

        // Each address answers 404, and the page refers to it from its head.
        server.route(address, TestHttpResponse::html("gone", 404));
        server.route("/styled", TestHttpResponse::html(
            "<html><head>" + markup.arg(address).toUtf8() + "</head><body><p>Complete text</p></body></html>"));
        const QString pdf = dir.filePath(QStringLiteral("styled.pdf"));
        const Run run = convert(pdf, server.urlString(QStringLiteral("/styled")));
        QVERIFY2(run.ok, qPrintable(run.errors.join(QLatin1Char('\n'))));
        // A failed sub-resource must not set the HTTP error code.
        QCOMPARE(run.httpErrorCode, 0);
        // Exactly one warning, naming the failed address and marked "(ignore)", and nothing about
        // the page itself.
        QCOMPARE(run.warnings, QStringList { QStringLiteral("Failed to load %1 (ignore)").arg(server.urlString(address)) });
        auto document = PdfTestUtil::openPdf(pdf);
        QVERIFY(document);
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains(QStringLiteral("Complete text")));
    }

    void failedPageStillFails()
    {
        server.route("/missing-page", TestHttpResponse::html("not here", 404));
        const Run run = convert(dir.filePath(QStringLiteral("missing.pdf")), server.urlString(QStringLiteral("/missing-page")));
        // A 404 on the page itself is still reported as the HTTP error code; whether convert()
        // returned success is not checked here.
        QCOMPARE(run.httpErrorCode, 404);
    }

private:
    // Folder for the output PDFs.
    QTemporaryDir dir;
    // Local server; each test registers the routes it needs.
    TestHttpServer server;
};

QTEST_MAIN(tst_RealPageFaults)
#include "tst_realpagefaults.moc"
