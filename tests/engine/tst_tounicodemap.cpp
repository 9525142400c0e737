/*
 * Checks two ToUnicodeMap functions against map texts built here. unifyRadicals rewrites
 * destination characters that fall in the radical block, in both bfchar and bfrange lines, and
 * returns the input untouched when nothing changes or a line cannot be read. addCharacters writes
 * bfchar entries for codes the map does not already cover. The helpers wrap a body in a fixed
 * header and trailer, and charEntries parses the result back so it can be checked entry by entry
 * and block by block.
 */
#include "engine/tounicodemap.h"

#include <QtTest>

namespace {

// A ToUnicode map around the given blocks.
QByteArray cmapText(const QByteArray& body)
{
    // The code space is two bytes, so every source code in these maps is written as four hex
    // digits.
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n<0000> <FFFF>\n"
           "endcodespacerange\n" + body + "endcmap\nend\nend\n";
}

// A map of one bfrange block with these lines.
QByteArray cmapWith(const QByteArray& ranges, int count)
{
    // The count in the header is whatever the caller passes, not counted from the lines, so
    // cmapWith("", 0) gives an empty bfrange block.
    return cmapText(QByteArray::number(count) + " beginbfrange\n" + ranges + "endbfrange\n");
}

// The code -> destination pairs of a map's bfchar blocks, and how many entries each block says it has.
QMap<QByteArray, QByteArray> charEntries(const QByteArray& cmap, QList<int>* blockSizes)
{
    // Only bfchar blocks are read and bfrange lines are skipped; the addCharacters fixtures have
    // no bfchar, so entries holds just what was added.
    QMap<QByteArray, QByteArray> entries;
    bool inBlock = false;
    for (const QByteArray& line : cmap.split('\n')) {
        if (line.endsWith(" beginbfchar")) {
            inBlock = true;
            // The block size is the number before " beginbfchar", for example 100 for "100
            // beginbfchar".
            blockSizes->append(line.split(' ').first().toInt());
        } else if (line == "endbfchar") {
            inBlock = false;
        } else if (inBlock) {
            const QList<QByteArray> tokens = line.split(' ');
            // Each entry line is "<source> <destination>". A repeated source would overwrite the
            // earlier one and leave the map smaller than the added list, which the size check
            // would then catch.
            entries.insert(tokens.value(0), tokens.value(1));
        }
    }
    return entries;
}

}

