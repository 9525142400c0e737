#include "commanddefaults.h"

#include <QPrinter>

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
    // Settled by the kind once the options are read (see viewport()).
    r.viewportWidth = -1;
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
        return QSize(1024, 0);
    case OutputKind::Mhtml:
        break;
    }
    return QSize(1024, 768);
}

}
