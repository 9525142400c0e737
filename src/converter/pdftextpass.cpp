/*
 * For each font the printer's object numbers name, finds that object in the loaded PDF and, when
 * it is a /Font dictionary, rewrites its ToUnicode stream through ToUnicodeMap and replaces the /W
 * widths of its first descendant font. apply sums what each font changed, so the caller can tell
 * whether the file needs writing at all.
 */
#include "converter/pdftextpass.h"

#include "engine/tounicodemap.h"

#include <QByteArray>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

QByteArray streamData(QPDFObjectHandle stream)
{
    // qpdf_dl_generalized removes the generic filters such as Flate, so a ToUnicode stream comes
    // back as its CMap text.
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize()));
}

void replaceStreamData(QPDFObjectHandle stream, const QByteArray& data)
{
    // The two null handles leave the stream with no /Filter and no /DecodeParms, so it holds
    // exactly the bytes given.
    stream.replaceStreamData(data.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// The font's map with the ideographs for its radicals and the characters it leaves out, and the
// widths of its glyphs where the printer's are wrong.
int putRight(QPDF& pdf, int object, const PrintedFonts::Font& printed)
{
    QPDFObjectHandle font = pdf.getObjectByID(object, 0);
    // Anything at that number that is not a font dictionary is left alone and counts nothing.
    if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font"))
        return 0;
    int changed = 0;
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    // A map is only rewritten when there is something to add and the font already has one; a font
    // without /ToUnicode does not get one.
    if ((printed.radicals || !printed.characters.isEmpty()) && map.isStream()) {
        const QByteArray cmap = streamData(map);
        QByteArray right = printed.radicals ? ToUnicodeMap::unifyRadicals(cmap) : cmap;
        right = ToUnicodeMap::addCharacters(right, printed.characters);
        // A map that came out the same does not count, so a PDF needing nothing is not written
        // again.
        if (right != cmap) {
            replaceStreamData(map, right);
            ++changed;
        }
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    // A simple font has no /DescendantFonts and gets null here, so its widths are skipped.
    QPDFObjectHandle glyphs = descendants.isArray() ? descendants.getArrayItem(0) : QPDFObjectHandle::newNull();
    if (!printed.widths.isEmpty() && glyphs.isDictionary()) {
        // Every code from 0 on, in one run.
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        for (const int width : printed.widths)
            widths.appendItem(QPDFObjectHandle::newInteger(width));
        QPDFObjectHandle runs = QPDFObjectHandle::newArray();
        // The /W form first-code [w0 w1 ...]: widths {500, 600} become [0 [500 600]], code 0 width
        // 500 and code 1 width 600, replacing every run the printer wrote.
        runs.appendItem(QPDFObjectHandle::newInteger(0));
        runs.appendItem(widths);
        glyphs.replaceKey("/W", runs);
        ++changed;
    }
    return changed;
}

}

int PdfTextPass::apply(QPDF& pdf, const PrintedFonts::Fonts& fonts)
{
    int changed = 0;
    // The keys are object numbers; putRight looks each up with generation 0.
    for (auto font = fonts.cbegin(); font != fonts.cend(); ++font)
        changed += putRight(pdf, font.key(), font.value());
    return changed;
}
