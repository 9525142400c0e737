#pragma once

#include <QByteArray>
#include <QMap>

// Edits of a PDF font's ToUnicode CMap, the map from the font's glyph codes to the characters they
// stand for, as the PDF writer writes it: two-byte codes in bfchar and bfrange blocks.
namespace ToUnicodeMap {

// The map with every Kangxi radical among its characters replaced by its ideograph (RadicalForms);
// the same bytes when it holds none.
QByteArray unifyRadicals(const QByteArray& cmap);

// The map with the codes added that it leaves out; the codes it maps keep their characters. The
// same bytes when there is nothing to add or the map has no end.
QByteArray addCharacters(const QByteArray& cmap, const QMap<int, char32_t>& characters);

}
