#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

class QPDF;

// Puts the page's own JPEG files back into a printed PDF. The printer decodes every image and
// encodes it again (a second lossy pass, and a larger file); each image object whose pixels came
// from one of the JPEGs the page loaded gets that JPEG's bytes unchanged, as a DCT stream.
//
// A match needs the same width and height and close pixels on a grid; an image that matches more
// than one JPEG, has a soft mask, or comes from a JPEG turned by its EXIF orientation is left as
// printed. The pass is an optimisation: whatever goes wrong, the printed file stays as it was.
class PdfImagePass {
public:
    // jpegs: the bodies of the JPEG replies the page used (duplicates are ignored).
    explicit PdfImagePass(const QList<QByteArray>& jpegs);

    // Gives each printed image object that shows one of the JPEGs that file's bytes; returns how many
    // it replaced.
    int apply(QPDF& pdf);

    // The width and height of each JPEG, as its header gives them.
    QList<QSize> sizes() const;

private:
    QList<QByteArray> sources;
};
