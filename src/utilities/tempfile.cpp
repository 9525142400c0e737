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
    path = QDir::tempPath() + QLatin1String("/wktemp-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + extension;
    return path;
}

void TempFile::remove()
{
    if (!path.isEmpty())
        QFile::remove(path);
    path.clear();
}
