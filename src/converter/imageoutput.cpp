#include "converter/converter_p.h"

void ConverterPrivate::imagePagesLoaded(bool)
{
    // Image and SVG rendering is not written yet: fail rather than pretend.
    Q_EMIT outerConverter->error(QStringLiteral("Image output is not available"));
    fail();
}
