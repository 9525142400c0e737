#pragma once

#include "engine/printedfonts.h"

class QPDF;

// Makes a printed PDF's text layer say what the page says; the drawing is not touched. The fonts
// get what the printer left out of them or wrote wrong (PrintedFonts): their ToUnicode maps the
// ideographs for the radicals and the characters beyond the first 65,536, colour fonts their glyphs'
// widths.
namespace PdfTextPass {

// fonts: by the printer's object numbers, so the PDF must be the printed file, not one written again
// since. Returns how many objects it changed.
int apply(QPDF& pdf, const PrintedFonts::Fonts& fonts);

}
