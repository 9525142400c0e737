/*
 * Edits a ToUnicode CMap as text, line by line, without parsing it as a whole. The map is split at
 * newlines and visitEntries walks the lines inside bfchar and bfrange blocks. A per-block routine
 * rewrites each line in place: it reads the hex tokens into UTF-16 code units, edits them and
 * writes them back as uppercase four-digit hex. A line that does not parse as expected is handed
 * back unchanged, and new entries go into fresh bfchar blocks just before the line that closes the
 * map.
 */
#include "engine/tounicodemap.h"

#include "engine/radicalforms.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

namespace {

// Appends one code unit per four hex digits, so "00410042" gives 0x0041 and 0x0042. An empty
// string or a length that is not a multiple of four fails before anything is appended. A bad digit
// fails after earlier units were appended, so callers discard the units on false.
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

// Each unit becomes exactly four uppercase digits, padded with zeros on the left: 0x41 gives
// "0041", which readHex reads back as the same value.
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
    // Units are replaced one for one, so the vector's length never changes.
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
    // Spaces are put around brackets, so "[<4E00>]" splits into "[", "<4E00>" and "]" whether or
    // not the source spaced them.
    const QList<QByteArray> tokens = QByteArray(line).replace("[", " [ ").replace("]", " ] ").simplified().split(' ');
    if (tokens.size() < 3)
        return line;
    QVector<quint16> lo, hi;
    // Only single-unit source codes with lo not above hi are handled; anything else leaves the
    // line as written.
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
            // For "<0010> <0012> <0041>" this yields 0041, 0042 and 0043, one destination per
            // code, so each can be unified on its own.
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
    // A changed range is always written in array form, since after replacement the destinations no
    // longer count up from one value. The source codes keep their original tokens.
    QByteArray out = tokens.at(0) + ' ' + tokens.at(1) + " [";
    for (const QVector<quint16>& units : destinations)
        out += '<' + writeHex(units) + "> ";
    out += ']';
    return out;
}

// One line of a bfchar block: "<src> <dst>".
QByteArray unifyCharLine(const QByteArray& line)
{
    // Exactly two tokens are needed. The source only has to be bracketed and non-empty, and its
    // digits are copied as they were.
    const QList<QByteArray> tokens = line.simplified().split(' ');
    QVector<quint16> units;
    if (tokens.size() != 2 || hexOf(tokens.at(0)).isEmpty() || !readHex(hexOf(tokens.at(1)), &units)
        || !unifyUnits(&units))
        return line;
    return tokens.at(0) + " <" + writeHex(units) + '>';
}

enum class Block { Chars, Ranges };

// Hands every entry line of the map's bfchar and bfrange blocks to visit, which may change it.
// Returns the index of the line that ends the map, -1 when there is none.
int visitEntries(QList<QByteArray>& lines, const std::function<void(Block, QByteArray&)>& visit)
{
    // Begin and end lines are matched by substring, so "12 beginbfchar" opens a block. Lines
    // outside any block, the count lines among them, never reach visit.
    bool inBlock = false;
    Block block = Block::Chars;
    int end = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray& line = lines[i];
        if (line.contains("beginbfchar") || line.contains("beginbfrange")) {
            inBlock = true;
            block = line.contains("beginbfchar") ? Block::Chars : Block::Ranges;
        } else if (line.contains("endbfchar") || line.contains("endbfrange")) {
            inBlock = false;
        } else if (line.trimmed() == "endcmap") {
            if (end < 0)
                end = i;
        } else if (inBlock) {
            // visit gets a reference into lines, so whatever it assigns replaces that line in the
            // caller's list.
            visit(block, line);
        }
    }
    return end;
}

// The single code of a "<hex>" token.
bool readCode(const QByteArray& token, int* code)
{
    QVector<quint16> units;
    if (!readHex(hexOf(token), &units) || units.size() != 1)
        return false;
    *code = units.first();
    return true;
}

}

QByteArray ToUnicodeMap::unifyRadicals(const QByteArray& cmap)
{
    QList<QByteArray> lines = cmap.split('\n');
    bool changed = false;
    visitEntries(lines, [&changed](Block block, QByteArray& line) {
        const QByteArray unified = block == Block::Chars ? unifyCharLine(line) : unifyRangeLine(line);
        if (unified != line) {
            line = unified;
            changed = true;
        }
    });
    return changed ? lines.join('\n') : cmap;
}

QByteArray ToUnicodeMap::addCharacters(const QByteArray& cmap, const QMap<int, char32_t>& characters)
{
    if (characters.isEmpty())
        return cmap;
    QList<QByteArray> lines = cmap.split('\n');
    QSet<int> mapped;
    const int end = visitEntries(lines, [&mapped](Block block, QByteArray& line) {
        const QList<QByteArray> tokens = line.simplified().split(' ');
        int first = 0;
        int last = 0;
        if (!readCode(tokens.value(0), &first))
            return;
        // A bfrange marks lo through hi, so "<0010> <0012> ..." marks 0x10, 0x11 and 0x12. When
        // its second token is not a single code, only the first code is marked. A bfchar always
        // marks one code.
        if (block == Block::Chars || !readCode(tokens.value(1), &last))
            last = first;
        for (int code = first; code <= last; ++code)
            mapped.insert(code);
    });
    if (end < 0)
        return cmap;
    QList<QByteArray> added;
    for (auto it = characters.cbegin(); it != characters.cend(); ++it) {
        // Codes outside 0..0xFFFF cannot be written as two-byte sources and are skipped, as are
        // codes the map already holds.
        if (it.key() < 0 || it.key() > 0xFFFF || mapped.contains(it.key()))
            continue;
        const char32_t c = it.value();
        QVector<quint16> units;
        // A character outside the Basic Multilingual Plane becomes a surrogate pair, so U+1F600 is
        // written as "<D83DDE00>".
        for (const QChar unit : QString::fromUcs4(&c, 1))
            units.append(unit.unicode());
        added.append('<' + writeHex({ quint16(it.key()) }) + "> <" + writeHex(units) + '>');
    }
    if (added.isEmpty())
        return cmap;
    // A bfchar block holds at most 100 entries.
    QList<QByteArray> blocks;
    // Entries come in ascending code order, as the QMap iterates. 250 new entries give blocks of
    // 100, 100 and 50, each headed by its count.
    for (int i = 0; i < added.size(); i += 100) {
        const QList<QByteArray> part = added.mid(i, 100);
        blocks.append(QByteArray::number(part.size()) + " beginbfchar");
        blocks.append(part);
        blocks.append("endbfchar");
    }
    QList<QByteArray> out = lines.mid(0, end);
    out.append(blocks);
    out.append(lines.mid(end));
    return out.join('\n');
}
