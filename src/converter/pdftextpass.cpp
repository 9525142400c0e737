#include "converter/pdftextpass.h"

#include "converter/pdfrewrite.h"
#include "engine/radicalforms.h"

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <set>
#include <string>
#include <vector>

bool PdfTextPass::run(const QByteArray& path, QString* why)
{
    rewritten = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.constData());
        std::set<QPDFObjGen> seen;
        int count = 0;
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
            ++count;
        }
        if (count)
            PdfRewrite::replace(pdf, path);
        rewritten = count;
    } catch (const std::exception& e) {
        *why = QStringLiteral("Could not correct the text of the PDF: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}
