#pragma once

class QPDF;

// Puts the ideographs back into a printed PDF's text layer where the printer wrote the Kangxi
// radicals that share their glyphs (RadicalForms): each font's ToUnicode map is rewritten, the
// drawing is not touched.
namespace PdfTextPass {

// Returns how many maps it rewrote.
int apply(QPDF& pdf);

}
