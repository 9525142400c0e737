// Input resolution: any text becomes a URL without a crash, and text written as a path stays a path.
#include "loader/multipageloader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QUrl url = MultiPageLoader::guessUrlFromString(text);
    const QString trimmed = text.trimmed();
    const bool path = trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1String("./"))
        || trimmed.startsWith(QLatin1String("../")) || trimmed.startsWith(QLatin1String("~/"));
    if (path && !url.isLocalFile())
        std::abort();
    return 0;
}
