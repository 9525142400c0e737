#pragma once

#include "engine/supplementarycharacters.h"

class QPDF;

// Makes a printed PDF's text layer say what the page says; the drawing is not touched. Each font's
// ToUnicode map is rewritten where the printer wrote a Kangxi radical for the ideograph that shares
// its glyph (RadicalForms), and gets the characters beyond the first 65,536 that the printer left
// out (SupplementaryCharacters).
namespace PdfTextPass {

// supplementary: by the printer's object numbers, so the PDF must be the printed file, not one
// written again since. Returns how many maps it rewrote.
int apply(QPDF& pdf, bool radicals, const SupplementaryCharacters::Fonts& supplementary);

}
