/*
 * Treats the path "-" as standard output, and writes the bytes there through a QFile on the C
 * stdout handle, flushing the C stream before and after.
 */
#include "converter/outputdelivery.h"

#include <QFile>

#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace OutputDelivery {

bool isStandardOutput(const QString& outputPath)
{
    return outputPath == QLatin1String("-");
}

bool writeStandardOutput(const QByteArray& bytes)
{
    // Text written through the C stream before us must come first.
    if (std::fflush(stdout) != 0)
        return false;
#ifdef Q_OS_WIN
    // On Windows the descriptor is switched to binary, so line feeds in the output are not turned
    // into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return false;
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    return written && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}
