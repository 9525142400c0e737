#pragma once

#include <QByteArray>
#include <QHash>

// The characters of a font's glyphs, read from the font's character map backwards, so that text
// handed to a paint engine as glyphs only can be written as text again. A glyph several characters
// share stands for the lowest of them (a space, not a no-break space), except that an ideograph wins
// over a radical (RadicalForms); a glyph no character maps to (a ligature, a contextual form) has none.
class GlyphCharacters {
public:
    GlyphCharacters() = default;
    // cmap: the font's 'cmap' table as stored in the font file.
    explicit GlyphCharacters(const QByteArray& cmap);

    bool isEmpty() const { return characters.isEmpty(); }
    // The character for the glyph, 0 when there is none.
    char32_t character(quint32 glyph) const { return characters.value(glyph, 0); }

private:
    void readFormat4(const uchar* table, quint32 length);
    void readFormat12(const uchar* table, quint32 length);
    void add(char32_t character, quint32 glyph);

    QHash<quint32, char32_t> characters;
};
