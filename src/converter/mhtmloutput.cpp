#include "converter/converter_p.h"

void ConverterPrivate::mhtmlPagesLoaded(bool)
{
    // The web archive is not written yet: fail rather than pretend.
    Q_EMIT outerConverter->error(QStringLiteral("MHTML output is not available"));
    fail();
}
