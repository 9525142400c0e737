/*
 * Checks two lookups on CJK characters. RadicalForms::ideographFor turns a Kangxi radical into the
 * unified ideograph it decomposes to and leaves other characters unchanged. GlyphCharacters reads
 * a font's character map and names one character per glyph. For the second, cmapOf builds a
 * minimal 'cmap' table in memory, so each case controls exactly which characters share a glyph.
 * The cases expect the ideograph to win when it shares a glyph with a radical or supplement form;
 * otherwise the lowest code wins.
 */
#include "engine/glyphcharacters.h"
#include "engine/radicalforms.h"

#include <QtTest>

namespace {

using CharacterGlyphs = QVector<QPair<int, int>>; // character, glyph

// Writes the value big-endian as two bytes, the way font tables store them.
void put16(QByteArray* out, int value)
{
    out->append(char((value >> 8) & 0xFF));
    out->append(char(value & 0xFF));
}

// A 'cmap' table with one format 4 subtable (Windows, Unicode BMP) mapping each character to its
// glyph, one segment a character, in the order given.
QByteArray cmapOf(const CharacterGlyphs& characterGlyphs)
{
    CharacterGlyphs segments = characterGlyphs;
    // Format 4 needs segments in ascending end code, hence the sort.
    std::sort(segments.begin(), segments.end());
    // The closing 0xFFFF segment gets delta 1 below; 0xFFFF + 1 wraps to glyph 0, as format 4
    // requires.
    segments.append(qMakePair(0xFFFF, 0)); // the closing segment
    const int count = segments.size();
    QByteArray sub;
    put16(&sub, 4);
    // Subtable length: 16 bytes of header and reserved pad, plus four arrays of count 16-bit
    // values; one mapping gives count 2 and length 32.
    put16(&sub, 16 + 8 * count);
    put16(&sub, 0);
    put16(&sub, 2 * count);
    put16(&sub, 0);
    put16(&sub, 0);
    put16(&sub, 0);
    for (const auto& s : segments)
        put16(&sub, s.first); // end codes
    put16(&sub, 0);
    for (const auto& s : segments)
        put16(&sub, s.first); // start codes
    for (const auto& s : segments)
        put16(&sub, s.first == 0xFFFF ? 1 : (s.second - s.first) & 0xFFFF); // deltas
    for (int i = 0; i < count; ++i)
        put16(&sub, 0); // range offsets
    QByteArray table;
    // Table header: version 0 and one encoding record for platform 3, encoding 1, whose subtable
    // starts at offset 12, right after this 12-byte header.
    put16(&table, 0);
    put16(&table, 1);
    put16(&table, 3);
    put16(&table, 1);
    table.append(char(0)).append(char(0)).append(char(0)).append(char(12));
    return table + sub;
}

} // namespace

class tst_RadicalForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ideographOfARadical_data();
    void ideographOfARadical();
    void glyphSharedByRadicalAndIdeograph_data();
    void glyphSharedByRadicalAndIdeograph();
};

void tst_RadicalForms::ideographOfARadical_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<uint>("expected");
    QTest::newRow("Kangxi radical one") << 0x2F00u << 0x4E00u;
    QTest::newRow("Kangxi radical old") << 0x2F7Cu << 0x8001u;
    QTest::newRow("last Kangxi radical") << 0x2FD5u << 0x9FA0u;
    // 0x2E80 has no decomposition, so it comes back unchanged.
    QTest::newRow("supplement form without a decomposition") << 0x2E80u << 0x2E80u;
    QTest::newRow("ideograph stays") << 0x8001u << 0x8001u;
    QTest::newRow("Latin letter stays") << 0x41u << 0x41u;
}

void tst_RadicalForms::ideographOfARadical()
{
    QFETCH(uint, character);
    QFETCH(uint, expected);
    QCOMPARE(uint(RadicalForms::ideographFor(character)), expected);
}

void tst_RadicalForms::glyphSharedByRadicalAndIdeograph_data()
{
    QTest::addColumn<CharacterGlyphs>("map");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<uint>("expected");
    QTest::newRow("radical and ideograph") << CharacterGlyphs{ {0x2F7C, 9}, {0x8001, 9} } << 9 << 0x8001u;
    QTest::newRow("supplement form and ideograph") << CharacterGlyphs{ {0x2E8C, 4}, {0x5C0F, 4} } << 4 << 0x5C0Fu;
    // Glyph 3 belongs only to the radical; the ideograph on another glyph does not matter.
    QTest::newRow("radical alone") << CharacterGlyphs{ {0x2F00, 3}, {0x4E00, 7} } << 3 << 0x2F00u;
    QTest::newRow("space and no-break space: the lowest") << CharacterGlyphs{ {0x20, 2}, {0xA0, 2} } << 2 << 0x20u;
}

void tst_RadicalForms::glyphSharedByRadicalAndIdeograph()
{
    QFETCH(CharacterGlyphs, map);
    QFETCH(int, glyph);
    QFETCH(uint, expected);
    const GlyphCharacters characters(cmapOf(map));
    QVERIFY(!characters.isEmpty());
    QCOMPARE(uint(characters.character(quint32(glyph))), expected);
}

QTEST_MAIN(tst_RadicalForms)
#include "tst_radicalforms.moc"
