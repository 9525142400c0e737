#pragma once

// CJK fonts draw a Kangxi radical (U+2F00-U+2FD5) and the ideograph it stands for (U+2F7C and
// U+8001, both 老) with one glyph. A writer that reads the characters of a glyph back from the font
// takes the lowest code point, the radical: the text layer then holds characters no one types, and
// a search for the word finds nothing. These give the ideograph instead (ToUnicodeMap puts them into
// a PDF font's map).
class RadicalForms {
public:
    // Whether c lies in the CJK Radicals Supplement or the Kangxi Radicals.
    static bool isRadical(char32_t c) { return c >= 0x2E80 && c <= 0x2FDF; }
    // The ideograph a radical stands for (its compatibility decomposition); c itself when it is no
    // radical or has none.
    static char32_t ideographFor(char32_t c);
};
