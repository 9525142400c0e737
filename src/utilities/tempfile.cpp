#include "utilities/tempfile.h"
#include "utilities/temporarypaths.h"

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
    // Known before the file exists, so that a signal never finds it made but unregistered.
    TemporaryPaths::add(path);
    return path;
}

bool TempFile::makePrivateFile()
{
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return true;
    if (!path.isEmpty())
        TemporaryPaths::remove(path);
    path.clear();
    return false;
}

bool TempFile::createPrivateAt(const QString& newPath)
{
    remove();
    path = newPath;
    // Registered before it exists, like the files create() names.
    TemporaryPaths::add(path);
    return makePrivateFile();
}

void TempFile::remove()
{
    if (!path.isEmpty()) {
        QFile::remove(path);
        // Forgotten only once it is gone: a signal in between unlinks a missing file, harmlessly.
        TemporaryPaths::remove(path);
    }
    path.clear();
}
