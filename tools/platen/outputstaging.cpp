#include "outputstaging.h"

#include "signalcleanup.h"

#include "inspection/annotationfile.h"
#include "utilities/temporarypaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool copyInto(const QString& source, QFile& destination, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read the finished output: %1").arg(in.errorString());
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0) {
            *why = QStringLiteral("cannot read the finished output: %1").arg(in.errorString());
            return false;
        }
        if (got == 0)
            break;
        if (destination.write(buffer, got) != got) {
            *why = destination.errorString();
            return false;
        }
    }
    if (!destination.flush()) {
        *why = destination.errorString();
        return false;
    }
    return true;
}

}

OutputStaging::OutputStaging() = default;

OutputStaging::~OutputStaging()
{
    if (!folder)
        return;
    TemporaryPaths::remove(staged);
    TemporaryPaths::remove(stagedSideFile());
    SignalCleanup::forgetFolder();
    // QTemporaryDir removes the folder with whatever is still in it.
}

bool OutputStaging::begin(const QString& requested, QString* why)
{
    output = requested;
    QFileInfo info(requested);
    // A link is kept: what it points to is replaced, as a program writing through it would.
    if (requested != QLatin1String("-") && info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    replaceable = requested != QLatin1String("-") && (!info.exists() || info.isFile());
    target = info.absoluteFilePath();

    if (replaceable && info.exists() && !info.isWritable()) {
        *why = QStringLiteral("cannot replace \"%1\": the file is read-only").arg(requested);
        return false;
    }
    // Beside the target, so that the rename stays on one file system.
    const QString base = replaceable ? info.absolutePath() : QDir::tempPath();
    // Hidden beside a document; in the temporary folder named like the other temporary files.
    folder.reset(new QTemporaryDir(base + (replaceable ? QLatin1String("/.platen-XXXXXX") : QLatin1String("/wktemp-XXXXXX"))));
    if (!folder->isValid()) {
        *why = QStringLiteral("cannot make a working folder in \"%1\": %2").arg(QDir::toNativeSeparators(base),
                                                                              folder->errorString());
        folder.reset();
        return false;
    }
    const QString name = replaceable ? info.fileName() : QStringLiteral("output");
    staged = folder->filePath(name.isEmpty() ? QStringLiteral("output") : name);
    // A run ended by a signal takes its staged files and their folder with it.
    TemporaryPaths::add(staged);
    TemporaryPaths::add(stagedSideFile());
    SignalCleanup::removeFolderOnSignal(folder->path());
    return true;
}

QString OutputStaging::stagedSideFile() const
{
    return staged.isEmpty() ? QString() : QFile::decodeName(annotationPath(staged));
}

bool OutputStaging::deliver(const QString& sideFile, QString* why)
{
    if (!sideFile.isEmpty() && QFileInfo::exists(stagedSideFile())) {
        QFile source(stagedSideFile());
        QSaveFile side(sideFile);
        const bool written = source.open(QIODevice::ReadOnly) && side.open(QIODevice::WriteOnly)
            && side.write(source.readAll()) == source.size() && side.commit();
        if (!written) {
            *why = QStringLiteral("cannot write the side file \"%1\": %2").arg(sideFile, side.errorString());
            return false;
        }
    }

    if (output == QLatin1String("-")) {
        QFile out;
        if (std::fflush(stdout) != 0 || !out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
            || !copyInto(staged, out, why) || std::fflush(stdout) != 0) {
            *why = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    if (!replaceable) {
        // A device or a FIFO is written in place: it cannot be replaced, and must not be.
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !copyInto(staged, out, why)) {
            *why = QStringLiteral("cannot write to \"%1\": %2").arg(output, out.errorString());
            return false;
        }
        return true;
    }

    const QFileInfo existing(target);
    if (existing.exists())
        QFile::setPermissions(staged, existing.permissions());
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing one.
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
        *why = QStringLiteral("cannot replace \"%1\": %2").arg(output, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
