/*
 * Turns option text into typed values, each parser returning false with a readable reason in *why
 * and writing its output only on success. Lengths go through splitLength, which checks the number
 * and the unit against the units table. parseLength then keeps the typed unit where the printer
 * has one, and parsePaper builds on it, converting mixed sides to points with unifyPaperUnits. The
 * other parsers match fixed forms with regular expressions or keyword lists and range-check the
 * numbers.
 */
#include "valueparsers.h"

#include <QNetworkProxy>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace ValueParsers {

namespace {

// Lets every parser fail in one statement; a null why just drops the reason.
bool refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

// Millimetres per unit as typed; px is the CSS pixel (1/96 inch), which is what people measure pages
// in, not the printer's device pixel that changes with --dpi.
struct UnitInfo {
    const char* suffix;
    double millimetres;
};
// A suffix listed here but not in parseLength's chain of units would be taken there as px.
const UnitInfo units[] = {
    {"mm", 1.0}, {"cm", 10.0}, {"in", 25.4}, {"pt", 25.4 / 72.0}, {"px", 25.4 / 96.0}, {"pc", 25.4 / 6.0},
};

// The number allows 12, 12. and .5 but no sign or exponent; the unit is lowercased and defaults to
// mm, so " 8.5 IN " gives 8.5 and in.
bool splitLength(const QString& text, double* number, QString* suffix, QString* why)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\s*([a-zA-Z]*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return refuse(why, QStringLiteral("\"%1\" is not a length (try 210mm, 8.5in, 72pt)").arg(text));
    *number = match.captured(1).toDouble();
    *suffix = match.captured(2).toLower();
    if (suffix->isEmpty())
        *suffix = QStringLiteral("mm");
    for (const UnitInfo& unit : units) {
        if (*suffix == QLatin1String(unit.suffix))
            return true;
    }
    return refuse(why, QStringLiteral("unknown unit \"%1\" in \"%2\" (use mm, cm, in, pt, pc or px)")
                           .arg(match.captured(2), text));
}

// Called with suffixes splitLength already accepted; an unknown one counts as millimetres.
double millimetresPer(const QString& suffix)
{
    for (const UnitInfo& unit : units) {
        if (suffix == QLatin1String(unit.suffix))
            return unit.millimetres;
    }
    return 1.0;
}

// Brings mixed paper sides to points: 1 mm is 72/25.4 pt, 1 in is 72 pt, 1 pica is 12 pt;
// QPrinter::Point and any other unit pass through as 1.
double pointsPerPrinterUnit(int unit)
{
    switch (unit) {
    case QPrinter::Millimeter: return 72.0 / 25.4;
    case QPrinter::Inch: return 72.0;
    case QPrinter::Pica: return 12.0;
    default: return 1.0;
    }
}

}

