#pragma once

#include "settings/conversionrequest.h"
#include "settings/pdfjob.h"

#include <QString>

// Turning the command's request into the settings records the C entries fill too (see
// ArgumentMapping), one function per kind, so that an option lands in the same field whichever kind
// it is given to. outputPath is where the converter writes: the command hands it a staged path.
namespace CommandMapping {

PdfJob pdfJob(const ConversionRequest& request, const QString& outputPath);

// SVG or raster image, by the request's kind.
ImageSettings imageSettings(const ConversionRequest& request, const QString& outputPath);

MhtmlSettings mhtmlSettings(const ConversionRequest& request, const QString& outputPath);

// The format an image conversion writes: "svg" for SVG; else --format, else OUTPUT's suffix (lower
// case), else "jpg" for standard output. Empty when OUTPUT has no suffix.
QString imageFormat(const ConversionRequest& request);

}
