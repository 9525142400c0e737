/*
 * Reads one conversion's arguments into a ConversionRequest in four steps. readWords registers
 * every option-table row, plus help and version, on a QCommandLineParser and parses the words.
 * readPositionals takes KIND INPUT OUTPUT. applyOptions runs the apply function of each option
 * given, on a request seeded from CommandDefaults. settleSizes checks that the paper sides come as
 * a pair and fills in the kind's viewport. Each step sets error when it fails, and parse stops at
 * the first failure. helpText builds the usage from the same table, so every row that can be
 * parsed is also documented.
 */
#include "optionparser.h"
#include "commanddefaults.h"

#include "optiontable.h"
#include "valueparsers.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPrinter>

#include <algorithm>
#include <limits>

namespace {

// Indexed in step with the kinds array in kindFromWord, and by int(r.kind) when applyOptions names
// the kind in an error.
const char* kindWords[] = {"pdf", "svg", "image", "mhtml"};

// Rows list a short name before the long one ({"n", "no-javascript"}), so the last name gives
// "--no-javascript" in messages.
QString displayName(const OptionEntry& entry)
{
    return QStringLiteral("--") + entry.names.last();
}

// Levenshtein distance kept in one row: before the inner loop, row[j] is the distance between the
// first i-1 characters of a and the first j of b. For example, "paer" against "paper" gives 1, one
// insertion.
int editDistance(const QString& a, const QString& b)
{
    QVector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j-1, which the inner loop has already
        // overwritten by the time it is needed.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // Deletion, insertion, or substitution (free when the characters match), whichever is
            // cheapest.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option nearest to a mistyped one, when it is near enough to be what was meant.
QString nearestOption(const QString& typed)
{
    // On a tie the name found first wins, because only a strictly smaller distance replaces best.
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    // help and version are not table rows, but a typo of them still gets a hint.
    QStringList names {QStringLiteral("help"), QStringLiteral("version")};
    for (const OptionEntry& entry : optionTable())
        names << entry.names;
    for (const QString& name : names) {
        // Single-letter names such as "q" or "n" are one edit away from every short typo, so they
        // would swamp the result.
        if (name.size() < 2)
            continue;
        // For example, "paer" has 4 characters, so the limit is max(1, 4/3) = 1; its distance to
        // "paper" is 1, so "paper" is offered. "marginn" has 7 characters, which allows up to 2
        // edits.
        const int distance = editDistance(typed, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // A third of the word may be wrong; "--x" is no typo of anything.
    return bestDistance <= std::max(1, int(typed.size()) / 3) ? best : QString();
}

// An option with an optional value takes it only joined with '=': "--side-file" alone is the
// option without a value, so that it never swallows INPUT or OUTPUT.
QStringList withOptionalValues(const QStringList& arguments)
{
    // QCommandLineParser gives a valued option the next word as its value. Turning the bare word
    // into "--side-file=" hands it an empty value instead, which the side-file row takes as
    // "beside OUTPUT".
    QStringList result;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // The "--" itself is kept, and every word after it passes unchanged, so a file literally
        // named --side-file can still be INPUT or OUTPUT.
        if (argument == QLatin1String("--"))
            optionsEnded = true;
        if (!optionsEnded && argument == QLatin1String("--side-file"))
            result << QStringLiteral("--side-file=");
        else
            result << argument;
    }
    return result;
}

}

// The match is exact and case-sensitive. On failure *kind is left as it was.
bool OptionParser::kindFromWord(const QString& word, OutputKind* kind)
{
    const OutputKind kinds[] = {OutputKind::Pdf, OutputKind::Svg, OutputKind::Image, OutputKind::Mhtml};
    for (int i = 0; i < 4; ++i) {
        if (word == QLatin1String(kindWords[i])) {
            *kind = kinds[i];
            return true;
        }
    }
    return false;
}

// The caller's request is written only when all four steps succeed. Before that, the work happens
// on the local copy r.
bool OptionParser::parse(const QStringList& arguments, ConversionRequest* request)
{
    // Cleared so that a parser reused for many batch lines does not report an earlier line's
    // error.
    error.clear();
    ConversionRequest r = CommandDefaults::request();
    QCommandLineParser parser;
    // The order is needed: applyOptions checks each option against r.kind, which readPositionals
    // sets, and settleSizes judges the sizes the options left behind.
    if (!readWords(arguments, parser) || !readPositionals(parser.positionalArguments(), r)
        || !applyOptions(parser, r) || !settleSizes(r))
        return false;
    *request = r;
    return true;
}

bool OptionParser::readWords(const QStringList& arguments, QCommandLineParser& parser)
{
    // Lets options follow the positionals, as in "pdf in.html out.pdf --paper A4".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionEntry& entry : optionTable()) {
        // An empty valueName makes QCommandLineOption take no value, which is how flag rows are
        // registered.
        QCommandLineOption option(entry.names, entry.description, entry.valueName);
        parser.addOption(option);
    }
    parser.addOption(QCommandLineOption(QStringList {QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(QCommandLineOption(QStringLiteral("version")));

    // QCommandLineParser::parse treats the first element as the program name, so one is prepended;
    // arguments come without it.
    if (parser.parse(QStringList(QStringLiteral("platen")) + withOptionalValues(arguments)))
        return true;
    error = parser.errorText();
    // The period is dropped so that the hint below reads as part of the same sentence.
    if (error.endsWith(QLatin1Char('.')))
        error.chop(1);
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Only the first unknown option gets a suggestion, even when several are unknown.
        const QString nearest = nearestOption(unknown.first());
        if (!nearest.isEmpty())
            error += QStringLiteral(" (did you mean --%1?)").arg(nearest);
    }
    return false;
}

bool OptionParser::readPositionals(const QStringList& positional, ConversionRequest& r)
{
    if (positional.isEmpty() || !kindFromWord(positional.first(), &r.kind)) {
        error = positional.isEmpty() ? QStringLiteral("missing the kind of output (pdf, svg, image or mhtml)")
                                     : QStringLiteral("unknown kind of output \"%1\" (use pdf, svg, image or mhtml)")
                                           .arg(positional.first());
        return false;
    }
    if (positional.size() < 3) {
        error = positional.size() < 2 ? QStringLiteral("missing INPUT and OUTPUT (usage: platen %1 INPUT OUTPUT [options])")
                                      : QStringLiteral("missing OUTPUT (usage: platen %1 INPUT OUTPUT [options])");
        // The kind word goes into the usage line, for example "usage: platen svg INPUT OUTPUT".
        error = error.arg(positional.first());
        return false;
    }
    if (positional.size() > 3) {
        error = QStringLiteral("unexpected argument \"%1\" after OUTPUT").arg(positional.at(3));
        return false;
    }
    r.input = positional.at(1);
    r.output = positional.at(2);
    // A quoted empty word ("") counts as a positional but names nothing, so it is refused here.
    if (r.input.isEmpty() || r.output.isEmpty()) {
        error = r.input.isEmpty() ? QStringLiteral("INPUT is empty") : QStringLiteral("OUTPUT is empty");
        return false;
    }
    return true;
}

// Options are applied in table order, not command-line order. Because --margin comes before
// --margin-top in the table, "--margin-top 5 --margin 10" still ends with a top margin of 5.
bool OptionParser::applyOptions(const QCommandLineParser& parser, ConversionRequest& r)
{
    const int bit = kindBit(r.kind);
    for (const OptionEntry& entry : optionTable()) {
        // isSet by the long name also matches the option when it was given under its short alias.
        const QString name = entry.names.last();
        if (!parser.isSet(name))
            continue;
        // For example, --paper with svg fails as "--paper does not apply to svg output".
        if (!(entry.kinds & bit)) {
            error = QStringLiteral("%1 does not apply to %2 output").arg(displayName(entry), QLatin1String(kindWords[int(r.kind)]));
            return false;
        }
        // A flag gets one empty value so that its apply runs exactly once. A repeated option gets
        // every value in the order given.
        QStringList values = entry.arity == OptionEntry::Arity::Flag ? QStringList(QString()) : parser.values(name);
        // A single-valued option given twice takes the last value, as GNU tools do.
        if (entry.arity == OptionEntry::Arity::Single)
            values = QStringList(values.last());
        for (const QString& value : values) {
            QString why;
            // The first value that fails stops the whole parse. Values already applied stay only
            // in the local request, which is then discarded.
            if (!entry.apply(r, value, &why)) {
                error = QStringLiteral("%1: %2").arg(displayName(entry), why);
                return false;
            }
        }
    }
    return true;
}

bool OptionParser::settleSizes(ConversionRequest& r)
{
    // -1.0 is treated as "no side given". A paper size from --paper, or from the two
    // --paper-width/--paper-height options, sets both sides or neither.
    const bool widthGiven = r.pdf.paper.width.value != -1.0;
    const bool heightGiven = r.pdf.paper.height.value != -1.0;
    if (widthGiven != heightGiven) {
        error = QStringLiteral("--paper-width and --paper-height go together");
        return false;
    }
    // Called only once the pair is known to be complete or absent.
    ValueParsers::unifyPaperUnits(&r.pdf.paper);

    // A negative width is taken to mean that no --viewport was given. The kind's default then
    // fills both sides, so a default depends on the kind chosen.
    if (r.viewportWidth < 0) {
        const QSize viewport = CommandDefaults::viewport(r.kind);
        r.viewportWidth = viewport.width();
        r.viewportHeight = viewport.height();
    }
    return true;
}

// The fixed usage text comes first, then one block per section of the table, then the batch
// options, which are not table rows.
QString OptionParser::helpText()
{
    QString text = QStringLiteral(
        "Usage: platen pdf|svg|image|mhtml INPUT OUTPUT [options]\n"
        "       platen batch JOBS [--jobs N] [--timeout SECONDS] [--quiet]\n"
        "       platen serve [options]                      (platen serve --help)\n"
        "       platen worker --amqp URL --queue NAME [options] (platen worker --help)\n"
        "\n"
        "Turns a web page into a PDF (with an annotation side file beside it on request), an SVG drawing,\n"
        "a raster image or an MHTML web archive.\n"
        "\n"
        "  INPUT   an address (https://example.com, example.com), an HTML file, or \"-\" for standard input\n"
        "  OUTPUT  the file to write, or \"-\" for standard output; it is written only when the conversion\n"
        "          succeeds (exit status 0), and then replaced in one step\n"
        "\n"
        "Exit status: 0 success, 2 the page answered 404, 3 it answered 401, 1 any other failure.\n"
        "Options take their value as --name VALUE or --name=VALUE.\n");
    // Rows are grouped under their section, sections in the order they first appear, so that a row
    // added at the end of the table still shows with its kin.
    const QStringList sections = optionSections();
    // Pointers into the table stay valid because optionTable() returns a function-local static.
    QVector<const OptionEntry*> ordered;
    for (const QString& section : sections) {
        for (const OptionEntry& entry : optionTable()) {
            if (entry.section == section)
                ordered << &entry;
        }
    }
    // It starts empty so that the first row always prints its section heading.
    QString section;
    for (const OptionEntry* row : ordered) {
        const OptionEntry& entry = *row;
        if (entry.section != section) {
            section = entry.section;
            text += QStringLiteral("\n%1:\n").arg(section);
        }
        QStringList names;
        for (const QString& name : entry.names)
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString head = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        // "[=PATH]": a value that is optional and joined with '='.
        if (entry.valueName.startsWith(QLatin1Char('[')))
            head += entry.valueName;
        else if (!entry.valueName.isEmpty())
            head += QLatin1Char(' ') + entry.valueName;
        // Descriptions wrap at 100 columns, under their own first line.
        QStringList lines;
        QString line;
        // Greedy wrapping to 66 columns (100 minus the 34-column indent). For example, a
        // 60-character line followed by a 6-letter word makes 60 + 1 + 6 = 67, so the word starts
        // a new line.
        for (const QString& word : entry.description.split(QLatin1Char(' '))) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 100 - 34) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << line;
        const QString indent(34, QLatin1Char(' '));
        // A head shorter than the indent is padded so that the description starts beside it. A
        // longer head gets the description on the next line, at the same indent.
        if (head.size() < 34)
            text += head.leftJustified(34) + lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
        else
            text += head + QLatin1Char('\n') + indent + lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    // This block is written by hand, so its options must be kept in step with the batch command
    // itself; only the timeout default is filled in.
    text += QStringLiteral(
        "\nBatch (platen batch JOBS):\n"
        "  JOBS is a file (or \"-\" for standard input) with one conversion a line, written as the\n"
        "  arguments of a single call (\"pdf in.html out.pdf --paper Letter\"), with shell-like quoting;\n"
        "  blank lines and lines starting with # are skipped.\n"
        "  --jobs N                        Conversions running at once (default: the number of cores).\n"
        "  --timeout SECONDS               Kill a conversion that runs longer (default %1, 0: never).\n"
        "  -q, --quiet                     Print only failures and the summary.\n"
        "\n"
        "  -h, --help                      Show this help.\n"
        "  --version                       Show the version.\n").arg(CommandDefaults::batchTimeoutSeconds);
    return text;
}
