#include "converter/pdftextpass.h"

#include "engine/radicalforms.h"

#include <QByteArray>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>

int PdfTextPass::apply(QPDF& pdf)
{
    std::set<QPDFObjGen> seen;
    int rewritten = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.hasKey("/ToUnicode"))
            continue;
        QPDFObjectHandle map = object.getKey("/ToUnicode");
        if (!map.isStream() || !seen.insert(map.getObjGen()).second)
            continue;
        std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
        const QByteArray cmap(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize()));
        const QByteArray unified = RadicalForms::unifyCMap(cmap);
        if (unified == cmap)
            continue;
        map.replaceStreamData(unified.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        ++rewritten;
    }
    return rewritten;
}
