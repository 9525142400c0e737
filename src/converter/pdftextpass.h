#pragma once

#include "engine/printedfonts.h"

class QPDF;

// Makes a printed PDF's text layer say what the page says; the drawing is not touched. Each font's
// ToUnicode map is rewritten where the printer wrote a Kangxi radical for the ideograph that shares
// its glyph (RadicalForms), and gets the characters beyond the first 65,536 that the printer left
// out; colour fonts get their glyphs' widths (PrintedFonts).
namespace PdfTextPass {

// fonts: by the printer's object numbers, so the PDF must be the printed file, not one written again
// since. Returns how many objects it changed.
int apply(QPDF& pdf, bool radicals, const PrintedFonts::Fonts& fonts);

}
