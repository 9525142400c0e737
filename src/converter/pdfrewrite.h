#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QPDF;

// Changing a printed PDF after the print, for the passes that make it smaller or truer.
namespace PdfRewrite {

// Reads the PDF at path (bytes, as the file system takes it) and hands it to change, which returns
// how many objects it changed. When that is more than none, the PDF is written beside path, private
// like the printed file, with the streams nobody changed copied as they are, and renamed over it only
// when whole. False, with qpdf's or the system's reason in *why, when it could not be read or written;
// the printed file is then unchanged.
bool edit(const QByteArray& path, const std::function<int(QPDF&)>& change, QString* why);

}
