#pragma once

#include "settings/conversionrequest.h"

#include <QString>

// What can be refused before a conversion starts, so that a mistyped path costs no page load and
// leaves nothing behind: a missing or unreadable input file, an output folder that does not exist, an
// image format nobody can write.
namespace PathChecks {

// INPUT: "-", an address, or a file that must be readable. Something that is no file and does not
// look like a path ("example.com") is an address.
bool checkInput(const QString& input, QString* why);

// OUTPUT: "-", or a file in an existing, writable folder.
bool checkOutput(const QString& output, QString* why);

// Whether the format of an image conversion (CommandMapping::imageFormat) can be written. Needs the
// application object: the image writers are plug-ins.
bool checkImageFormat(const ConversionRequest& request, QString* why);

}
