#include "engine/radicalforms.h"

#include <QList>
#include <QString>
#include <QVector>

namespace {

bool readHex(const QByteArray& hex, QVector<quint16>* units)
{
    if (hex.isEmpty() || hex.size() % 4)
        return false;
    for (int i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        units->append(quint16(hex.mid(i, 4).toUInt(&ok, 16)));
        if (!ok)
            return false;
    }
    return true;
}

QByteArray writeHex(const QVector<quint16>& units)
{
    QByteArray hex;
    for (quint16 unit : units)
        hex += QByteArray::number(unit, 16).toUpper().rightJustified(4, '0');
    return hex;
}

// The characters of a destination (UTF-16 code units) with radicals replaced; false when none was.
bool unifyUnits(QVector<quint16>* units)
{
    bool changed = false;
    for (quint16& unit : *units) {
        if (!RadicalForms::isRadical(unit))
            continue;
        const char32_t ideograph = RadicalForms::ideographFor(unit);
        // Every ideograph a radical decomposes to lies in the Basic Multilingual Plane.
        if (ideograph != unit && ideograph <= 0xFFFF) {
            unit = quint16(ideograph);
            changed = true;
        }
    }
    return changed;
}

// "<hex>" to its hex digits; empty when the token is not one.
QByteArray hexOf(const QByteArray& token)
{
    if (token.size() < 2 || !token.startsWith('<') || !token.endsWith('>'))
        return QByteArray();
    return token.mid(1, token.size() - 2);
}

// One line of a bfrange block: "<lo> <hi> <dst>" or "<lo> <hi> [<d0> <d1> ...]".
QByteArray unifyRangeLine(const QByteArray& line)
{
    const QList<QByteArray> tokens = QByteArray(line).replace("[", " [ ").replace("]", " ] ").simplified().split(' ');
    if (tokens.size() < 3)
        return line;
    QVector<quint16> lo, hi;
    if (!readHex(hexOf(tokens.at(0)), &lo) || !readHex(hexOf(tokens.at(1)), &hi) || lo.size() != 1 || hi.size() != 1
        || hi.first() < lo.first())
        return line;
    QList<QVector<quint16>> destinations;
    if (tokens.at(2) == "[") {
        if (tokens.last() != "]")
            return line;
        for (int i = 3; i < tokens.size() - 1; ++i) {
            QVector<quint16> units;
            if (!readHex(hexOf(tokens.at(i)), &units))
                return line;
            destinations.append(units);
        }
    } else {
        QVector<quint16> first;
        if (tokens.size() != 3 || !readHex(hexOf(tokens.at(2)), &first))
            return line;
        // A range of one destination counts up in its last code unit.
        for (int code = lo.first(); code <= hi.first(); ++code) {
            QVector<quint16> units = first;
            units.last() = quint16(units.last() + (code - lo.first()));
            destinations.append(units);
        }
    }
    bool changed = false;
    for (QVector<quint16>& units : destinations)
        changed |= unifyUnits(&units);
    if (!changed)
        return line;
    QByteArray out = tokens.at(0) + ' ' + tokens.at(1) + " [";
    for (const QVector<quint16>& units : destinations)
        out += '<' + writeHex(units) + "> ";
    out += ']';
    return out;
}

// One line of a bfchar block: "<src> <dst>".
QByteArray unifyCharLine(const QByteArray& line)
{
    const QList<QByteArray> tokens = line.simplified().split(' ');
    QVector<quint16> units;
    if (tokens.size() != 2 || hexOf(tokens.at(0)).isEmpty() || !readHex(hexOf(tokens.at(1)), &units)
        || !unifyUnits(&units))
        return line;
    return tokens.at(0) + " <" + writeHex(units) + '>';
}

}

char32_t RadicalForms::ideographFor(char32_t c)
{
    if (!isRadical(c))
        return c;
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
    const QVector<uint> characters = decomposed.toUcs4();
    return characters.size() == 1 ? char32_t(characters.first()) : c;
}

QByteArray RadicalForms::unifyCMap(const QByteArray& cmap)
{
    enum Block { None, Chars, Ranges } block = None;
    QList<QByteArray> lines = cmap.split('\n');
    bool changed = false;
    for (QByteArray& line : lines) {
        if (line.contains("beginbfchar")) {
            block = Chars;
        } else if (line.contains("beginbfrange")) {
            block = Ranges;
        } else if (line.contains("endbfchar") || line.contains("endbfrange")) {
            block = None;
        } else if (block != None) {
            const QByteArray unified = block == Chars ? unifyCharLine(line) : unifyRangeLine(line);
            if (unified != line) {
                line = unified;
                changed = true;
            }
        }
    }
    return changed ? lines.join('\n') : cmap;
}
