#pragma once

#include "settings/conversionsettings.h"
#include "settings/loadsettings.h"

#include <QString>

// Settings for converter tests that load one page from the test server.
namespace TestSupport {

// A PDF on US letter paper (8.5 x 11 in) without margins, written to outputPath.
PdfSettings letterPdfSettings(const QString& outputPath);

// One page, converted without waiting for scripts, with the given reaction to a failed load.
PageObjectSettings pageSettings(const QString& page, LoadErrorPolicy policy = LoadErrorPolicy::ignore);

}
