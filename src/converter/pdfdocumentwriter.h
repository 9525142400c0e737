#pragma once

#include "inspection/documentmap.h"
#include "settings/documentsettings.h"

#include <QString>

// Turns the printed PDF at path into a navigable document, in place: link annotations, the outline,
// the document information and, when asked, AcroForm fields, all placed from the document map. The
// file is read whole and written again through qpdf; on failure the file may be partly written and
// false comes back with a one-line reason in *why.
bool writePdfDocument(const QString& path, const DocumentMap& map, const PdfDocumentSettings& settings,
                      QString* why);
