#pragma once

#include "settings/conversionsettings.h"

#include <QByteArray>

// Everything one PDF conversion is made of: the document's settings, its one page object and what is
// collected from that page for the side file. The C entry and the command both fill one, and a
// Converter is built from it in one way (Converter(const PdfJob&)).
struct PdfJob {
    PdfSettings pdf;
    PageObjectSettings page;
    bool produceLinks = false;
    bool produceHeadings = false;
    bool produceHeadingsAlt = false;
    bool produceForms = false;
    int viewportWidth = 0;
    int viewportHeight = 0;
    QByteArray elementId;
};
