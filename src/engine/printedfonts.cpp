#include "engine/printedfonts.h"

#include "engine/glyphcharacters.h"

#include <QPaintEngine>
#include <QPrinter>
#include <QtGui/private/qfontengine_p.h>
#include <QtGui/private/qfontsubset_p.h>
#include <QtGui/private/qpdf_p.h>

namespace {

// The private part of a paint engine, reached through the member its subclasses may name.
class PaintEngineAccess : public QPaintEngine {
public:
    static QPaintEnginePrivate* privateOf(QPaintEngine* engine)
    {
        constexpr auto member = &PaintEngineAccess::d_ptr;
        return (engine->*member).data();
    }
};

// The advance widths of the glyphs as the text was laid out with them, in thousandths of the font's
// size; empty when the font has no size.
QVector<int> advanceWidths(QFontEngine* font, const QVector<int>& glyphs)
{
    const qreal size = font->fontDef.pixelSize;
    if (size <= 0)
        return {};
    QVector<int> widths;
    widths.reserve(glyphs.size());
    for (const int glyph : glyphs)
        widths.append(qRound(font->boundingBox(glyph_t(glyph)).xoff.toReal() * 1000 / size));
    return widths;
}

} // namespace

PrintedFonts::Fonts PrintedFonts::ofPrinter(QPrinter* printer)
{
    Fonts fonts;
    QPaintEngine* engine = printer ? printer->paintEngine() : nullptr;
    if (!engine || engine->type() != QPaintEngine::Pdf)
        return fonts;
    const auto* writer = static_cast<const QPdfEnginePrivate*>(PaintEngineAccess::privateOf(engine));
    QHash<QFontEngine*, GlyphCharacters> read;
    for (const QFontSubset* subset : writer->fonts) {
        QFontEngine* fontEngine = subset->fontEngine;
        if (!fontEngine)
            continue;
        auto known = read.find(fontEngine);
        if (known == read.end())
            known = read.insert(fontEngine, GlyphCharacters(fontEngine->getSfntTable(MAKE_TAG('c', 'm', 'a', 'p'))));
        Font font;
        // U+2F00, the first Kangxi radical: a font with radicals draws them with its ideographs' glyphs.
        font.radicals = fontEngine->glyphIndex(0x2F00) != 0;
        // Code 0 is the font's missing glyph.
        for (int code = 1; code < subset->glyph_indices.size(); ++code) {
            const char32_t c = known->character(quint32(subset->glyph_indices.at(code)));
            if (c > 0xFFFF)
                font.characters.insert(code, c);
        }
        if (fontEngine->glyphFormat == QFontEngine::Format_ARGB)
            font.widths = advanceWidths(fontEngine, subset->glyph_indices);
        if (font.radicals || !font.characters.isEmpty() || !font.widths.isEmpty())
            fonts.insert(subset->object_id, font);
    }
    return fonts;
}
