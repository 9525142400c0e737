#include "converter/pdftextpass.h"

#include "engine/radicalforms.h"

#include <QByteArray>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>

namespace {

QByteArray streamData(QPDFObjectHandle stream)
{
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize()));
}

void replaceStreamData(QPDFObjectHandle stream, const QByteArray& data)
{
    stream.replaceStreamData(data.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

int unifyRadicals(QPDF& pdf)
{
    std::set<QPDFObjGen> seen;
    int rewritten = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.hasKey("/ToUnicode"))
            continue;
        QPDFObjectHandle map = object.getKey("/ToUnicode");
        if (!map.isStream() || !seen.insert(map.getObjGen()).second)
            continue;
        const QByteArray cmap = streamData(map);
        const QByteArray unified = RadicalForms::unifyCMap(cmap);
        if (unified == cmap)
            continue;
        replaceStreamData(map, unified);
        ++rewritten;
    }
    return rewritten;
}

// The characters the font's map leaves out, and the widths of its glyphs where the printer's are wrong.
int putRight(QPDF& pdf, int object, const PrintedFonts::Font& printed)
{
    QPDFObjectHandle font = pdf.getObjectByID(object, 0);
    if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font"))
        return 0;
    int changed = 0;
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (!printed.characters.isEmpty() && map.isStream()) {
        const QByteArray cmap = streamData(map);
        const QByteArray added = PrintedFonts::addToCMap(cmap, printed.characters);
        if (added != cmap) {
            replaceStreamData(map, added);
            ++changed;
        }
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle glyphs = descendants.isArray() ? descendants.getArrayItem(0) : QPDFObjectHandle::newNull();
    if (!printed.widths.isEmpty() && glyphs.isDictionary()) {
        // Every code from 0 on, in one run.
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        for (const int width : printed.widths)
            widths.appendItem(QPDFObjectHandle::newInteger(width));
        QPDFObjectHandle runs = QPDFObjectHandle::newArray();
        runs.appendItem(QPDFObjectHandle::newInteger(0));
        runs.appendItem(widths);
        glyphs.replaceKey("/W", runs);
        ++changed;
    }
    return changed;
}

}

int PdfTextPass::apply(QPDF& pdf, bool radicals, const PrintedFonts::Fonts& fonts)
{
    int changed = 0;
    for (auto font = fonts.cbegin(); font != fonts.cend(); ++font)
        changed += putRight(pdf, font.key(), font.value());
    return changed + (radicals ? unifyRadicals(pdf) : 0);
}
