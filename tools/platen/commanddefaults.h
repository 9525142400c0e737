#pragma once

#include "settings/conversionrequest.h"

#include <QSize>

// The command's own defaults: only where they differ from the settings records', whose defaults
// (src/settings/) serve library hosts and hold for every value not listed here. A person differs from
// a host program:
//
//   value                 command                          records (entries)
//   script wait           200 ms                           2000 ms (LoadSettings::jsDelay)
//   margins               10 mm on all four sides          top and bottom unset (-1), 10 mm left and right
//   viewport, PDF         printable width of the paper     the host's viewportWidth argument
//   viewport, SVG/image   1024 wide, content high          the host's screen size arguments
//   viewport, MHTML       1024 x 768                       the host's viewport arguments
//   repeated thead/tfoot  on                               off (PageObjectSettings)
//   TLS certificates      checked (--ignore-tls-errors)    errors ignored (LoadSettings::ignoreTlsErrors)
//   side file             only with --side-file            always beside the PDF
//   side file contents    links, headings and forms        the host's flags
//   PDF document pass     on: links, outline, information  off: the PDF stays as printed
//   PDF creator           "platen VERSION"                 none
//
// The help text states these values through the constants below.
namespace CommandDefaults {

constexpr int scriptWaitMs = 200;
constexpr double marginMillimetres = 10.0;
// The viewport of SVG and image output and the height of MHTML's; PDF's is the paper's printable width.
constexpr int screenWidth = 1024;
constexpr int archiveHeight = 768;
// platen batch: a page that never ends would hold its worker for good; five minutes is generous for
// any page.
constexpr int batchTimeoutSeconds = 300;

// A request before any option is read: the records' defaults with the command's own applied.
ConversionRequest request();

// The viewport of a kind when --viewport was not given; a width of 0 lays the page out at the
// paper's printable width, a height of 0 follows the page's content.
QSize viewport(OutputKind kind);

}
