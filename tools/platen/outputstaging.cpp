#include "outputstaging.h"

#include "signalcleanup.h"

#include "inspection/annotationfile.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"
#include "utilities/temporarypaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Puts a finished file in place through the one output target every output goes through, so that
// the rules for devices, full disks, syncing, links and permissions are the library's own.
bool putInPlace(const QString& written, const QString& path, OutputTarget::Role role, QString* why)
{
    OutputTarget target(LocalPath::encode(path), role);
    if (target.open(OutputTarget::ByName) && target.adopt(LocalPath::encode(written)) && target.commit())
        return true;
    *why = target.errorString();
    return false;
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
    if (!sideFile.isEmpty() && QFileInfo::exists(stagedSideFile())
        && !putInPlace(stagedSideFile(), sideFile, OutputTarget::CompanionFile, why))
        return false;
    return putInPlace(staged, output, OutputTarget::Document, why);
}
