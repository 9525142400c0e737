/*
 * Builds a glyph-to-character map by reading a font's cmap table backwards: the constructor walks
 * the encoding records, picks the best subtable by rank, and decodes it with readFormat12 or
 * readFormat4, which pass each mapped character to add. add settles glyphs several characters
 * share. Offsets and counts are compared with the table's length before the data behind them is
 * read, so a short or damaged table gives fewer or no characters.
 */
#include "engine/glyphcharacters.h"

#include "engine/radicalforms.h"

namespace {

// Big-endian reads, the byte order of font tables.
quint16 u16(const uchar* p) { return quint16((p[0] << 8) | p[1]); }
quint32 u32(const uchar* p) { return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]; }

// The subtable to read, best first: full Unicode, then the Basic Multilingual Plane.
int preference(quint16 platform, quint16 encoding, quint16 format)
{
    // Rank 3: format 12 on Windows full repertoire (3,10) or any Unicode-platform encoding; 2:
    // format 4 on Windows BMP (3,1) or platform 0; 1: Windows symbol (3,0); anything else 0, never
    // chosen.
    if (format == 12 && ((platform == 3 && encoding == 10) || platform == 0))
        return 3;
    if (format == 4 && ((platform == 3 && encoding == 1) || platform == 0))
        return 2;
    if (format == 4 && platform == 3 && encoding == 0)
        return 1; // symbol fonts
    return 0;
}

} // namespace

GlyphCharacters::GlyphCharacters(const QByteArray& cmap)
{
    const uchar* data = reinterpret_cast<const uchar*>(cmap.constData());
    const quint32 size = quint32(cmap.size());
    if (size < 4)
        return;
    // The header is a 2-byte version then the record count; each record after it is 8 bytes:
    // platform, encoding, 32-bit offset from the table's start.
    const quint16 count = u16(data + 2);
    quint32 best = 0;
    int bestRank = 0;
    for (quint16 i = 0; i < count; ++i) {
        const quint32 record = 4 + 8u * i;
        // Records past the end stop the walk; a record whose subtable lies outside is skipped, but
        // later ones are still ranked.
        if (record + 8 > size)
            break;
        const quint32 offset = u32(data + record + 4);
        if (offset + 2 > size)
            continue;
        const int rank = preference(u16(data + record), u16(data + record + 2), u16(data + offset));
        // Strictly greater, so among records of equal rank the first wins.
        if (rank > bestRank) {
            bestRank = rank;
            best = offset;
        }
    }
    // With rank 0, such as a table holding only a Macintosh format 0 subtable, the map stays
    // empty.
    if (bestRank == 3)
        readFormat12(data + best, size - best);
    else if (bestRank > 0)
        readFormat4(data + best, size - best);
}

void GlyphCharacters::add(char32_t character, quint32 glyph)
{
    // Characters come in rising order within a range, but ranges need not be sorted.
    // An ideograph wins over the radical that shares its glyph, whatever their order.
    auto found = characters.find(glyph);
    if (found == characters.end()) {
        characters.insert(glyph, character);
        return;
    }
    const bool radical = RadicalForms::isRadical(character);
    const bool foundRadical = RadicalForms::isRadical(found.value());
    // When exactly one of the two is a radical, the new character replaces only a radical;
    // otherwise the lower code point wins: glyph 7 for U+0020 and U+00A0 keeps U+0020 in either
    // order.
    if (radical != foundRadical ? foundRadical : character < found.value())
        found.value() = character;
}

void GlyphCharacters::readFormat4(const uchar* table, quint32 length)
{
    if (length < 14)
        return;
    // segCountX2 at offset 6, halved; after the 14-byte header come endCode, a 2-byte pad,
    // startCode, idDelta and idRangeOffset, two bytes per segment each.
    const quint32 segments = u16(table + 6) / 2;
    const quint32 ends = 14;
    const quint32 starts = ends + 2 * segments + 2;
    const quint32 deltas = starts + 2 * segments;
    const quint32 rangeOffsets = deltas + 2 * segments;
    // Only the arrays are checked here; glyph ids reached through idRangeOffset are checked one by
    // one below.
    if (rangeOffsets + 2 * segments > length)
        return;
    for (quint32 s = 0; s < segments; ++s) {
        const quint32 end = u16(table + ends + 2 * s);
        const quint32 start = u16(table + starts + 2 * s);
        const quint16 delta = u16(table + deltas + 2 * s);
        const quint32 rangeOffsetAt = rangeOffsets + 2 * s;
        const quint16 rangeOffset = u16(table + rangeOffsetAt);
        // 0xFFFF is never mapped; the last segment ends there.
        for (quint32 c = start; c <= end && c != 0xffff; ++c) {
            quint32 glyph;
            if (rangeOffset == 0) {
                // Deltas add modulo 65536: start 0x41 with delta 0xFFE3 gives (0x41 + 0xFFE3) &
                // 0xFFFF = glyph 0x24 for 'A'.
                glyph = (c + delta) & 0xffff;
            } else {
                // idRangeOffset counts bytes from its own slot in the array, so the glyph id lies
                // that many bytes past the slot plus two bytes per character into the range.
                const quint32 at = rangeOffsetAt + rangeOffset + 2 * (c - start);
                if (at + 2 > length)
                    break;
                glyph = u16(table + at);
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xffff;
            }
            // Glyph 0 is .notdef, the glyph for missing characters, and gets no character.
            if (glyph != 0)
                add(char32_t(c), glyph);
        }
    }
}

void GlyphCharacters::readFormat12(const uchar* table, quint32 length)
{
    if (length < 16)
        return;
    // A 16-byte header with the group count at 12, then 12-byte groups of start code, end code and
    // start glyph; comparing with the room left instead of multiplying keeps a huge count from
    // overflowing.
    const quint32 groups = u32(table + 12);
    if (groups > (length - 16) / 12)
        return;
    for (quint32 g = 0; g < groups; ++g) {
        const uchar* group = table + 16 + 12 * g;
        const quint32 start = u32(group);
        const quint32 end = qMin(u32(group + 4), quint32(0x10ffff));
        const quint32 glyph = u32(group + 8);
        // A malformed range cannot make the loop run past the Unicode range.
        for (quint32 c = start; c <= end; ++c) {
            // Glyphs run on from the start glyph: start U+4E00, end U+4E02, glyph 100 maps U+4E00
            // to U+4E02 onto glyphs 100 to 102.
            if (glyph + (c - start) != 0)
                add(char32_t(c), glyph + (c - start));
        }
    }
}
