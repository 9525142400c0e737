#include "optiontable.h"

#include "valueparsers.h"

#include <QPrinter>

using namespace ValueParsers;

namespace {

using Arity = OptionEntry::Arity;

const QString general = QStringLiteral("General");
const QString loading = QStringLiteral("Loading the page");
const QString content = QStringLiteral("Page content");
const QString pdfOutput = QStringLiteral("PDF");
const QString sideFile = QStringLiteral("PDF annotation side file");
const QString renderedOutput = QStringLiteral("SVG and image");

OptionEntry flag(const QStringList& names, const QString& section, int kinds, const QString& description,
                 std::function<void(ConversionRequest&)> set)
{
    OptionEntry entry;
    entry.names = names;
    entry.section = section;
    entry.kinds = kinds;
    entry.description = description;
    entry.arity = Arity::Flag;
    entry.apply = [set](ConversionRequest& request, const QString&, QString*) {
        set(request);
        return true;
    };
    return entry;
}

OptionEntry valued(const QStringList& names, const QString& valueName, const QString& section, int kinds,
                   const QString& description, Arity arity,
                   std::function<bool(ConversionRequest&, const QString&, QString*)> apply)
{
    OptionEntry entry;
    entry.names = names;
    entry.valueName = valueName;
    entry.section = section;
    entry.kinds = kinds;
    entry.description = description;
    entry.arity = arity;
    entry.apply = std::move(apply);
    return entry;
}

bool setMargin(UnitValue* margin, const QString& value, QString* why)
{
    double millimetres = 0;
    if (!parseLengthInMillimetres(value, &millimetres, why))
        return false;
    // The printer takes margins in millimetres whatever unit is stored.
    *margin = UnitValue {millimetres, QPrinter::Millimeter};
    return true;
}

QVector<OptionEntry> buildTable()
{
    const int all = OptionEntry::All;
    const int pdf = OptionEntry::Pdf;
    const int rendered = OptionEntry::Rendered;
    const int image = OptionEntry::Image;
    QVector<OptionEntry> table;

    table << flag({QStringLiteral("q"), QStringLiteral("quiet")}, general, all,
                  QStringLiteral("Do not print warnings (errors are still printed)."),
                  [](ConversionRequest& r) { r.quiet = true; });

    table << valued({QStringLiteral("js-delay")}, QStringLiteral("MS"), loading, all,
                    QStringLiteral("Wait this long after the page has loaded, for its scripts to finish (default 200)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 0, 3600000, &r.load.jsDelay, why);
                    });
    table << valued({QStringLiteral("window-status")}, QStringLiteral("TEXT"), loading, all,
                    QStringLiteral("Wait until the page's scripts set window.status to TEXT."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.windowStatus = v;
                        return true;
                    });
    table << valued({QStringLiteral("run-script")}, QStringLiteral("JS"), loading, all,
                    QStringLiteral("Run this JavaScript in the page after it has loaded (repeatable, in order)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.runScript << v;
                        return true;
                    });
    table << valued({QStringLiteral("cookie")}, QStringLiteral("NAME=VALUE"), loading, all,
                    QStringLiteral("Send this cookie with the page's requests (repeatable)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString* why) {
                        QPair<QString, QString> pair;
                        if (!parseAssignment(v, &pair, why))
                            return false;
                        r.load.cookies << pair;
                        return true;
                    });
    table << valued({QStringLiteral("cookie-file")}, QStringLiteral("PATH"), loading, all,
                    QStringLiteral("Read cookies from this file before loading and save them back afterwards."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.cookieFile.cookieFilePath = v;
                        return true;
                    });
    table << valued({QStringLiteral("header")}, QStringLiteral("\"NAME: VALUE\""), loading, all,
                    QStringLiteral("Send this HTTP header with the page request (repeatable; a name given twice is sent once with both values)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString* why) {
                        QPair<QString, QString> pair;
                        if (!parseHeader(v, &pair, why))
                            return false;
                        // A request carries one header of a name; a name given twice is sent once
                        // with both values, the way HTTP combines list headers.
                        for (auto& header : r.load.customHeaders) {
                            if (header.first.compare(pair.first, Qt::CaseInsensitive) == 0) {
                                header.second += QStringLiteral(", ") + pair.second;
                                return true;
                            }
                        }
                        r.load.customHeaders << pair;
                        return true;
                    });
    table << flag({QStringLiteral("repeat-headers")}, loading, all,
                  QStringLiteral("Send the --header headers with every request of the page, not only the first."),
                  [](ConversionRequest& r) { r.load.repeatCustomHeaders = true; });
    table << valued({QStringLiteral("post")}, QStringLiteral("NAME=VALUE"), loading, all,
                    QStringLiteral("Request the page with POST and send this form field (repeatable)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString* why) {
                        QPair<QString, QString> pair;
                        if (!parseAssignment(v, &pair, why))
                            return false;
                        r.load.post << PostField {pair.first, pair.second};
                        return true;
                    });
    table << valued({QStringLiteral("username")}, QStringLiteral("NAME"), loading, all,
                    QStringLiteral("User name for servers that ask for credentials."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.username = v;
                        return true;
                    });
    table << valued({QStringLiteral("password")}, QStringLiteral("TEXT"), loading, all,
                    QStringLiteral("Password for servers that ask for credentials."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.password = v;
                        return true;
                    });
    table << valued({QStringLiteral("proxy")}, QStringLiteral("URL"), loading, all,
                    QStringLiteral("Use this proxy: http://[user:password@]host[:port] (port 8080 when left out) "
                                   "or socks5://[user:password@]host[:port] (port 1080)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseProxy(v, &r.load.proxy, why);
                    });
    table << flag({QStringLiteral("block-local-files")}, loading, all,
                  QStringLiteral("Refuse the page's requests for local files, except those under --allow."),
                  [](ConversionRequest& r) { r.load.blockLocalFileAccess = true; });
    table << valued({QStringLiteral("allow")}, QStringLiteral("PATH"), loading, all,
                    QStringLiteral("A file or folder that stays readable with --block-local-files (repeatable)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.allowedPaths << v;
                        return true;
                    });
    table << valued({QStringLiteral("load-error-handling")}, QStringLiteral("POLICY"), loading, all,
                    QStringLiteral("What a failure of the page itself does: abort, skip or ignore (default ignore)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parsePolicy(v, &r.load.loadErrorHandling, why);
                    });
    table << valued({QStringLiteral("media-load-error-handling")}, QStringLiteral("POLICY"), loading, all,
                    QStringLiteral("What a failed style sheet, script or image does: abort, skip or ignore (default ignore)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parsePolicy(v, &r.load.mediaLoadErrorHandling, why);
                    });
    table << valued({QStringLiteral("cache-dir")}, QStringLiteral("DIR"), loading, all,
                    QStringLiteral("Keep a disk cache of the page's downloads in DIR."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.cacheDir = v;
                        return true;
                    });
    table << flag({QStringLiteral("no-stop-slow-scripts")}, loading, all,
                  QStringLiteral("Let long-running scripts run on instead of stopping them."),
                  [](ConversionRequest& r) { r.load.stopSlowScripts = false; });
    table << flag({QStringLiteral("debug-javascript")}, loading, all,
                  QStringLiteral("Print the page's JavaScript console messages as warnings."),
                  [](ConversionRequest& r) { r.load.debugJavascript = true; });

    table << flag({QStringLiteral("n"), QStringLiteral("no-javascript")}, content, all,
                  QStringLiteral("Do not run the page's JavaScript."),
                  [](ConversionRequest& r) { r.web.enableJavascript = false; });
    table << flag({QStringLiteral("no-images")}, content, all, QStringLiteral("Do not load images."),
                  [](ConversionRequest& r) { r.web.loadImages = false; });
    table << flag({QStringLiteral("no-background")}, content, all,
                  QStringLiteral("Leave out background colours and images."),
                  [](ConversionRequest& r) { r.web.printBackground = false; });
    table << flag({QStringLiteral("enable-plugins")}, content, all, QStringLiteral("Run browser plug-ins."),
                  [](ConversionRequest& r) { r.web.enablePlugins = true; });
    table << valued({QStringLiteral("minimum-font-size")}, QStringLiteral("PX"), content, all,
                    QStringLiteral("Never draw text smaller than this."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 1, 1000, &r.web.minimumFontSize, why);
                    });
    table << valued({QStringLiteral("user-style-sheet")}, QStringLiteral("PATH|URL"), content, all,
                    QStringLiteral("Apply this style sheet on top of the page's own."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.web.userStyleSheet = v;
                        return true;
                    });
    table << valued({QStringLiteral("zoom")}, QStringLiteral("FACTOR"), content, all,
                    QStringLiteral("Zoom the page by FACTOR (default 1)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        double factor = 1.0;
                        if (!parsePositive(v, &factor, why))
                            return false;
                        if (factor > 20.0) {
                            *why = QStringLiteral("zoom %1 is above 20").arg(v);
                            return false;
                        }
                        r.load.zoomFactor = float(factor);
                        return true;
                    });
    table << valued({QStringLiteral("viewport")}, QStringLiteral("WxH"), content, all,
                    QStringLiteral("Lay the page out in a window of W by H pixels; H 0 or left out takes the "
                                   "page's height (default: PDF the paper's printable width, SVG and image "
                                   "1024, MHTML 1024x768)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseViewport(v, &r.viewportWidth, &r.viewportHeight, why);
                    });
    table << valued({QStringLiteral("element")}, QStringLiteral("ID"), content, pdf | rendered,
                    QStringLiteral("Convert only the element with this id (\"main\" or \"#main\")."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.elementId = v;
                        return true;
                    });