namespace {

// The unit a person most likely meant by a bare paper side: letter-sized numbers are inches.
QString likelyUnit(double number)
{
    // 8.5 suggests 8.5in, 210 suggests 210mm.
    return number < 50.0 ? QStringLiteral("in") : QStringLiteral("mm");
}

bool isBareNumber(const QString& text)
{
    static const QRegularExpression bare(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\s*$"));
    return bare.match(text).hasMatch();
}

}

bool parseLength(const QString& text, UnitValue* length, QString* why)
{
    // A bare number is refused here, although splitLength would read it as millimetres, and the
    // message suggests a unit by its size.
    if (isBareNumber(text)) {
        const QString number = text.trimmed();
        return refuse(why, QStringLiteral("\"%1\" has no unit (did you mean %1%2? use mm, cm, in, pt, pc or px)")
                               .arg(number, likelyUnit(number.toDouble())));
    }
    double number = 0;
    QString suffix;
    if (!splitLength(text, &number, &suffix, why))
        return false;
    // Zero fails here, and a digit string too long for a double becomes infinite and fails too.
    if (!(number > 0.0) || !std::isfinite(number))
        return refuse(why, QStringLiteral("length \"%1\" must be above zero").arg(text));
    // cm becomes millimetres (21cm gives 210 mm) and px becomes points at 0.75 each (816px gives
    // 612 pt); the other units are kept as typed.
    if (suffix == QLatin1String("mm")) {
        *length = UnitValue {number, QPrinter::Millimeter};
    } else if (suffix == QLatin1String("cm")) {
        *length = UnitValue {number * 10.0, QPrinter::Millimeter};
    } else if (suffix == QLatin1String("in")) {
        *length = UnitValue {number, QPrinter::Inch};
    } else if (suffix == QLatin1String("pt")) {
        *length = UnitValue {number, QPrinter::Point};
    } else if (suffix == QLatin1String("pc")) {
        *length = UnitValue {number, QPrinter::Pica};
    } else {
        *length = UnitValue {number * 0.75, QPrinter::Point};
    }
    return true;
}

// Unlike parseLength, takes a bare number as millimetres and accepts zero; 1in gives 25.4.
bool parseLengthInMillimetres(const QString& text, double* millimetres, QString* why)
{
    double number = 0;
    QString suffix;
    if (!splitLength(text, &number, &suffix, why))
        return false;
    if (!std::isfinite(number))
        return refuse(why, QStringLiteral("length \"%1\" is too large").arg(text));
    *millimetres = number * millimetresPer(suffix);
    return true;
}

bool parsePaper(const QString& text, PageFormat* paper, QString* why)
{
    const QString name = text.trimmed();
    // Each named size from 0 to LastPageSize is tried in id order, matching its key or the first
    // word of its name without regard to case, so "letter" and "a4" both match.
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        if (id == QPageSize::Custom)
            continue;
        const QPageSize size {static_cast<QPageSize::PageSizeId>(id)};
        // Qt's names read "Letter / ANSI A"; people type the first word or the key.
        const QString shortName = size.name().section(QLatin1Char(' '), 0, 0);
        if (name.compare(size.key(), Qt::CaseInsensitive) == 0
            || name.compare(shortName, Qt::CaseInsensitive) == 0) {
            paper->pageSize = id;
            // Resets both sides to UnitValue's default, so a named size replaces custom sides set
            // before.
            paper->width = UnitValue();
            paper->height = UnitValue();
            return true;
        }
    }
    // The 'x' between the sides is the one followed by a digit: "816pxx1056px" has two.
    static const QRegularExpression sides(QStringLiteral("^(.+?)\\s*[xX]\\s*([0-9.].*)$"));
    const QRegularExpressionMatch match = sides.match(name);
    if (!match.hasMatch())
        return refuse(why, QStringLiteral("unknown paper \"%1\" (try A4, Letter or 210mmx297mm)").arg(text));
    const QString widthText = match.captured(1).trimmed();
    const QString heightText = match.captured(2).trimmed();
    // Sides without units are refused with a hint: 8.5x11 suggests 8.5inx11in.
    if (isBareNumber(widthText) || isBareNumber(heightText)) {
        auto withUnit = [](const QString& side) {
            return isBareNumber(side) ? side + likelyUnit(side.toDouble()) : side;
        };
        const QString hint = withUnit(widthText) + QLatin1Char('x') + withUnit(heightText);
        return refuse(why, QStringLiteral("paper \"%1\" has no units (did you mean %2? use mm, cm, in, pt, pc or px)")
                               .arg(text.trimmed(), hint));
    }
    UnitValue width;
    UnitValue height;
    if (!parseLength(widthText, &width, why) || !parseLength(heightText, &height, why))
        return false;
    paper->width = width;
    paper->height = height;
    // 210mmx11in leaves mixed units, which become points here.
    unifyPaperUnits(paper);
    return true;
}

void unifyPaperUnits(PageFormat* paper)
{
    // Nothing changes when a side holds -1.0 or both share a unit; otherwise 210mm becomes about
    // 595.28 pt and 11in becomes 792 pt.
    if (paper->width.value == -1.0 || paper->height.value == -1.0 || paper->width.unit == paper->height.unit)
        return;
    paper->width = UnitValue {paper->width.value * pointsPerPrinterUnit(paper->width.unit), QPrinter::Point};
    paper->height = UnitValue {paper->height.value * pointsPerPrinterUnit(paper->height.unit), QPrinter::Point};
}

bool parseProxy(const QString& text, ProxySettings* proxy, QString* why)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        *proxy = ProxySettings();
        return true;
    }
    // A bare host:port is read as http, so proxy:3128 gives an http proxy on port 3128.
    const QString withScheme = trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(why, QStringLiteral("\"%1\" is not a proxy address (try http://host:3128 or socks5://host:1080)").arg(text));
    const QString scheme = url.scheme().toLower();
    ProxySettings result;
    if (scheme == QLatin1String("http")) {
        result.type = QNetworkProxy::HttpProxy;
        // Ports default to 8080 for http and to 1080 for socks, socks5 and socks5h.
        result.port = url.port(8080);
    } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h") || scheme == QLatin1String("socks")) {
        result.type = QNetworkProxy::Socks5Proxy;
        result.port = url.port(1080);
    } else {
        return refuse(why, QStringLiteral("unsupported proxy kind \"%1\" (use http or socks5)").arg(url.scheme()));
    }
    // A trailing / is allowed; anything more is refused.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return refuse(why, QStringLiteral("a proxy address has no path: \"%1\"").arg(text));
    result.host = url.host();
    // User and password come decoded, so %40 in the address yields @.
    result.user = url.userName(QUrl::FullyDecoded);
    result.password = url.password(QUrl::FullyDecoded);
    *proxy = result;
    return true;
}

