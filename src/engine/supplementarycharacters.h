#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>

class QPrinter;

// The PDF writer reads the characters of its font subsets' glyphs back from the fonts for the first
// 65,536 code points only: text in the characters beyond them (mathematical letters, rare
// ideographs, emoji) is printed but missing from the PDF's text layer, so a search or a copy finds
// nothing. These are read from the writer's subsets before it writes them, and added to the fonts'
// ToUnicode maps after the print.
class SupplementaryCharacters {
public:
    // Glyph codes of one font subset and the characters they stand for.
    using Codes = QMap<int, char32_t>;
    // By the object number the writer gives each font.
    using Fonts = QHash<int, Codes>;

    // The subsets of the PDF writer that paints on the printer, read before the painter ends (the
    // writer drops them when it has written them); empty when the printer writes no PDF.
    static Fonts ofPrinter(QPrinter* printer);

    // A ToUnicode CMap with the codes added that it leaves out; the codes it maps keep their
    // characters.
    static QByteArray addToCMap(const QByteArray& cmap, const Codes& codes);
};
