#pragma once

#include "settings/conversionsettings.h"
#include "settings/pdfjob.h"

#include <QString>

enum class OutputKind { Pdf, Svg, Image, Mhtml };

// Everything one `platen pdf|svg|image|mhtml` call asks for, filled by the command's option parser and
// only read afterwards. The per-page records are kept once here and copied into the record of the kind
// by CommandMapping, so that one option means the same for every kind. Values that a settings record
// also holds start from that record's default; the command's own differences are applied where the
// parser starts (the command's defaults table).
struct ConversionRequest {
    OutputKind kind = OutputKind::Pdf;
    QString input;
    QString output;

    LoadSettings load;
    EngineSettings web;
    CookieFileSettings cookieFile;

    // PDF only.
    PdfSettings pdf;
    bool keepInternalLinks = PageObjectSettings().keepInternalLinks;
    bool keepExternalLinks = PageObjectSettings().keepExternalLinks;
    bool repeatHeader = PageObjectSettings().repeatHeader;
    bool repeatFooter = PageObjectSettings().repeatFooter;
    // What the side file is given, when there is one.
    bool produceLinks = PdfJob().produceLinks;
    bool produceHeadings = PdfJob().produceHeadings;
    bool produceForms = PdfJob().produceForms;

    // Viewport in pixels; 0 height means the height of the page's content. A negative width is not
    // settled yet: the kind's default viewport is taken once the options are read.
    int viewportWidth = -1;
    int viewportHeight = 0;

    // SVG and image only.
    CropSettings crop;
    int quality = ImageSettings().quality;
    bool transparent = ImageSettings().transparent;
    QString imageFormat;

    // PDF, SVG and image.
    QString elementId;

    bool quiet = false;

    // The annotation side file is written only when asked for: --side-file (beside the PDF, named
    // as the library names it) or --side-file=PATH.
    bool sideFile = false;
    QString sideFilePath;
    // Hand the output on even when the run exits non-zero (a 404 page, a failed media file).
    bool keepFailedOutput = false;
    // Options whose text is reported with the cause of a failure, as the person typed them.
    // Top, right, bottom, left.
    QString marginText[4];
    QString paperWidthText;
    QString paperHeightText;
    // Seconds the whole conversion may take before it is stopped; 0 for no limit.
    int timeout = 0;
};
