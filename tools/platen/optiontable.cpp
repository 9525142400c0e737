/*
 * Builds the single table of conversion options. Each row holds its names, value name, help
 * section, the output kinds it applies to as a bit mask, its description, its arity and an apply
 * function that parses one value into a ConversionRequest. optionTable builds the table once, on
 * first use. OptionParser uses it to register options, apply them and write the help text, and
 * optionSections derives the heading order from it. Row order carries meaning twice: help sections
 * appear in the order first seen, and set options are applied in row order, so a later row that
 * writes the same fields as an earlier one wins.
 */
#include "optiontable.h"

#include "commanddefaults.h"
#include "valueparsers.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPrinter>
#include <QUrl>
#include <QRegularExpression>

using namespace ValueParsers;

namespace {

using Arity = OptionEntry::Arity;

// Help headings. A row joins its heading's group wherever it sits, so keep-failed-output, near the
// end, still prints under General beside --quiet.
const QString general = QStringLiteral("General");
const QString loading = QStringLiteral("Loading the page");
const QString content = QStringLiteral("Page content");
const QString pdfOutput = QStringLiteral("PDF");
const QString sideFile = QStringLiteral("PDF annotation side file");
const QString renderedOutput = QStringLiteral("SVG and image");
const QString pdfDocument = QStringLiteral("PDF as a document");

// A flag row has no value name, so the parser gives it no value; its apply ignores the empty
// string it receives and never fails.
OptionEntry flag(const QStringList& names, const QString& section, int kinds, const QString& description,
                 std::function<void(ConversionRequest&)> set)
{
    OptionEntry entry;
    entry.names = names;
    entry.section = section;
    entry.kinds = kinds;
    entry.description = description;
    entry.arity = Arity::Flag;
    // set is captured by value, so the row keeps its setter after this call returns.
    entry.apply = [set](ConversionRequest& request, const QString&, QString*) {
        set(request);
        return true;
    };
    return entry;
}

// For rows that take a value. apply returns false and fills *why when the value is refused;
// OptionParser then reports it as "--name: why".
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

// On a parse failure *margin is left untouched and *why holds the reason.
bool setMargin(UnitValue* margin, const QString& value, QString* why)
{
    double millimetres = 0;
    if (!parseLengthInMillimetres(value, &millimetres, why))
        return false;
    // The printer takes margins in millimetres whatever unit is stored.
    *margin = UnitValue {millimetres, QPrinter::Millimeter};
    return true;
}

// Each row's kinds mask is tested against kindBit of the chosen output kind. all admits every
// kind, while pdf, rendered and image narrow a row to those outputs.
QVector<OptionEntry> buildTable()
{
    const int all = OptionEntry::All;
    const int pdf = OptionEntry::Pdf;
    const int rendered = OptionEntry::Rendered;
    const int image = OptionEntry::Image;
    QVector<OptionEntry> table;

    // The short name is listed first, so messages call this option --quiet.
    table << flag({QStringLiteral("q"), QStringLiteral("quiet")}, general, all,
                  QStringLiteral("Do not print warnings (errors are still printed)."),
                  [](ConversionRequest& r) { r.quiet = true; });

    table << valued({QStringLiteral("js-delay")}, QStringLiteral("MS"), loading, all,
                    QStringLiteral("Wait this long after the page has loaded, for its scripts to finish (default %1).")
                        .arg(CommandDefaults::scriptWaitMs),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // From 0 up to 3600000 ms, which is one hour. The default in the
                        // description is read from CommandDefaults, so the help text shows the
                        // value actually used.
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
                        // Repeated: each value is appended, so scripts run in the order they were
                        // given.
                        r.load.runScript << v;
                        return true;
                    });
    table << valued({QStringLiteral("cookie")}, QStringLiteral("NAME=VALUE"), loading, all,
                    QStringLiteral("Send this cookie with the page's requests (repeatable)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString* why) {
                        // parseAssignment splits NAME=VALUE. A value it refuses fails the parse
                        // and adds no cookie.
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
                        // For example, --header "Accept: a" --header "accept: b" ends as one
                        // header "Accept: a, b"; the first spelling of the name is kept.
                        QPair<QString, QString> pair;
                        if (!parseHeader(v, &pair, why))
                            return false;
                        // A request carries one header of a name; a name given twice is sent once
                        // with both values, the way HTTP combines list headers.
                        for (auto& header : r.load.customHeaders) {
                            // Names are compared case-insensitively, as HTTP header names are.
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
                        // Each field is appended in order. Giving any --post makes the request a
                        // POST, according to the description.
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
                        // The proxy text is parsed straight into r.load.proxy.
                        return parseProxy(v, &r.load.proxy, why);
                    });
    table << flag({QStringLiteral("block-local-files")}, loading, all,
                  QStringLiteral("Refuse the page's requests for local files, except those under --allow."),
                  [](ConversionRequest& r) { r.load.blockLocalFileAccess = true; });
    // Paths are stored as given, relative ones included; they matter only together with
    // --block-local-files.
    table << valued({QStringLiteral("allow")}, QStringLiteral("PATH"), loading, all,
                    QStringLiteral("A file or folder that stays readable with --block-local-files (repeatable)."),
                    Arity::Repeated, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.allowedPaths << v;
                        return true;
                    });
    // The description's default is read from a default-constructed LoadSettings, so it matches
    // what the request starts with. The range is 0 to 86400 seconds, one day.
    table << valued({QStringLiteral("load-timeout")}, QStringLiteral("SECONDS"), loading, all,
                    QStringLiteral("Stop a request that receives nothing for this long, and a --window-status wait "
                                   "that lasts longer (default %1, 0: never).").arg(LoadSettings().loadTimeout),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 0, 86400, &r.load.loadTimeout, why);
                    });
    table << valued({QStringLiteral("timeout")}, QStringLiteral("SECONDS"), loading, all,
                    QStringLiteral("Stop the whole conversion after this long, also a page script that never ends: "
                                   "exit status 1, nothing written (default: no limit)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // The limit is 0 to 604800 seconds, one week.
                        return parseInteger(v, 0, 604800, &r.timeout, why);
                    });
    table << flag({QStringLiteral("ignore-tls-errors")}, loading, all,
                  QStringLiteral("Accept servers whose TLS certificate is invalid (self-signed, expired, for another "
                                 "host), with a warning; by default they are refused."),
                  [](ConversionRequest& r) { r.load.ignoreTlsErrors = true; });
    // parsePolicy checks the word. The same parser serves the media row below, which stores into a
    // separate field.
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
    table << valued({QStringLiteral("media")}, QStringLiteral("print|screen"), loading, all,
                    QStringLiteral("The media type the page is styled for: print applies its print style sheets, as a browser's print does (default screen)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // The value is trimmed and lowercased first, so " Print " is accepted as
                        // print.
                        const QString type = v.trimmed().toLower();
                        if (type != QLatin1String("print") && type != QLatin1String("screen")) {
                            if (why)
                                *why = QStringLiteral("\"%1\" is not a media type (use print or screen)").arg(v);
                            return false;
                        }
                        // Any word other than print or screen returns above, so a false here means
                        // screen.
                        r.load.printMediaType = type == QLatin1String("print");
                        return true;
                    });
    table << valued({QStringLiteral("cache-dir")}, QStringLiteral("DIR"), loading, all,
                    QStringLiteral("Keep a disk cache of the page's downloads in DIR."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.load.cacheDir = v;
                        return true;
                    });
    // Named as a negation, so setting this flag turns the field off.
    table << flag({QStringLiteral("no-stop-slow-scripts")}, loading, all,
                  QStringLiteral("Let long-running scripts run on instead of stopping them."),
                  [](ConversionRequest& r) { r.load.stopSlowScripts = false; });
    table << flag({QStringLiteral("debug-javascript")}, loading, all,
                  QStringLiteral("Print the page's JavaScript console messages as warnings."),
                  [](ConversionRequest& r) { r.load.debugJavascript = true; });

    // -n is one of the few one-letter names. nearestOption skips such names, but they are still
    // parsed.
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
                        // From 1 to 1000 pixels.
                        return parseInteger(v, 1, 1000, &r.web.minimumFontSize, why);
                    });
    table << valued({QStringLiteral("user-style-sheet")}, QStringLiteral("PATH|URL"), content, all,
                    QStringLiteral("Apply this style sheet on top of the page's own."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.web.userStyleSheet = v;
                        return true;
                    });
    table << valued({QStringLiteral("zoom")}, QStringLiteral("FACTOR"), content, all,
                    QStringLiteral("Zoom the page by FACTOR (default %1).").arg(LoadSettings().zoomFactor),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        double factor = 1.0;
                        // parsePositive reads the number first. The upper cap is checked here, and
                        // anything above 20 is refused.
                        if (!parsePositive(v, &factor, why))
                            return false;
                        if (factor > 20.0) {
                            *why = QStringLiteral("zoom %1 is above 20").arg(v);
                            return false;
                        }
                        // Stored as float, the type of the zoom field.
                        r.load.zoomFactor = float(factor);
                        return true;
                    });
    // The defaults in the description come from CommandDefaults::viewport, the same call
    // settleSizes makes when no --viewport is given, so help and behaviour agree.
    table << valued({QStringLiteral("viewport")}, QStringLiteral("WxH"), content, all,
                    QStringLiteral("Lay the page out in a window of W by H pixels; H 0 or left out takes the "
                                   "page's height (default: PDF the paper's printable width, SVG and image "
                                   "%1, MHTML %2x%3).")
                        .arg(CommandDefaults::viewport(OutputKind::Image).width())
                        .arg(CommandDefaults::viewport(OutputKind::Mhtml).width())
                        .arg(CommandDefaults::viewport(OutputKind::Mhtml).height()),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // parseViewport sets both the width and the height; settleSizes sees a
                        // width that is no longer negative and keeps it.
                        return parseViewport(v, &r.viewportWidth, &r.viewportHeight, why);
                    });
    table << valued({QStringLiteral("element")}, QStringLiteral("ID"), content, pdf | rendered,
                    QStringLiteral("Convert only the element with this id (\"main\" or \"#main\")."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        // Stored as given. The description accepts "main" as well as "#main".
                        r.elementId = v;
                        return true;
                    });

    table << valued({QStringLiteral("paper")}, QStringLiteral("NAME|WxH|css"), pdfOutput, pdf,
                    QStringLiteral("Paper: a name (A4, A3, Letter, Legal, B5, ...), a size with units, "
                                   "e.g. 210mmx297mm or 8.5inx11in, or css: the size and margins of the page's "
                                   "@page rule, where it has one (default A4)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // "css" is compared without regard to case. It leaves r.pdf.paper as it
                        // was, and takes the size from the page's @page rule.
                        if (v.trimmed().compare(QLatin1String("css"), Qt::CaseInsensitive) == 0) {
                            r.pdf.paperFromPage = true;
                            return true;
                        }
                        // A named or measured paper cancels an earlier "css" reading.
                        r.pdf.paperFromPage = false;
                        if (!parsePaper(v, &r.pdf.paper, why))
                            return false;
                        const QString sides = v.trimmed();
                        // Finds the x that separates the sides, which must be followed by a digit.
                        // For "210mmx297mm" the x is at index 5, giving "210mm" and "297mm". For
                        // "A4" nothing matches (x is -1), so both texts are cleared.
                        const int x = sides.indexOf(QRegularExpression(QStringLiteral("[xX](?=\\s*[0-9.])")));
                        // The texts are kept only when the split is real (x past index 0) and
                        // parsePaper has set a width.
                        r.paperWidthText = x > 0 && r.pdf.paper.width.value != -1.0 ? sides.left(x).trimmed() : QString();
                        r.paperHeightText = x > 0 && r.pdf.paper.width.value != -1.0 ? sides.mid(x + 1).trimmed() : QString();
                        return true;
                    });
    table << valued({QStringLiteral("paper-width")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Paper width with a unit: mm, cm, in, pt, pc or px (1/96 in); with --paper-height."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // The text is recorded before the parse; a refused value fails the whole
                        // run anyway. This row follows --paper in the table, so it overrides the
                        // width text --paper stored.
                        r.paperWidthText = v.trimmed();
                        return parseLength(v, &r.pdf.paper.width, why);
                    });
    table << valued({QStringLiteral("paper-height")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Paper height with a unit; with --paper-width."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        r.paperHeightText = v.trimmed();
                        // settleSizes later refuses a height given without a width, and a width
                        // given without a height.
                        return parseLength(v, &r.pdf.paper.height, why);
                    });
    table << valued({QStringLiteral("orientation")}, QStringLiteral("portrait|landscape"), pdfOutput, pdf,
                    QStringLiteral("Page orientation (default portrait)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // parseOrientation checks the word and stores it.
                        return parseOrientation(v, &r.pdf.orientation, why);
                    });
    // For example, --margin 10 --margin-bottom 1in gives 10 mm on three sides and 25.4 mm at the
    // bottom, in either command-line order, because the single-side rows come later in the table.
    table << valued({QStringLiteral("margin")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("All four margins (default %1mm); a bare number is millimetres.")
                        .arg(CommandDefaults::marginMillimetres),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        UnitValue margin;
                        if (!setMargin(&margin, v, why))
                            return false;
                        // All four sides receive the same millimetre value.
                        r.pdf.margins = PageMargins {margin, margin, margin, margin};
                        // Keeps the text of each side alongside the parsed value.
                        for (QString& text : r.marginText)
                            text = v.trimmed();
                        return true;
                    });
    table << valued({QStringLiteral("margin-top")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Top margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) {
                        // marginText is indexed top, right, bottom, left: 0 to 3, as these four
                        // rows use it.
                        r.marginText[0] = v.trimmed();
                        return setMargin(&r.pdf.margins.top, v, why);
                    });
    table << valued({QStringLiteral("margin-right")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Right margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) {
                        r.marginText[1] = v.trimmed();
                        return setMargin(&r.pdf.margins.right, v, why);
                    });
    table << valued({QStringLiteral("margin-bottom")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Bottom margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) {
                        r.marginText[2] = v.trimmed();
                        return setMargin(&r.pdf.margins.bottom, v, why);
                    });
    table << valued({QStringLiteral("margin-left")}, QStringLiteral("LENGTH"), pdfOutput, pdf,
                    QStringLiteral("Left margin."), Arity::Single,
                    [](ConversionRequest& r, const QString& v, QString* why) {
                        r.marginText[3] = v.trimmed();
                        return setMargin(&r.pdf.margins.left, v, why);
                    });
    table << valued({QStringLiteral("dpi")}, QStringLiteral("N"), pdfOutput, pdf,
                    QStringLiteral("Printer resolution in dots per inch (default %1).").arg(PdfSettings().dpi),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // From 1 to 2400 dots per inch.
                        return parseInteger(v, 1, 2400, &r.pdf.dpi, why);
                    });
    table << valued({QStringLiteral("printer-mode")}, QStringLiteral("screen|printer|high"), pdfOutput, pdf,
                    QStringLiteral("Resolution mode the printer is created with (default high)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // Trimmed and lowercased, so "HIGH" selects QPrinter::HighResolution.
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
    // Only the colour mode changes; everything else printed stays as it was.
    table << flag({QStringLiteral("grayscale")}, pdfOutput, pdf, QStringLiteral("Print in shades of grey."),
                  [](ConversionRequest& r) { r.pdf.colorMode = QPrinter::GrayScale; });
    table << flag({QStringLiteral("no-collate")}, pdfOutput, pdf, QStringLiteral("Do not collate copies."),
                  [](ConversionRequest& r) { r.pdf.collate = false; });
    // The two table rows switch repeating the head and the foot independently.
    table << flag({QStringLiteral("no-repeat-table-header")}, pdfOutput, pdf,
                  QStringLiteral("Print a table's thead only once instead of on every page the table spans."),
                  [](ConversionRequest& r) { r.repeatHeader = false; });
    table << flag({QStringLiteral("no-repeat-table-footer")}, pdfOutput, pdf,
                  QStringLiteral("Print a table's tfoot only once instead of on every page the table spans."),
                  [](ConversionRequest& r) { r.repeatFooter = false; });

    // The side-file rows only change what a side file holds. Without --side-file, no file is
    // written at all.
    table << flag({QStringLiteral("no-links")}, sideFile, pdf,
                  QStringLiteral("Leave the links out of the side file (see --side-file)."),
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

    // These rows act on the PDF itself, not on the side file.
    table << flag({QStringLiteral("no-pdf-links")}, pdfDocument, pdf,
                  QStringLiteral("Do not make the printed links clickable in the PDF."),
                  [](ConversionRequest& r) { r.pdf.document.links = false; });
    table << flag({QStringLiteral("no-outline")}, pdfDocument, pdf,
                  QStringLiteral("Do not give the PDF an outline (bookmarks) made from the headings."),
                  [](ConversionRequest& r) { r.pdf.document.outline = false; });
    // Stored as given. An empty value is stored like any other.
    table << valued({QStringLiteral("title")}, QStringLiteral("TEXT"), pdfDocument, pdf,
                    QStringLiteral("The PDF's title (default: the page's <title>)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.title = v;
                        return true;
                    });
    table << valued({QStringLiteral("author")}, QStringLiteral("TEXT"), pdfDocument, pdf,
                    QStringLiteral("The PDF's author."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.author = v;
                        return true;
                    });
    table << valued({QStringLiteral("subject")}, QStringLiteral("TEXT"), pdfDocument, pdf,
                    QStringLiteral("The PDF's subject."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.subject = v;
                        return true;
                    });
    table << valued({QStringLiteral("keywords")}, QStringLiteral("TEXT"), pdfDocument, pdf,
                    QStringLiteral("The PDF's keywords."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.keywords = v;
                        return true;
                    });
    table << flag({QStringLiteral("fillable-forms")}, pdfDocument, pdf,
                  QStringLiteral("Turn the page's text fields, text areas, check boxes, radio buttons and selects "
                                 "into PDF form fields holding their current values."),
                  [](ConversionRequest& r) { r.pdf.document.fillableForms = true; });
    // The path or URL is stored unchecked; its loading happens elsewhere.
    table << valued({QStringLiteral("header-html")}, QStringLiteral("PATH|URL"), pdfDocument, pdf,
                    QStringLiteral("Print this HTML template in the top margin of every page; elements of class "
                                   "pageNumber, totalPages, title, url and date get their values."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.headerHtml = v;
                        return true;
                    });
    table << valued({QStringLiteral("footer-html")}, QStringLiteral("PATH|URL"), pdfDocument, pdf,
                    QStringLiteral("Print this HTML template in the bottom margin of every page (as --header-html)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        r.pdf.document.footerHtml = v;
                        return true;
                    });
    table << valued({QStringLiteral("header-spacing")}, QStringLiteral("LENGTH"), pdfDocument, pdf,
                    QStringLiteral("Distance between the header and the content (default 0; a bare number is millimetres)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // The value goes straight into r.pdf.document.headerSpacing in
                        // millimetres. A bare number counts as millimetres.
                        return parseLengthInMillimetres(v, &r.pdf.document.headerSpacing, why);
                    });
    table << valued({QStringLiteral("footer-spacing")}, QStringLiteral("LENGTH"), pdfDocument, pdf,
                    QStringLiteral("Distance between the content and the footer (default 0)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseLengthInMillimetres(v, &r.pdf.document.footerSpacing, why);
                    });

    // parseCrop accepts both X,Y,W,H and WxH+X+Y and fills r.crop.
    table << valued({QStringLiteral("crop")}, QStringLiteral("X,Y,W,H"), renderedOutput, rendered,
                    QStringLiteral("Keep only this rectangle of the rendered page, in pixels; WxH+X+Y works too."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseCrop(v, &r.crop, why);
                    });
    // The kinds mask admits whatever Rendered covers; the description names only SVG and PNG.
    table << flag({QStringLiteral("transparent")}, renderedOutput, rendered,
                  QStringLiteral("Render on a transparent background (SVG and PNG)."),
                  [](ConversionRequest& r) { r.transparent = true; });
    // The default in the description is read from a default-constructed ImageSettings. The range
    // is 0 to 100.
    table << valued({QStringLiteral("quality")}, QStringLiteral("0-100"), renderedOutput, image,
                    QStringLiteral("Compression quality of the image (default %1). For JPEG, higher keeps more detail;"
                                   " for PNG, which is lossless, higher compresses harder (zlib levels 4 to 9):"
                                   " a higher quality never makes a larger PNG.").arg(ImageSettings().quality),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        return parseInteger(v, 0, 100, &r.quality, why);
                    });
    table << valued({QStringLiteral("format")}, QStringLiteral("FORMAT"), renderedOutput, image,
                    QStringLiteral("Image format: png, jpg, bmp, ... (default: OUTPUT's suffix; jpg for \"-\")."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        // Trimmed and lowercased but not checked against the formats the writer
                        // knows.
                        r.imageFormat = v.trimmed().toLower();
                        return true;
                    });
    // The "[=PATH]" value name makes helpText print the value joined with '='. A bare --side-file
    // arrives here as an empty v, because of the rewrite in OptionParser, and means beside OUTPUT.
    table << valued({QStringLiteral("side-file")}, QStringLiteral("[=PATH]"), sideFile, pdf,
                    QStringLiteral("Write the annotation side file: beside OUTPUT (report.pdf -> report.txt), or at "
                                   "PATH with --side-file=PATH. Without it no side file is written."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString*) {
                        // Set whether or not a path was given.
                        r.sideFile = true;
                        r.sideFilePath = v;
                        return true;
                    });
    // This row sits near the end of the table but prints under General with --quiet, because help
    // groups rows by section.
    table << flag({QStringLiteral("keep-failed-output")}, general, all,
                  QStringLiteral("Write OUTPUT even when the conversion exits non-zero (a page that answered 404, "
                                 "a failed image); without it a failed run writes nothing and keeps the old file."),
                  [](ConversionRequest& r) { r.keepFailedOutput = true; });
    table << valued({QStringLiteral("base-url")}, QStringLiteral("URL"), loading, all,
                    QStringLiteral("Resolve the relative addresses of a page read from standard input or from a file "
                                   "against URL, an address or a folder (default for standard input: the current folder)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // A relative path is resolved against the current folder at parse time,
                        // and a word without a scheme is tried as a local file. For example,
                        // "docs" becomes a file URL under the current folder.
                        const QUrl url = QUrl::fromUserInput(v, QDir::currentPath(), QUrl::AssumeLocalFile);
                        // A result with no scheme or that is invalid is refused.
                        if (!url.isValid() || url.scheme().isEmpty()) {
                            *why = QStringLiteral("\"%1\" is not an address or a folder").arg(v);
                            return false;
                        }
                        QString text = url.toString();
                        // A folder given as a path is the folder itself, not a file of that name in
                        // the folder above.
                        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir() && !text.endsWith(QLatin1Char('/')))
                            text += QLatin1Char('/');
                        r.load.baseUrl = text;
                        return true;
                    });
    table << valued({QStringLiteral("user-agent")}, QStringLiteral("TEXT"), loading, all,
                    QStringLiteral("Send TEXT as the User-Agent of every request of the page."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // A carriage return or line feed cannot appear inside one HTTP header
                        // value, so such text is refused outright.
                        if (v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n'))) {
                            *why = QStringLiteral("a user agent holds no line break");
                            return false;
                        }
                        r.load.userAgent = v;
                        return true;
                    });
    table << valued({QStringLiteral("wait-network-idle")}, QStringLiteral("MS"), loading, all,
                    QStringLiteral("After the page has loaded (and the script wait), also wait until none of its "
                                   "requests has been in flight for MS milliseconds, for pages that fetch content late "
                                   "(a page that never goes quiet is stopped only by a time limit)."),
                    Arity::Single, [](ConversionRequest& r, const QString& v, QString* why) {
                        // The range starts at 1, unlike --js-delay, which accepts 0.
                        return parseInteger(v, 1, 3600000, &r.load.waitNetworkIdle, why);
                    });
    return table;
}

}

// The function-local static is built on the first call, and C++ makes that construction happen
// once even when threads race. References and pointers into the table then stay valid for the rest
// of the run.
const QVector<OptionEntry>& optionTable()
{
    // Building the table reads defaults from CommandDefaults and the settings types, so those must
    // be usable before the first call.
    static const QVector<OptionEntry> table = buildTable();
    return table;
}

// Maps a kind to the bit tested against each row's kinds mask.
int kindBit(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Pdf: return OptionEntry::Pdf;
    case OutputKind::Svg: return OptionEntry::Svg;
    case OutputKind::Image: return OptionEntry::Image;
    case OutputKind::Mhtml: return OptionEntry::Mhtml;
    }
    // Reached only for a value outside the four cases. Then 0 & any mask is 0, so every option
    // given is refused for that kind.
    return 0;
}

// Sections in the order they first appear in the table, with each name listed once. helpText lays
// out its groups in this order.
QStringList optionSections()
{
    QStringList sections;
    for (const OptionEntry& entry : optionTable()) {
        if (!sections.contains(entry.section))
            sections << entry.section;
    }
    return sections;
}
