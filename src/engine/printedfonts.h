#pragma once

#include <QHash>
#include <QMap>
#include <QVector>

class QPrinter;

// What the PDF writer leaves out of or gets wrong in the fonts it embeds, read from its font subsets
// before it writes them, so that the printed file can be put right after the print:
// - Ideographs of CJK fonts, which draw a Kangxi radical and its ideograph with one glyph: the
//   writer takes the lowest code point, the radical (RadicalForms).
// - Characters beyond the first 65,536 code points. The writer reads the characters of a glyph back
//   from the font for the first plane only: text in the others (mathematical letters, rare
//   ideographs, emoji) is printed but missing from the text layer, and a search or a copy finds
//   nothing.
// - The widths of colour (emoji) glyphs, which the writer measures from outlines they do not have: a
//   reader that follows the text by the widths sees a gap after every emoji and puts a space there.
class PrintedFonts {
public:
    struct Font {
        // The font has the Kangxi radicals: its map gives a radical where the text has the ideograph.
        bool radicals = false;
        // Glyph codes the font's ToUnicode map leaves out, and their characters.
        QMap<int, char32_t> characters;
        // The width of every glyph code, in thousandths of an em; empty where the writer's are right.
        QVector<int> widths;
    };
    // By the object number the writer gives each font.
    using Fonts = QHash<int, Font>;

    // The subsets of the PDF writer that paints on the printer, read before the painter ends (the
    // writer drops them when it has written them); empty when the printer writes no PDF.
    static Fonts ofPrinter(QPrinter* printer);
};