    table << valued({QStringLiteral("paper")}, QStringLiteral("NAME|WxH"), pdfOutput, pdf,
                    QStringLiteral("Paper: a name (A4, A3, Letter, Legal, B5, ...) or a size with units, "
                                   "e.g. 210mmx297mm or 8.5inx11in (default A4)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parsePaper(v, &r.pdf.paper, why);
                    });
    table << valued({QStringLiteral("paper-width")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Paper width with a unit: mm, cm, in, pt, pc or px (1/96 in); with --paper-height."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseLength(v, &r.pdf.paper.width, why);
                    });
    table << valued({QStringLiteral("paper-height")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Paper height with a unit; with --paper-width."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseLength(v, &r.pdf.paper.height, why);
                    });
    table << valued({QStringLiteral("orientation")}, QStringLiteral("portrait|landscape"), pdfOutput, pdf,
                    QStringLiteral("Page orientation (default portrait)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseOrientation(v, &r.pdf.orientation, why);
                    });
    table << valued({QStringLiteral("margin")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("All four margins (default 10mm); a bare number is millimetres."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        UnitValue margin;
                        if (!setMargin(&margin, v, why))
                            return false;
                        r.pdf.margins = PageMargins {margin, margin, margin, margin};
                        return true;
                    });
    table << valued({QStringLiteral("margin-top")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Top margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) { return setMargin(&r.pdf.margins.top, v, why); });
    table << valued({QStringLiteral("margin-right")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Right margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) { return setMargin(&r.pdf.margins.right, v, why); });
    table << valued({QStringLiteral("margin-bottom")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Bottom margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) { return setMargin(&r.pdf.margins.bottom, v, why); });
    table << valued({QStringLiteral("margin-left")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Left margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) { return setMargin(&r.pdf.margins.left, v, why); });
    table << valued({QStringLiteral("dpi")}, QStringLiteral("N"), pdfOutput, pdf,
                    QStringLiteral("Printer resolution in dots per inch (default 96)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 1, 2400, &r.pdf.dpi, why);
                    });
    table << valued({QStringLiteral("printer-mode")}, QStringLiteral("screen|printer|high"), pdfOutput, pdf,
                    QStringLiteral("Resolution mode the printer is created with (default high)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        const QString mode = v.trimmed().toLower();
                        if (mode == QLatin1String("screen"))
                            r.pdf.resolution = QPrinter::ScreenResolution;
                        else if (mode == QLatin1String("printer"))
                            r.pdf.resolution = QPrinter::PrinterResolution;
                        else if (mode == QLatin1String("high"))
                            r.pdf.resolution = QPrinter::HighResolution;
                        else {
                            *why = QStringLiteral("\"%1\" is not a printer mode (use screen, printer or high)").arg(v);
                            return false;
                        }
                        return true;
                    });
    table << flag({QStringLiteral("grayscale")}, pdfOutput, pdf, QStringLiteral("Print in shades of grey."),
                  [](ConversionRequest& r) { r.pdf.colorMode = QPrinter::GrayScale; });
    table << flag({QStringLiteral("no-collate")}, pdfOutput, pdf, QStringLiteral("Do not collate copies."),
                  [](ConversionRequest& r) { r.pdf.collate = false; });
    table << flag({QStringLiteral("no-repeat-table-header")}, pdfOutput, pdf,
                  QStringLiteral("Print a table's thead only once instead of on every page the table spans."),
                  [](ConversionRequest& r) { r.repeatHeader = false; });
    table << flag({QStringLiteral("no-repeat-table-footer")}, pdfOutput, pdf,
                  QStringLiteral("Print a table's tfoot only once instead of on every page the table spans."),
                  [](ConversionRequest& r) { r.repeatFooter = false; });

    table << flag({QStringLiteral("no-links")}, sideFile, pdf,
                  QStringLiteral("Leave the links out of the side file (OUTPUT with .txt: report.pdf -> report.txt)."),
                  [](ConversionRequest& r) { r.produceLinks = false; });
    table << flag({QStringLiteral("no-internal-links")}, sideFile, pdf,
                  QStringLiteral("Leave links within the document out of the side file."),
                  [](ConversionRequest& r) { r.keepInternalLinks = false; });
    table << flag({QStringLiteral("no-external-links")}, sideFile, pdf,
                  QStringLiteral("Leave links to other documents out of the side file."),
                  [](ConversionRequest& r) { r.keepExternalLinks = false; });
    table << flag({QStringLiteral("no-headings")}, sideFile, pdf,
                  QStringLiteral("Leave the headings out of the side file (with --no-links)."),
                  [](ConversionRequest& r) { r.produceHeadings = false; });
    table << flag({QStringLiteral("no-forms")}, sideFile, pdf,
                  QStringLiteral("Leave the form fields out of the side file."),
                  [](ConversionRequest& r) { r.produceForms = false; });

    table << valued({QStringLiteral("crop")}, QStringLiteral("X,Y,W,H"), renderedOutput, rendered,
                    QStringLiteral("Keep only this rectangle of the rendered page, in pixels; WxH+X+Y works too."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseCrop(v, &r.crop, why);
                    });
    table << flag({QStringLiteral("transparent")}, renderedOutput, rendered,
                  QStringLiteral("Render on a transparent background (SVG and PNG)."),
                  [](ConversionRequest& r) { r.transparent = true; });
    table << valued({QStringLiteral("quality")}, QStringLiteral("0-100"), renderedOutput, image,
                    QStringLiteral("Compression quality of the image (default 94). For JPEG, higher keeps more detail;"
                                   " for PNG, which is lossless, higher compresses harder (zlib levels 4 to 9):"
                                   " a higher quality never makes a larger PNG."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 0, 100, &r.quality, why);
                    });
    table << valued({QStringLiteral("format")}, QStringLiteral("FORMAT"), renderedOutput, image,
                    QStringLiteral("Image format: png, jpg, bmp, ... (default: OUTPUT's suffix; jpg for \"-\")."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.imageFormat = v.trimmed().toLower();
                        return true;
                    });
    return table;
}

}

const QVector<OptionEntry>& optionTable()
{
    static const QVector<OptionEntry> table = buildTable();
    return table;
}

int kindBit(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Pdf: return OptionEntry::Pdf;
    case OutputKind::Svg: return OptionEntry::Svg;
    case OutputKind::Image: return OptionEntry::Image;
    case OutputKind::Mhtml: return OptionEntry::Mhtml;
    }
    return 0;
}
