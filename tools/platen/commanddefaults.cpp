#include "commanddefaults.h"

#include <QPrinter>

#ifndef PLATEN_VERSION
#define PLATEN_VERSION "unknown"
#endif

namespace CommandDefaults {

ConversionRequest request()
{
    ConversionRequest r;
    r.load.jsDelay = scriptWaitMs;
    // A person's credentials and cookies go only to a server that proves who it is.
    r.load.ignoreTlsErrors = false;
    const UnitValue margin {marginMillimetres, QPrinter::Millimeter};
    r.pdf.margins = PageMargins {margin, margin, margin, margin};
    r.repeatHeader = true;
    r.repeatFooter = true;
    // Collected only when the side file is asked for (--side-file); --no-links and its kin leave parts out.
    r.produceLinks = true;
    r.produceHeadings = true;
    r.produceForms = true;
    // The command's PDF is a document of its own: links, outline, information (and what was asked).
    r.pdf.document.enabled = true;
    r.pdf.document.creator = QStringLiteral("platen " PLATEN_VERSION);
    return r;
}

QSize viewport(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Pdf:
        // As a browser prints a page.
        return QSize(0, 0);
    case OutputKind::Svg:
    case OutputKind::Image:
        return QSize(screenWidth, 0);
    case OutputKind::Mhtml:
        break;
    }
    return QSize(screenWidth, archiveHeight);
}

}
