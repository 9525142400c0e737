#pragma once

#include "settings/conversionsettings.h"
#include "settings/pdfjob.h"

#include <cstdint>

// Turning the entries' C arguments into settings records. Kept apart from the entries so that every
// argument can be checked without running a conversion.
namespace ArgumentMapping {

// UTF-8 text; null gives the empty string.
QString text(const char* utf8);
// Flags arrive as 32-bit integers of which only the lowest 8 bits count.
bool flag(int32_t value);
// Strings taken two at a time as (name, value); a trailing name without a value is ignored, and a
// null array or a count of 0 or less gives an empty list.
PairList pairs(const char* const* strings, int count);
QList<PostField> postFields(const char* const* strings, int count);

// What the environment asks of every entry call, read afresh at each call so that a host can change it
// between calls: PLATEN_BLOCK_LOCAL_FILES=1 blocks the page's requests for local files except those
// under the colon-separated PLATEN_ALLOWED_PATHS, PLATEN_LOAD_TIMEOUT=SECONDS replaces the load
// timeout (0: none). A value that cannot be read is told on standard error and changes nothing.
void applyEnvironment(LoadSettings& load);

// The PDF entry fills the same record as the command (settings/pdfjob.h).
using PdfJob = ::PdfJob;

PdfJob pdfJob(const char* page, double pageWidth, double pageHeight, const char* outputPath,
              int32_t produceLinks, int32_t enableJavascript, int jsDelay, const char* username,
              const char* password, int viewportWidth, int viewportHeight, const char** cookies,
              int cookieStringCount, const char** postFields, int postStringCount,
              const char* windowStatus, int32_t produceHeadings, int32_t produceHeadingsAlt,
              int32_t produceForms, int32_t repeatHeader, int32_t repeatFooter, const char* elementId);

MhtmlSettings mhtmlSettings(const char* page, const char* outputPath, int32_t enableJavascript, int jsDelay,
                            int viewportWidth, int viewportHeight, const char** postFields,
                            int postStringCount, const char* windowStatus);

// format is "svg" or "jpg".
ImageSettings imageSettings(const QString& format, const char* page, const char* outputPath,
                            int32_t enableJavascript, int jsDelay, int screenWidth, int screenHeight,
                            const char** postFields, int postStringCount, const char* windowStatus,
                            const char* elementId);

}
