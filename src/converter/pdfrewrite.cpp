#include "converter/pdfrewrite.h"

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Throws std::exception on failure, with the staged file removed.
void replace(QPDF& pdf, const QByteArray& path)
{
    QByteArray pattern = path + ".rewrite-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error(strerror(errno));
    const std::string staged = pattern.toStdString();
    try {
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            throw std::runtime_error(strerror(errno));
        }
        {
            QPDFWriter writer(pdf, staged.c_str(), file, false);
            // The printed streams are copied as they are.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(true);
            writer.setObjectStreamMode(qpdf_o_preserve);
            writer.write();
        }
        // The output target syncs the file it renames into place; a second sync here would only wait.
        const bool written = fflush(file) == 0;
        const bool closed = fclose(file) == 0;
        if (!written || !closed)
            throw std::runtime_error("the rewritten PDF could not be written");
        if (::rename(staged.c_str(), path.constData()) != 0)
            throw std::runtime_error(strerror(errno));
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
}

}

bool PdfRewrite::edit(const QByteArray& path, const std::function<int(QPDF&)>& change, QString* why)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.constData());
        if (change(pdf) > 0)
            replace(pdf, path);
    } catch (const std::exception& e) {
        *why = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}
