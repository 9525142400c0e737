#pragma once

#include <QString>

// What the command adds to its PDF beyond the printed pages: link annotations, the outline, the
// document information, fillable form fields, and page headers and footers. The C entries leave
// `enabled` off, so their PDFs stay exactly as printed (hosts build these from the side file).
struct PdfDocumentSettings {
    bool enabled = false;
    bool links = true;
    bool outline = true;
    bool fillableForms = false;
    // Empty: the page's <title>.
    QString title;
    QString author;
    QString subject;
    QString keywords;
    // The producing program and its version.
    QString creator;
    // A local path or an address of the template printed in the top (bottom) margin; empty: none.
    QString headerHtml;
    QString footerHtml;
    // Distance between the template and the page's content, in millimetres.
    double headerSpacing = 0.0;
    double footerSpacing = 0.0;
};
