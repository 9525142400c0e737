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

// The ToUnicode map of the font the printer wrote as that object; null when it is none.
QPDFObjectHandle toUnicodeOf(QPDF& pdf, int object)
{
    QPDFObjectHandle font = pdf.getObjectByID(object, 0);
    if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font"))
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    return map.isStream() ? map : QPDFObjectHandle::newNull();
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

int addSupplementary(QPDF& pdf, const SupplementaryCharacters::Fonts& fonts)
{
    int rewritten = 0;
    for (auto font = fonts.cbegin(); font != fonts.cend(); ++font) {
        QPDFObjectHandle map = toUnicodeOf(pdf, font.key());
        if (map.isNull())
            continue;
        const QByteArray cmap = streamData(map);
        const QByteArray added = SupplementaryCharacters::addToCMap(cmap, font.value());
        if (added == cmap)
            continue;
        replaceStreamData(map, added);
        ++rewritten;
    }
    return rewritten;
}

}

int PdfTextPass::apply(QPDF& pdf, bool radicals, const SupplementaryCharacters::Fonts& supplementary)
{
    const int added = addSupplementary(pdf, supplementary);
    return added + (radicals ? unifyRadicals(pdf) : 0);
}
