#include "utilities/stagedfile.h"
#include "utilities/temporarypaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The permissions a file created by an ordinary open() would get: temporary files are private
// (0600), which is wrong for a document the host hands on.
QFile::Permissions defaultPermissions()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions permissions;
    if (mode & S_IRUSR) permissions |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) permissions |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP) permissions |= QFile::ReadGroup;
    if (mode & S_IWGRP) permissions |= QFile::WriteGroup;
    if (mode & S_IROTH) permissions |= QFile::ReadOther;
    if (mode & S_IWOTH) permissions |= QFile::WriteOther;
    return permissions;
}

}

StagedFile::~StagedFile()
{
    discard();
}

bool StagedFile::begin(const QString& requestedTarget)
{
    discard();
    QFileInfo info(requestedTarget);
    // Replacing a symbolic link would cut the host's link; write where it points instead.
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    // A file the host made read-only is not ours to replace, even though its folder would let us.
    if (info.fileName().isEmpty() || info.isDir() || (info.exists() && !info.isWritable()))
        return false;
    target = info.absoluteFilePath();

    // Named after the target so that a stray file explains itself; a short name when the target's
    // name leaves no room for the suffix.
    const QStringList templates {info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".XXXXXX"),
                                 info.absolutePath() + QLatin1String("/.platen-XXXXXX")};
    for (const QString& name : templates) {
        QTemporaryFile reservation(name);
        reservation.setAutoRemove(false);
        if (!reservation.open())
            continue;
        // The file may have been opened without a name, which it gets only now; a name too long
        // for the folder leaves it without one.
        staged = reservation.fileName();
        reservation.close();
        if (!staged.isEmpty()) {
            // A process ended by a signal removes it (see TemporaryPaths).
            TemporaryPaths::add(staged);
            return true;
        }
    }
    return false;
}

bool StagedFile::commit()
{
    if (staged.isEmpty())
        return false;
    const QFileInfo existing(target);
    QFile::setPermissions(staged, existing.exists() ? existing.permissions() : defaultPermissions());
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
        discard();
        return false;
    }
    // The name is the target's now; a signal must not remove what it points to.
    TemporaryPaths::remove(staged);
    staged.clear();
    return true;
}

void StagedFile::discard()
{
    if (!staged.isEmpty()) {
        QFile::remove(staged);
        TemporaryPaths::remove(staged);
    }
    staged.clear();
}
