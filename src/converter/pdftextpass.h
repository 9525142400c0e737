#pragma once

#include <QByteArray>
#include <QString>

// Puts the ideographs back into a printed PDF's text layer where the printer wrote the Kangxi
// radicals that share their glyphs (RadicalForms): each font's ToUnicode map is rewritten, the
// drawing is not touched.
class PdfTextPass {
public:
    // Rewrites the PDF at path (bytes, as the file system takes it) when a map changed. False, with
    // the reason in *why, when the file could not be rewritten; it is then unchanged.
    bool run(const QByteArray& path, QString* why);

    // How many maps the last run rewrote.
    int rewrittenCount() const { return rewritten; }

private:
    int rewritten = 0;
};
