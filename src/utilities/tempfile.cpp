#include "utilities/tempfile.h"
#include "utilities/temporarypaths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // New and private in the one call that makes it: made first and restricted afterwards, it would
    // be readable by others for a moment, long enough for someone watching the folder.
    int fd = -1;
    if (!path.isEmpty()) {
        do
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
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