bool parseCrop(const QString& text, CropSettings* crop, QString* why)
{
    static const QRegularExpression listForm(
        QStringLiteral("^\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*$"));
    static const QRegularExpression geometryForm(QStringLiteral("^\\s*(\\d+)x(\\d+)(?:\\+(\\d+)\\+(\\d+))?\\s*$"));
    CropSettings result;
    // Offsets missing from the geometry form keep their true flag and become 0.
    bool ok[4] = {true, true, true, true};
    QRegularExpressionMatch match = listForm.match(text);
    if (match.hasMatch()) {
        result.left = match.captured(1).toInt(&ok[0]);
        result.top = match.captured(2).toInt(&ok[1]);
        result.width = match.captured(3).toInt(&ok[2]);
        result.height = match.captured(4).toInt(&ok[3]);
    } else if ((match = geometryForm.match(text)).hasMatch()) {
        result.width = match.captured(1).toInt(&ok[0]);
        result.height = match.captured(2).toInt(&ok[1]);
        // 300x400+10+20 and 300x400 both give width 300 and height 400, with offsets 10,20 or 0,0.
        result.left = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt(&ok[2]);
        result.top = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt(&ok[3]);
    } else {
        return refuse(why, QStringLiteral("\"%1\" is not a crop (use LEFT,TOP,WIDTH,HEIGHT or WIDTHxHEIGHT+LEFT+TOP)").arg(text));
    }
    // Digit strings beyond int range fail toInt and land here.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return refuse(why, QStringLiteral("crop \"%1\" is out of range").arg(text));
    // A zero-width or zero-height crop is refused; offsets may be zero.
    if (result.width == 0 || result.height == 0)
        return refuse(why, QStringLiteral("crop \"%1\" has no area").arg(text));
    *crop = result;
    return true;
}

bool parseViewport(const QString& text, int* width, int* height, QString* why)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+)(?:\\s*x\\s*(\\d+))?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return refuse(why, QStringLiteral("\"%1\" is not a viewport (use WIDTHxHEIGHT or WIDTH)").arg(text));
    bool widthOk = false;
    bool heightOk = true;
    const int w = match.captured(1).toInt(&widthOk);
    // A missing height becomes 0, so 1280 gives 1280x0; that 0 passes the range check below,
    // unlike a width of 0.
    const int h = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt(&heightOk);
    // Beyond these the engine would allocate a backing store of gigabytes.
    if (!widthOk || !heightOk || w < 1 || w > 20000 || h > 200000)
        return refuse(why, QStringLiteral("viewport \"%1\" is out of range (width 1..20000, height 0..200000)").arg(text));
    *width = w;
    *height = h;
    return true;
}

bool parseAssignment(const QString& text, QPair<QString, QString>* pair, QString* why)
{
    // Splits at the first =, so a=b=c gives a and b=c; a leading = is refused, and an empty value
    // is kept.
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return refuse(why, QStringLiteral("\"%1\" is not NAME=VALUE").arg(text));
    *pair = qMakePair(text.left(equals), text.mid(equals + 1));
    return true;
}

bool parseHeader(const QString& text, QPair<QString, QString>* pair, QString* why)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    const int equals = text.indexOf(QLatin1Char('='));
    // The split falls at whichever of : or = comes first, so X-A: b=c gives X-A and b=c, and
    // Name=value works too.
    int split = colon;
    if (split < 0 || (equals >= 0 && equals < split))
        split = equals;
    const QString name = split > 0 ? text.left(split).trimmed() : QString();
    // The name must be one or more HTTP token characters; a space inside it is refused.
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    if (name.isEmpty() || !token.match(name).hasMatch())
        return refuse(why, QStringLiteral("\"%1\" is not a header (use \"Name: value\")").arg(text));
    const QString value = text.mid(split + 1).trimmed();
    // A line break in the value would let the text start a header or a request of its own.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        return refuse(why, QStringLiteral("header \"%1\" holds a line break").arg(name));
    *pair = qMakePair(name, value);
    return true;
}

bool parsePolicy(const QString& text, LoadErrorPolicy* policy, QString* why)
{
    // Matched after trimming and lowercasing, so " Skip " is accepted.
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("abort"))
        *policy = LoadErrorPolicy::abort;
    else if (name == QLatin1String("skip"))
        *policy = LoadErrorPolicy::skip;
    else if (name == QLatin1String("ignore"))
        *policy = LoadErrorPolicy::ignore;
    else
        return refuse(why, QStringLiteral("\"%1\" is not a load error policy (use abort, skip or ignore)").arg(text));
    return true;
}

bool parseOrientation(const QString& text, int* orientation, QString* why)
{
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("portrait"))
        *orientation = QPrinter::Portrait;
    else if (name == QLatin1String("landscape"))
        *orientation = QPrinter::Landscape;
    else
        return refuse(why, QStringLiteral("\"%1\" is not an orientation (use portrait or landscape)").arg(text));
    return true;
}

bool parseInteger(const QString& text, int minimum, int maximum, int* value, QString* why)
{
    bool ok = false;
    // Parsed as 64-bit so that a number beyond int, such as 3000000000, reports the range rather
    // than a bad number; both bounds are inclusive.
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return refuse(why, QStringLiteral("\"%1\" is not a whole number").arg(text));
    if (number < minimum || number > maximum)
        return refuse(why, QStringLiteral("%1 is outside %2..%3").arg(text.trimmed()).arg(minimum).arg(maximum));
    *value = int(number);
    return true;
}

bool parsePositive(const QString& text, double* value, QString* why)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    // Zero, negatives and any non-finite result are refused.
    if (!ok || !std::isfinite(number) || number <= 0.0)
        return refuse(why, QStringLiteral("\"%1\" is not a number above zero").arg(text));
    *value = number;
    return true;
}

}