class tst_ToUnicodeMap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unifyRadicals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // empty: unchanged

        // The single-code range is left alone. The list keeps its form, and only its element in
        // the radical block is replaced.
        QTest::newRow("ranges as the printer writes them")
            << QByteArray("2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0002> [<2F7C> <864E> ]\nendbfrange\n")
            << QByteArray("2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0002> [<8001> <864E> ]\nendbfrange\n");
        // Destinations count up from <2EFF>, so codes 0x10, 0x11 and 0x12 would map to 2EFF, 2F00
        // and 2F01. The last two fall in the radical block, so the range is written out as a list,
        // with 2EFF kept and the other two replaced.
        QTest::newRow("a counting range through radicals becomes a list")
            << QByteArray("1 beginbfrange\n<0010> <0012> <2EFF>\nendbfrange\n")
            << QByteArray("1 beginbfrange\n<0010> <0012> [<2EFF> <4E00> <4E28> ]\nendbfrange\n");
        QTest::newRow("single characters")
            << QByteArray("2 beginbfchar\n<0003> <2F08>\n<0004> <0041>\nendbfchar\n")
            << QByteArray("2 beginbfchar\n<0003> <4EBA>\n<0004> <0041>\nendbfchar\n");
        // A two-unit destination is handled unit by unit: <0066> stays and the <2F00> after it is
        // replaced.
        QTest::newRow("a glyph of two characters")
            << QByteArray("1 beginbfchar\n<0005> <00662F00>\nendbfchar\n")
            << QByteArray("1 beginbfchar\n<0005> <00664E00>\nendbfchar\n");
        // Only destinations are rewritten, so a source code of <2F00> is left as it is.
        QTest::newRow("source codes in the radical range stay")
            << QByteArray("1 beginbfchar\n<2F00> <0041>\nendbfchar\n") << QByteArray();
        QTest::newRow("no radicals") << QByteArray("1 beginbfrange\n<0001> <0003> [<0061> <0062> <0063> ]\nendbfrange\n")
                                     << QByteArray();
        // The array is split over two lines, so the line does not parse and the whole map comes
        // back unchanged.
        QTest::newRow("a line it cannot read stays")
            << QByteArray("1 beginbfrange\n<0001> <0002> [<2F00>\n<2F01> ]\nendbfrange\n") << QByteArray();
    }

    void unifyRadicals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const QByteArray cmap = cmapText(body);
        // An empty expected column means the output must be byte for byte the input map.
        QCOMPARE(ToUnicodeMap::unifyRadicals(cmap), expected.isEmpty() ? cmap : cmapText(expected));
    }

    void addCharacters_data()
    {
        QTest::addColumn<QByteArray>("cmap");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QList<int>>("added"); // the codes that get an entry
        QTest::addColumn<QList<int>>("blocks");

        // These two ranges cover codes 0 through 3.
        const QByteArray ranges = cmapWith("<0000> <0000> <0000>\n<0001> <0003> [<0062> <006F> <006C> ]\n", 2);
        QTest::newRow("codes the map leaves out") << ranges << QList<int> { 4, 7 } << QList<int> { 4, 7 } << QList<int> { 2 };
        // Codes 2 and 3 lie inside <0001>..<0003>, so only 5 gets an entry, in a single block of
        // one.
        QTest::newRow("codes the map has keep their characters")
            << ranges << QList<int> { 2, 3, 5 } << QList<int> { 5 } << QList<int> { 1 };
        // A range with one destination still covers every code from 0x10 to 0x20. So 0x10 and 0x18
        // are skipped, and only 0x21, past its end, is added.
        QTest::newRow("codes of a range with one destination")
            << cmapWith("<0010> <0020> <0041>\n", 1) << QList<int> { 0x10, 0x18, 0x21 } << QList<int> { 0x21 }
            << QList<int> { 1 };
        QList<int> many;
        for (int code = 1; code <= 250; ++code)
            many.append(code);
        // The 250 new codes are split into blocks of at most 100 entries: 100, 100 and 50.
        QTest::newRow("a hundred entries a block") << cmapWith("", 0) << many << many << QList<int> { 100, 100, 50 };
        // Without endcmap the text is not taken as a map and is returned unchanged, as the empty
        // added column expects.
        QTest::newRow("not a map") << QByteArray("begincmap\n1 beginbfrange\n<0000> <0000> <0000>\n")
                                   << QList<int> { 4 } << QList<int>() << QList<int>();
    }

    void addCharacters()
    {
        QFETCH(QByteArray, cmap);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, blocks);
        QMap<int, char32_t> characters;
        for (int code : codes)
            characters.insert(code, char32_t(0x1D400 + code));

        const QByteArray result = ToUnicodeMap::addCharacters(cmap, characters);
        if (added.isEmpty()) {
            QCOMPARE(result, cmap);
            return;
        }
        QList<int> sizes;
        const QMap<QByteArray, QByteArray> entries = charEntries(result, &sizes);
        QCOMPARE(sizes, blocks);
        // Matching counts rule out entries for codes the map already covered.
        QCOMPARE(entries.size(), added.size());
        for (int code : added) {
            const char32_t c = char32_t(0x1D400 + code);
            const QString units = QString::fromUcs4(&c, 1);
            // The expected destination is both UTF-16 units in uppercase hex. For example, code 4
            // gives U+1D404, written <D835DC04>; each surrogate already has four digits, so no
            // padding is needed.
            const QByteArray destination = '<' + QByteArray::number(units.at(0).unicode(), 16).toUpper()
                + QByteArray::number(units.at(1).unicode(), 16).toUpper() + '>';
            // Sources are padded to four digits, so 0x21 becomes <0021>.
            const QByteArray source = '<' + QByteArray::number(code, 16).rightJustified(4, '0').toUpper() + '>';
            QCOMPARE(entries.value(source), destination);
        }
        // The blocks come before the end of the map, which is otherwise as it was.
        QVERIFY(result.indexOf("endbfchar") < result.indexOf("endcmap"));
        QVERIFY(result.startsWith(cmap.left(cmap.indexOf("endcmap"))));
        QVERIFY(result.endsWith(cmap.mid(cmap.indexOf("endcmap"))));
    }
};

QTEST_APPLESS_MAIN(tst_ToUnicodeMap)
#include "tst_tounicodemap.moc"
