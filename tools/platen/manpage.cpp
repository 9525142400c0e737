#include "manpage.h"

#include "helpoutline.h"
#include "optionchoices.h"
#include "optionparser.h"
#include "optiontable.h"
#include "service/serviceoptions.h"

#include <QRegularExpression>

#ifndef PLATEN_VERSION
#define PLATEN_VERSION "unknown"
#endif

namespace {

// Plain text as roff: backslashes kept, every '-' a minus sign (so that options can be copied from the
// rendered page), and no line taken for a request.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString bold(const QString& text)
{
    return QStringLiteral("\\fB") + escaped(text) + QStringLiteral("\\fR");
}

QString italic(const QString& text)
{
    return QStringLiteral("\\fI") + escaped(text) + QStringLiteral("\\fR");
}

QString paragraph(const QString& text)
{
    return QStringLiteral(".PP\n") + escaped(text) + QLatin1Char('\n');
}

QString example(const QString& command)
{
    return QStringLiteral(".PP\n.RS 4\n.nf\n") + escaped(command) + QStringLiteral("\n.fi\n.RE\n");
}

QString optionItem(const QStringList& names, const QString& valueName, const QString& description)
{
    QStringList shown;
    for (const QString& name : names)
        shown << bold(name);
    QString head = shown.join(QStringLiteral(", "));
    // "[=PATH]": a value that may follow, joined with '='.
    if (valueName.startsWith(QLatin1Char('[')))
        head += italic(valueName);
    else if (!valueName.isEmpty())
        head += QLatin1Char(' ') + italic(valueName);
    return QStringLiteral(".TP\n") + head + QLatin1Char('\n') + escaped(description) + QLatin1Char('\n');
}

QString kindNames(int kinds)
{
    QStringList names;
    if (kinds & OptionEntry::Pdf)
        names << QStringLiteral("pdf");
    if (kinds & OptionEntry::Svg)
        names << QStringLiteral("svg");
    if (kinds & OptionEntry::Image)
        names << QStringLiteral("image");
    if (kinds & OptionEntry::Mhtml)
        names << QStringLiteral("mhtml");
    return names.join(QStringLiteral(", "));
}

QString tableOption(const OptionEntry& entry)
{
    QStringList names;
    for (const QString& name : entry.names)
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString description = entry.description;
    const QStringList choices = valueChoices(entry);
    bool choicesNamed = true;
    for (const QString& choice : choices)
        choicesNamed = choicesNamed && (entry.valueName + QLatin1Char(' ') + entry.description).contains(choice);
    if (!choicesNamed)
        description += QStringLiteral(" One of: ") + choices.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (entry.kinds != OptionEntry::All)
        description += QStringLiteral(" Applies to: ") + kindNames(entry.kinds) + QLatin1Char('.');
    return optionItem(names, entry.valueName, description);
}

// What each command word does; a word the usage lines gain later is shown with its usage line.
QString kindDescription(const QString& word, const HelpOutline& outline)
{
    if (word == QLatin1String("pdf"))
        return QStringLiteral("Prints the page to a PDF (A4 with 10 mm margins unless told otherwise), with the header "
                              "and footer rows of long tables repeated on every page; the side file tells where its links, "
                              "headings and form fields landed (see SIDE FILE).");
    if (word == QLatin1String("svg"))
        return QStringLiteral("Draws the page as an SVG drawing, 1024 pixels wide unless --viewport says otherwise.");
    if (word == QLatin1String("image"))
        return QStringLiteral("Renders the page as a raster image (PNG, JPEG, ...); the format follows OUTPUT's suffix, "
                              "or --format.");
    if (word == QLatin1String("mhtml"))
        return QStringLiteral("Saves the page with its style sheets, scripts, images and frames as one MHTML web "
                              "archive (RFC 2557).");
    if (word == QLatin1String("batch"))
        return QStringLiteral("Runs the conversions listed in the file JOBS, one a line, in worker processes; see "
                              "Batch under OPTIONS.");
    for (const QString& synopsis : outline.synopses) {
        if (synopsis.startsWith(QStringLiteral("platen ") + word))
            return QStringLiteral("Usage: ") + synopsis + QLatin1Char('.');
    }
    return QString();
}

QString header()
{
    return QStringLiteral(".TH PLATEN 1 \"\" \"platen " PLATEN_VERSION "\" \"User Commands\"\n"
                          // Left-aligned and unhyphenated: option names and values must stay whole.
                          ".nh\n.ad l\n"
                          ".SH NAME\n"
                          "platen \\- turn a web page into a PDF, an SVG drawing, a raster image or an MHTML archive\n");
}

QString synopsis(const HelpOutline& outline)
{
    QString out = QStringLiteral(".SH SYNOPSIS\n");
    for (const QString& line : outline.synopses) {
        const QString rest = line.startsWith(QLatin1String("platen ")) ? line.mid(7) : line;
        out += QStringLiteral(".PP\n\\fBplaten\\fR ") + escaped(rest) + QLatin1Char('\n');
    }
    return out;
}

QString description(const HelpOutline& outline)
{
    QString out = QStringLiteral(".SH DESCRIPTION\n");
    out += paragraph(QStringLiteral(
        "platen turns a web page into a PDF with an annotation side file, an SVG drawing, a raster image or an "
        "MHTML web archive, using the QtWebKit engine. It loads the page, runs its scripts, waits the script delay "
        "(--js-delay, 200 ms by default) or until the page sets window.status (--window-status), then converts."));
    out += QStringLiteral(".TP\n") + italic(QStringLiteral("INPUT")) + QLatin1Char('\n')
        + escaped(QStringLiteral("An address (https://example.com, or example.com), an HTML file, or - for standard input."))
        + QLatin1Char('\n');
    out += QStringLiteral(".TP\n") + italic(QStringLiteral("OUTPUT")) + QLatin1Char('\n')
        + escaped(QStringLiteral("The file to write, or - for standard output. An existing file is replaced only by a "
                                 "complete result: a failed conversion leaves it as it was, and leaves no temporary "
                                 "file behind."))
        + QLatin1Char('\n');
    out += QStringLiteral(".SH KINDS\n");
    out += paragraph(QStringLiteral("The first argument names what to do:"));
    for (const QString& word : outline.commandWords)
        out += QStringLiteral(".TP\n") + bold(word) + QLatin1Char('\n') + escaped(kindDescription(word, outline)) + QLatin1Char('\n');
    return out;
}

QString options(const HelpOutline& outline)
{
    QString out = QStringLiteral(".SH OPTIONS\n");
    out += paragraph(QStringLiteral(
        "Options come before or after the arguments and take their value as --name VALUE or --name=VALUE. An option "
        "given twice takes its last value, except those marked repeatable. An option that does not apply to the kind "
        "of output is refused. Lengths take a unit: mm, cm, in, pt, pc or px (1/96 in)."));
    // Each section once, in the order it first appears, with every row of it (as --help shows them).
    for (const QString& section : optionSections()) {
        out += QStringLiteral(".SS ") + escaped(section) + QLatin1Char('\n');
        for (const OptionEntry& entry : optionTable()) {
            if (entry.section == section)
                out += tableOption(entry);
        }
    }
    for (const HelpOutline::Section& extra : outline.sections) {
        out += QStringLiteral(".SS ") + escaped(extra.title) + QLatin1Char('\n');
        for (const QString& text : extra.paragraphs)
            out += paragraph(text);
        for (const HelpOutline::Option& option : extra.options)
            out += optionItem(option.names, option.valueName, option.description);
    }
    if (!outline.programOptions.isEmpty()) {
        out += QStringLiteral(".SS Help\n");
        for (const HelpOutline::Option& option : outline.programOptions)
            out += optionItem(option.names, option.valueName, option.description);
    }
    return out;
}

// The service fronts, from their own --help: the lines before the first option describe the front,
// each "  --name VALUE   description" line is an option.
QString serviceFront(const QString& front)
{
    static const QRegularExpression optionLine(QStringLiteral("^  (--[a-z-]+)(?: ([A-Z:]+))?\\s{2,}(.*)$"));
    QString out = QStringLiteral(".SS platen ") + front + QLatin1Char('\n');
    QString description;
    for (const QString& line : ServiceOptions::helpText(front).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch option = optionLine.match(line);
        if (option.hasMatch()) {
            if (!description.isEmpty())
                out += paragraph(description.trimmed());
            description.clear();
            out += optionItem({option.captured(1)}, option.captured(2), option.captured(3));
        } else if (!line.trimmed().isEmpty()) {
            description += line.trimmed() + QLatin1Char(' ');
        }
    }
    if (!description.isEmpty())
        out += paragraph(description.trimmed());
    return out;
}

QString service()
{
    QString out = QStringLiteral(".SH SERVICE\n");
    out += paragraph(QStringLiteral(
        "platen serve answers conversions over HTTP and platen worker takes them from a RabbitMQ queue; both "
        "convert in warm worker processes that keep their engine from job to job. A job's options are the "
        "options above, without the dashes, in a JSON object."));
    return out + serviceFront(QStringLiteral("serve")) + serviceFront(QStringLiteral("worker"));
}

QString exitStatus()
{
    QString out = QStringLiteral(".SH EXIT STATUS\n");
    const char* const rows[][2] = {
        {"0", "The conversion succeeded (for batch: every job succeeded)."},
        {"1", "Any other failure: bad arguments, an input that cannot be read, a page that did not load, an output "
              "that cannot be written (for batch: at least one job failed, or the jobs file is malformed)."},
        {"2", "The page answered 404 (not found)."},
        {"3", "The page answered 401 (unauthorized)."},
    };
    for (const auto& row : rows)
        out += QStringLiteral(".TP\n") + bold(QString::fromLatin1(row[0])) + QLatin1Char('\n')
            + escaped(QString::fromLatin1(row[1])) + QLatin1Char('\n');
    out += paragraph(QStringLiteral(
        "A failure is reported with one line on standard error saying why, such as \"Exit with code 2 due to http "
        "error: 404 Page not found\". A platen ended by SIGTERM, SIGINT or SIGHUP removes its temporary files first."));
    return out;
}

QString sideFile()
{
    QString out = QStringLiteral(".SH SIDE FILE\n");
    // Whether the side file is written unasked or on request is the table's to say.
    bool onRequest = false;
    for (const OptionEntry& entry : optionTable())
        onRequest = onRequest || entry.names.contains(QStringLiteral("side-file"));
    out += paragraph(QString::fromLatin1(onRequest ? "With --side-file, platen pdf also writes the side file; unless "
                                                     "--side-file=PATH names it, beside report.pdf it is report.txt: "
                                                   : "Beside report.pdf, platen pdf writes report.txt: ") + QStringLiteral(
        "the output path cut before the last dot of its file name, "
        "plus .txt (a file name without a dot just gets .txt added; an output ending in .txt gets a second .txt). It "
        "lists where every link, heading and form field of the document was printed, as UTF-8 text, one line an item, "
        "fields separated by commas and not quoted (a form value holding a comma or a double quote comes in double "
        "quotes). For example:"));
    out += example(QStringLiteral("Internallink,#summary,1,81,141,51,12\n"
                                  "Hyperlink,https://example.org/ledger,1,338,283,76,13\n"
                                  "Header,H2,orders,Orders by region,1,51,468\n"
                                  "formbegin\n"
                                  "forms,name,Alex Morgan,,,text,4,172,378,153,18\n"
                                  "formend"));
    const char* const rows[][2] = {
        {"Internallink", "href (holding #), page, x, y, width, height"},
        {"Hyperlink", "href as written in the document, page, x, y, width, height"},
        {"Header", "tag (H1 to H6), id (or name), text, page, x, y"},
        {"forms", "name, value, read-only (or disabled) text, checked (or selected) text, kind, page, x, y, width, "
                  "height; between a formbegin and a formend line"},
    };
    for (const auto& row : rows)
        out += QStringLiteral(".TP\n") + bold(QString::fromLatin1(row[0])) + QLatin1Char('\n')
            + escaped(QString::fromLatin1(row[1])) + QLatin1Char('\n');
    out += paragraph(QStringLiteral(
        "Units: pages count from 1; x, y, width and height are PDF points (1/72 inch) measured from the top-left corner "
        "of the page, margins included, y downwards, cut toward zero. PDF user space (origin bottom-left) is page "
        "height - y - height. An element that was not printed has page 0 and an empty rectangle. --no-links, "
        "--no-headings and --no-forms leave sections out."));
    return out;
}

QString examples()
{
    QString out = QStringLiteral(".SH EXAMPLES\n");
    const char* const rows[][2] = {
        {"Print a page to PDF on A4 with 10 mm margins:",
         "platen pdf report.html report.pdf"},
        {"US Letter, half-inch margins, landscape:",
         "platen pdf https://example.com/invoice invoice.pdf --paper Letter --margin 0.5in --orientation landscape"},
        {"A label of a custom size, without margins:",
         "platen pdf label.html label.pdf --paper-width 100mm --paper-height 4in --margin 0"},
        {"A page that says when it is ready:",
         "platen pdf dashboard.html dashboard.pdf --window-status ready --js-delay 0"},
        {"An SVG drawing, and a cropped PNG of the same page:",
         "platen svg chart.html chart.svg\nplaten image chart.html bars.png --crop 30,110,440,300"},
        {"The page with its resources as one archive:", "platen mhtml invoice.html invoice.mht"},
        {"From standard input to standard output:", "curl -s https://example.com | platen pdf - - > example.pdf"},
        {"Many conversions, two at a time, each stopped after a minute:", "platen batch jobs.txt --jobs 2 --timeout 60"},
    };
    for (const auto& row : rows) {
        out += paragraph(QString::fromLatin1(row[0]));
        out += example(QString::fromLatin1(row[1]));
    }
    return out;
}

QString library()
{
    QString out = QStringLiteral(".SH LIBRARY\n");
    out += paragraph(QStringLiteral(
        "Programs convert through the shared library libplaten and its four C functions, declared in "
        "<platen/platen.h>. Build against it with pkg-config --cflags --libs platen, or find_package(platen) in CMake."));
    return out;
}

}

namespace ManPage {

QString roff()
{
    const HelpOutline outline = HelpOutline::read(OptionParser::helpText(), optionSections());
    return header() + synopsis(outline) + description(outline) + options(outline) + service() + exitStatus() + sideFile()
        + examples() + library();
}

}
