#include "utilities/tempfile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

TempFile::~TempFile()
{
    remove();
}

QString TempFile::create(const QString& extension)
{
    remove();
    // Qt gives an empty temporary folder when the configured one does not exist; a file name
    // without it would land in the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        return path;
    path = folder + QLatin1String("/wktemp-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + extension;
    return path;
}

void TempFile::remove()
{
    if (!path.isEmpty())
        QFile::remove(path);
    path.clear();
}
