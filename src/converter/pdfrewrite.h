#pragma once

#include <QByteArray>

class QPDF;

// Writing a changed PDF back over the printed file, for the passes that change it after the print.
namespace PdfRewrite {

// Writes the PDF beside path, private like the printed file, with the streams it did not change
// copied as they are, and renames it over that file only when whole. Throws std::exception on
// failure, with the staged file removed and the printed file unchanged.
void replace(QPDF& pdf, const QByteArray& path);

}
