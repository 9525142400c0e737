/*
 * Path and file helpers; sourcePath resolves against the source folder fixed at build time.
 */
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

QString sourcePath(const QString& relative)
{
    return QDir(QStringLiteral(PLATEN_SOURCE_DIR)).filePath(relative);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written; any earlier content is truncated first.
    return file.write(data) == data.size();
}

} // namespace TestSupport
