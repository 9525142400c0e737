/*
 * Tests PrintedFonts::addToCMap, which takes the text of a ToUnicode CMap and a map from character
 * codes to characters and returns CMap text. Each row builds a map with cmapWith, gives every
 * listed code the character U+1D400 plus that code, and reads the result back with charEntries,
 * which gathers the bfchar entries and block sizes line by line. The checks cover which codes get
 * an entry, their UTF-16 destinations, how the entries are split into blocks, and that the rest of
 * the map is kept byte for byte.
 */
#include "engine/printedfonts.h"

#include <QtTest>

namespace {

// A ToUnicode map as the PDF writer writes it, with the lines of its bfrange block.
QByteArray cmapWith(const QByteArray& ranges, int count)
{
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
           + QByteArray::number(count) + " beginbfrange\n" + ranges + "endbfrange\nendcmap\n"
           "CMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The code -> destination pairs of a map's bfchar blocks, and how many entries each block says it has.
QMap<QByteArray, QByteArray> charEntries(const QByteArray& cmap, QList<int>* blockSizes)
{
    QMap<QByteArray, QByteArray> entries;
    bool inBlock = false;
    for (const QByteArray& line : cmap.split('\n')) {
        if (line.endsWith(" beginbfchar")) {
            inBlock = true;
            // The block's header line begins with the number of entries it declares.
            blockSizes->append(line.split(' ').first().toInt());
        } else if (line == "endbfchar") {
            inBlock = false;
        } else if (inBlock) {
            const QList<QByteArray> tokens = line.split(' ');
            // Each entry line holds a source code and a destination, for example "<0004>
            // <D835DC04>".
            entries.insert(tokens.value(0), tokens.value(1));
        }
    }
    return entries;
}

}

class tst_PrintedFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addToCMap_data()
    {
        QTest::addColumn<QByteArray>("cmap");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QList<int>>("added"); // the codes that get an entry
        QTest::addColumn<QList<int>>("blocks");

        // The ranges cover codes 0 to 3, so codes 2 and 3 keep their characters while 4, 5 and 7
        // get new entries.
        const QByteArray ranges = cmapWith("<0000> <0000> <0000>\n<0001> <0003> [<0062> <006F> <006C> ]\n", 2);
        QTest::newRow("codes the map leaves out") << ranges << QList<int> { 4, 7 } << QList<int> { 4, 7 } << QList<int> { 2 };
        QTest::newRow("codes the map has keep their characters")
            << ranges << QList<int> { 2, 3, 5 } << QList<int> { 5 } << QList<int> { 1 };
        // The range runs from 0x10 to 0x20, so only 0x21 lies outside it.
        QTest::newRow("codes of a range with one destination")
            << cmapWith("<0010> <0020> <0041>\n", 1) << QList<int> { 0x10, 0x18, 0x21 } << QList<int> { 0x21 }
            << QList<int> { 1 };
        QList<int> many;
        for (int code = 1; code <= 250; ++code)
            many.append(code);
        // 250 new codes fill blocks of at most 100 entries: 100, 100 and 50.
        QTest::newRow("a hundred entries a block") << cmapWith("", 0) << many << many << QList<int> { 100, 100, 50 };
        // Text with no endcmap is returned unchanged.
        QTest::newRow("not a map") << QByteArray("begincmap\n1 beginbfrange\n<0000> <0000> <0000>\n")
                                   << QList<int> { 4 } << QList<int>() << QList<int>();
    }

    void addToCMap()
    {
        QFETCH(QByteArray, cmap);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, blocks);
        QMap<int, char32_t> characters;
        for (int code : codes)
            characters.insert(code, char32_t(0x1D400 + code));

        const QByteArray result = PrintedFonts::addToCMap(cmap, characters);
        if (added.isEmpty()) {
            QCOMPARE(result, cmap);
            return;
        }
        QList<int> sizes;
        const QMap<QByteArray, QByteArray> entries = charEntries(result, &sizes);
        QCOMPARE(sizes, blocks);
        QCOMPARE(entries.size(), added.size());
        for (int code : added) {
            const char32_t c = char32_t(0x1D400 + code);
            const QString units = QString::fromUcs4(&c, 1);
            const QByteArray destination = '<' + QByteArray::number(units.at(0).unicode(), 16).toUpper()
                + QByteArray::number(units.at(1).unicode(), 16).toUpper() + '>';
            // Sources are four uppercase hex digits: 0x21 gives <0021>.
            const QByteArray source = '<' + QByteArray::number(code, 16).rightJustified(4, '0').toUpper() + '>';
            QCOMPARE(entries.value(source), destination);
        }
        // The blocks come before the end of the map, which is otherwise as it was.
        QVERIFY(result.indexOf("endbfchar") < result.indexOf("endcmap"));
        // Everything before endcmap, and everything from it on, must be unchanged around the
        // inserted blocks.
        QVERIFY(result.startsWith(cmap.left(cmap.indexOf("endcmap"))));
        QVERIFY(result.endsWith(cmap.mid(cmap.indexOf("endcmap"))));
    }
};

// Only bytes are handled here, so no application object is created.
QTEST_APPLESS_MAIN(tst_PrintedFonts)
#include "tst_printedfonts.moc"
