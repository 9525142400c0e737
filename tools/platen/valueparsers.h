#pragma once

#include "settings/conversionsettings.h"

#include <QString>

// Reading the values people type on the command line: lengths with units, paper names, proxy addresses,
// crop rectangles and name/value pairs. Each returns false with a one-line reason in *why when the text
// is not understood; the out-parameters are then left as they were.
namespace ValueParsers {

// "210mm", "21cm", "8.5in", "612pt", "816px", "12pc". The result uses a QPrinter unit: centimetres
// become millimetres. A paper side needs its unit: a bare number is refused with a hint, since
// "8.5" means inches to one person and millimetres to the next.
bool parseLength(const QString& text, UnitValue* length, QString* why);

// A length in millimetres, the unit the printer takes margins in.
bool parseLengthInMillimetres(const QString& text, double* millimetres, QString* why);

// A named paper ("A4", "letter", "Legal", "B5", ...) as a QPageSize id, or "WIDTHxHEIGHT" with units
// ("210mmx297mm", "8.5inx11in"), which fills width and height. Sides without units ("8.5x11") are
// refused with the likely meaning as a hint.
bool parsePaper(const QString& text, PageFormat* paper, QString* why);

// Gives both sides of a custom paper the same unit: the printer measures a custom paper in the unit of
// its height only.
void unifyPaperUnits(PageFormat* paper);

// "http://user:password@host:port", "socks5://host:port", "host:port" (HTTP). Without a port, HTTP
// proxies use 8080 and SOCKS proxies 1080; "none" or "" clears the proxy.
bool parseProxy(const QString& text, ProxySettings* proxy, QString* why);

// "LEFT,TOP,WIDTH,HEIGHT" or the geometry form "WIDTHxHEIGHT+LEFT+TOP", in pixels.
bool parseCrop(const QString& text, CropSettings* crop, QString* why);

// "WIDTHxHEIGHT" or "WIDTH" alone (height 0: the height of the content).
bool parseViewport(const QString& text, int* width, int* height, QString* why);

// "name=value" for cookies and form fields: split at the first '='; the name may not be empty.
bool parseAssignment(const QString& text, QPair<QString, QString>* pair, QString* why);

// "Name: value" or "Name=value" for request headers: split at whichever of ':' or '=' comes first,
// blanks around the value dropped.
bool parseHeader(const QString& text, QPair<QString, QString>* pair, QString* why);

// "abort", "skip" or "ignore".
bool parsePolicy(const QString& text, LoadErrorPolicy* policy, QString* why);

// "portrait" or "landscape" as a QPrinter::Orientation value.
bool parseOrientation(const QString& text, int* orientation, QString* why);

// A whole number within [minimum, maximum].
bool parseInteger(const QString& text, int minimum, int maximum, int* value, QString* why);

// A finite number above zero.
bool parsePositive(const QString& text, double* value, QString* why);

}
