#include "engine/printedfonts.h"

#include "engine/glyphcharacters.h"

#include <QPaintEngine>
#include <QPrinter>
#include <QSet>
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

// The four hex digits of a code, or the code's range "<first> <last>", at the start of a CMap line.
bool readCode(const QByteArray& token, int* code)
{
    if (token.size() < 3 || !token.startsWith('<') || !token.endsWith('>'))
        return false;
    bool ok = false;
    *code = token.mid(1, token.size() - 2).toInt(&ok, 16);
    return ok;
}

QByteArray hex(uint value, int digits)
{
    return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
}

// The character as UTF-16 in hex, as a CMap's destination gives it.
QByteArray utf16Hex(char32_t c)
{
    const QString units = QString::fromUcs4(&c, 1);
    QByteArray out;
    for (const QChar unit : units)
        out += hex(unit.unicode(), 4);
    return out;
}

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
        // Code 0 is the font's missing glyph.
        for (int code = 1; code < subset->glyph_indices.size(); ++code) {
            const char32_t c = known->character(quint32(subset->glyph_indices.at(code)));
            if (c > 0xFFFF)
                font.characters.insert(code, c);
        }
        if (fontEngine->glyphFormat == QFontEngine::Format_ARGB)
            font.widths = advanceWidths(fontEngine, subset->glyph_indices);
        if (!font.characters.isEmpty() || !font.widths.isEmpty())
            fonts.insert(subset->object_id, font);
    }
    return fonts;
}

QByteArray PrintedFonts::addToCMap(const QByteArray& cmap, const QMap<int, char32_t>& codes)
{
    enum Block { None, Chars, Ranges } block = None;
    QSet<int> mapped;
    const QList<QByteArray> lines = cmap.split('\n');
    int end = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.endsWith("beginbfchar")) {
            block = Chars;
        } else if (line.endsWith("beginbfrange")) {
            block = Ranges;
        } else if (line == "endbfchar" || line == "endbfrange") {
            block = None;
        } else if (line == "endcmap") {
            end = i;
            break;
        } else if (block != None) {
            const QList<QByteArray> tokens = line.simplified().split(' ');
            int first = 0;
            int last = 0;
            if (!readCode(tokens.value(0), &first))
                continue;
            if (block == Chars || !readCode(tokens.value(1), &last))
                last = first;
            for (int code = first; code <= last && code - first < 0x10000; ++code)
                mapped.insert(code);
        }
    }
    if (end < 0)
        return cmap;
    QList<QByteArray> added;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        if (it.key() >= 0 && it.key() <= 0xFFFF && !mapped.contains(it.key()))
            added.append('<' + hex(uint(it.key()), 4) + "> <" + utf16Hex(it.value()) + '>');
    }
    if (added.isEmpty())
        return cmap;
    // A bfchar block holds at most 100 entries.
    QList<QByteArray> blocks;
    for (int i = 0; i < added.size(); i += 100) {
        const QList<QByteArray> part = added.mid(i, 100);
        blocks.append(QByteArray::number(part.size()) + " beginbfchar");
        blocks.append(part);
        blocks.append("endbfchar");
    }
    QList<QByteArray> out = lines.mid(0, end);
    out.append(blocks);
    out.append(lines.mid(end));
    return out.join('\n');
}
