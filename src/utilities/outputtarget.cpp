#include "utilities/outputtarget.h"

#include "utilities/localpath.h"
#include "utilities/temporarypaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Enough for any chain a person makes on purpose; a loop ends here.
constexpr int maxLinkHops = 40;
constexpr qint64 copyChunk = 64 * 1024;

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray fileNameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The folder with every link and "." or ".." resolved; empty when it does not exist.
QByteArray realFolder(const QByteArray& path)
{
    char* resolved = ::realpath(folderOf(path).constData(), nullptr);
    if (!resolved)
        return QByteArray();
    const QByteArray folder(resolved);
    std::free(resolved);
    return folder;
}

// The permissions a file created by an ordinary open() would get: the staged file is private (0600)
// while it is written, which is wrong for a document the host hands on.
mode_t defaultMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int openRetrying(const char* path, int flags)
{
    int fd;
    do
        fd = ::open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes to a file descriptor and keeps any failure, a short write included: QFile reports a write
// cut short by a full disk or a file size limit as a success of fewer bytes, which writers that
// ignore the count (image and drawing writers) would never notice.
class OutputDevice : public QIODevice {
public:
    OutputDevice(int fd, bool ownsHandle)
        : fd(fd)
        , ownsHandle(ownsHandle)
    {
        struct stat info;
        seekable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        open(QIODevice::WriteOnly);
    }
    ~OutputDevice() override
    {
        // Whatever is still pending is dropped: a device closed without finish() was discarded.
        QIODevice::close();
        if (ownsHandle)
            ::close(fd);
    }

    bool isSequential() const override { return !seekable; }

    bool seek(qint64 position) override
    {
        if (!seekable || !writePending())
            return false;
        if (::lseek(fd, off_t(position), SEEK_SET) < 0)
            return keepFailure(errno);
        return QIODevice::seek(position);
    }

    qint64 size() const override
    {
        struct stat info;
        const qint64 written = ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
        return qMax(written, pos());
    }

    // Writes what is pending; false once anything failed.
    bool finish() { return writePending() && !failed; }
    bool hasFailed() const { return failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 length) override
    {
        if (failed)
            return -1;
        pending.append(data, int(length));
        if (pending.size() >= int(copyChunk) && !writePending())
            return -1;
        return length;
    }

private:
    bool writePending()
    {
        if (pending.isEmpty() || failed)
            return !failed;
        // A pipe or FIFO whose reader went away raises SIGPIPE, which would end the host's process:
        // held back in this thread while we write, and a raised one taken, so the write fails instead.
        sigset_t pipeSignal;
        sigset_t previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        const bool guarded = !seekable && ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
        sigset_t alreadyPending;
        const bool pipeSignalWaiting = guarded && ::sigpending(&alreadyPending) == 0
            && sigismember(&alreadyPending, SIGPIPE);

        const char* data = pending.constData();
        qint64 left = pending.size();
        while (!failed && left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                const int number = written < 0 ? errno : EIO;
                if (guarded && number == EPIPE && !pipeSignalWaiting) {
                    const timespec none {0, 0};
                    while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
                    }
                }
                keepFailure(number);
                break;
            }
            data += written;
            left -= written;
        }
        if (guarded)
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pending.clear();
        return !failed;
    }

    bool keepFailure(int number)
    {
        if (!failed)
            setErrorString(systemError(number));
        failed = true;
        pending.clear();
        return false;
    }

    int fd;
    bool ownsHandle;
    bool seekable = false;
    bool failed = false;
    QByteArray pending;
};

}

class OutputTargetPrivate {
public:
    enum Kind { File, InPlace, StandardOutput, Memory };

    QByteArray path;
    OutputTarget::Role role;
    Kind kind = File;
    OutputTarget::Access access = OutputTarget::Stream;
    bool opened = false;
    // The file replaced (links followed) or written in place.
    QByteArray target;
    // The file being written: beside the target, or in the temporary folder for a target opened by
    // name that is no file of its own.
    QByteArray staged;
    mode_t finalMode = 0;
    std::unique_ptr<OutputDevice> file;
    std::unique_ptr<QBuffer> buffer;
    QByteArray memory;
    // A handle on the staged file that keeps a name for it that Qt can take (see stagedFileName).
    int heldFd = -1;
    QList<OutputTarget::Step> steps;
    OutputTarget::Error error = OutputTarget::NoError;
    QString errorString;

    QString shownName() const;
    bool fail(OutputTarget::Error code, const QString& text);
    bool failSystem(OutputTarget::Error code, const char* what, int number);
    bool resolve();
    bool makeStaged(const QByteArray& templateName, int suffixLength);
    bool makeStagedBeside();
    bool makeTemporary();
    bool openDestination();
    bool finishDevice();
    bool runSteps();
    bool syncStaged();
    bool renameOverTarget();
    bool handOverStaged();
    bool copyIntoStaged(const QByteArray& source);
    bool copyFrom(int source, QIODevice* destination);
    void removeStaged();
};

QString OutputTargetPrivate::shownName() const
{
    if (kind == StandardOutput)
        return QStringLiteral("standard output");
    if (kind == Memory)
        return QStringLiteral("memory");
    return LocalPath::decode(path);
}

bool OutputTargetPrivate::fail(OutputTarget::Error code, const QString& text)
{
    // The first failure is the one that explains the rest.
    if (error == OutputTarget::NoError) {
        error = code;
        errorString = text;
    }
    return false;
}

bool OutputTargetPrivate::failSystem(OutputTarget::Error code, const char* what, int number)
{
    return fail(code, QStringLiteral("Could not %1 \"%2\": %3")
                          .arg(QLatin1String(what), shownName(), systemError(number)));
}

bool OutputTargetPrivate::resolve()
{
    if (role == OutputTarget::Document && path.isEmpty()) {
        kind = Memory;
        return true;
    }
    if (role == OutputTarget::Document && path == "-") {
        kind = StandardOutput;
        return true;
    }
    if (path.isEmpty())
        return fail(OutputTarget::OpenError, QStringLiteral("No file name given"));

    // Replacing a symbolic link would cut the host's link: the file it points to is written instead.
    QByteArray current = path;
    struct stat info;
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.constData(), &info) != 0) {
            if (errno != ENOENT)
                return failSystem(OutputTarget::OpenError, "open", errno);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (hops == maxLinkHops)
            return failSystem(OutputTarget::OpenError, "open", ELOOP);
        char link[PATH_MAX];
        const ssize_t length = ::readlink(current.constData(), link, sizeof link);
        if (length < 0 || length >= ssize_t(sizeof link))
            return failSystem(OutputTarget::OpenError, "open", length < 0 ? errno : ENAMETOOLONG);
        QByteArray next(link, int(length));
        if (!next.startsWith('/'))
            next = folderOf(current) + '/' + next;
        current = next;
    }
    if (role == OutputTarget::CompanionFile && current != path) {
        const QByteArray folder = realFolder(path);
        if (folder.isEmpty() || realFolder(current) != folder) {
            return fail(OutputTarget::LinkError,
                        QStringLiteral("Will not write \"%1\": it is a symbolic link that points out of its folder")
                            .arg(shownName()));
        }
    }
    target = current;
    finalMode = defaultMode();
    if (!exists) {
        kind = File;
        return true;
    }
    if (S_ISDIR(info.st_mode))
        return fail(OutputTarget::OpenError, QStringLiteral("Could not open \"%1\" for writing: it is a folder").arg(shownName()));
    if (!S_ISREG(info.st_mode)) {
        kind = InPlace;
        return true;
    }
    // A file the host made read-only is not ours to replace, even though its folder would let us.
    if (::access(target.constData(), W_OK) != 0)
        return failSystem(OutputTarget::OpenError, "open", errno);
    kind = File;
    finalMode = info.st_mode & 07777;
    return true;
}

bool OutputTargetPrivate::makeStaged(const QByteArray& templateName, int suffixLength)
{
    QByteArray name = templateName;
    // Created new (never a file planted under the name) and private in one call: no other user ever
    // sees the contents, not even for a moment.
    const int fd = ::mkostemps(name.data(), suffixLength, O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    staged = name;
    // A process ended by a signal removes it (see TemporaryPaths).
    TemporaryPaths::add(staged);
    return true;
}

bool OutputTargetPrivate::makeStagedBeside()
{
    // Named after the target so that a stray file explains itself; a short name when the target's
    // name leaves no room for the suffix.
    const QByteArray folder = folderOf(target);
    if (makeStaged(folder + "/." + fileNameOf(target) + ".XXXXXX", 0))
        return true;
    if (errno == ENAMETOOLONG && makeStaged(folder + "/.platen-XXXXXX", 0))
        return true;
    return failSystem(OutputTarget::OpenError, "open", errno);
}

bool OutputTargetPrivate::makeTemporary()
{
    // Qt gives an empty temporary folder when the configured one does not exist; a file name
    // without it would land in the root folder.
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    if (folder.isEmpty())
        return failSystem(OutputTarget::OpenError, "open", ENOENT);
    if (makeStaged(folder + "/wktemp-XXXXXX.out", 4))
        return true;
    return fail(OutputTarget::OpenError, QStringLiteral("Could not create a temporary file in \"%1\": %2")
                                             .arg(QDir::tempPath(), systemError(errno)));
}

bool OutputTargetPrivate::openDestination()
{
    if (kind == Memory) {
        memory.clear();
        buffer.reset(new QBuffer(&memory));
        return buffer->open(QIODevice::WriteOnly);
    }
    if (kind == StandardOutput) {
        // Text written through the C stream before us must come first.
        if (std::fflush(stdout) != 0)
            return failSystem(OutputTarget::WriteError, "write to", errno);
        file.reset(new OutputDevice(STDOUT_FILENO, false));
        return true;
    }
    int fd = -1;
    if (kind == File) {
        fd = openRetrying(staged.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        struct stat info;
        if (::stat(target.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            // A socket cannot be opened, only connected to.
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if (size_t(target.size()) >= sizeof address.sun_path)
                return failSystem(OutputTarget::OpenError, "open", ENAMETOOLONG);
            std::memcpy(address.sun_path, target.constData(), size_t(target.size()));
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                const int number = errno;
                ::close(fd);
                fd = -1;
                errno = number;
            }
        } else {
            // O_TRUNC means nothing to a device or a FIFO; opening a FIFO waits for its reader.
            fd = openRetrying(target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
    }
    if (fd < 0)
        return failSystem(OutputTarget::OpenError, "open", errno);
    file.reset(new OutputDevice(fd, true));
    return true;
}

bool OutputTargetPrivate::finishDevice()
{
    if (buffer) {
        buffer->close();
        buffer.reset();
        return true;
    }
    if (!file)
        return true;
    // A failed write is kept by the device, a failed buffered one shows when it is written out.
    const bool written = file->finish();
    const QString why = file->errorString();
    file.reset();
    if (!written)
        return fail(OutputTarget::WriteError, QStringLiteral("Could not write \"%1\": %2").arg(shownName(), why));
    return true;
}

bool OutputTargetPrivate::runSteps()
{
    for (const OutputTarget::Step& step : steps) {
        QString why;
        if (!step(staged, &why)) {
            return fail(OutputTarget::CheckError, QStringLiteral("Could not write \"%1\": %2")
                                                      .arg(shownName(), why.isEmpty() ? QStringLiteral("the output was refused") : why));
        }
    }
    return true;
}

bool OutputTargetPrivate::syncStaged()
{
    // Opened again by name: the writer (or a step that replaced the file) may have used its own handle.
    const int fd = openRetrying(staged.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failSystem(OutputTarget::WriteError, "write", errno);
    // Data still in the page cache can fail to reach a full disk; the rename must not come first.
    bool synced = ::fsync(fd) == 0;
    int number = errno;
    if (synced && ::fchmod(fd, finalMode) != 0) {
        synced = false;
        number = errno;
    }
    ::close(fd);
    if (!synced)
        return failSystem(OutputTarget::WriteError, "write", number);
    return true;
}

bool OutputTargetPrivate::renameOverTarget()
{
    // rename(2) replaces the target in one step: a reader sees the old file or the whole new one.
    if (::rename(staged.constData(), target.constData()) != 0)
        return failSystem(OutputTarget::CommitError, "replace", errno);
    // The name is the target's now; a signal must not remove what it points to.
    TemporaryPaths::remove(staged);
    staged.clear();
    // The new name itself lasts a crash only once its folder is synced.
    const int folder = openRetrying(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Copies what is left to read of source into destination; a failed read or a short write fails the
// target with its reason.
bool OutputTargetPrivate::copyFrom(int source, QIODevice* destination)
{
    QByteArray chunk(int(copyChunk), Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(source, chunk.data(), size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failSystem(OutputTarget::WriteError, "write", errno);
        if (got == 0)
            return true;
        if (destination->write(chunk.constData(), got) != got)
            return fail(OutputTarget::WriteError, QStringLiteral("Could not write \"%1\": %2")
                                                      .arg(shownName(), destination->errorString()));
    }
}

bool OutputTargetPrivate::handOverStaged()
{
    const int source = openRetrying(staged.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return failSystem(OutputTarget::WriteError, "write", errno);
    // Closed however this ends: memory running out while the copy grows leaves by an exception.
    const std::unique_ptr<const int, void (*)(const int*)> closer(&source, [](const int* fd) { ::close(*fd); });
    bool copied = openDestination();
    QIODevice* destination = buffer ? static_cast<QIODevice*>(buffer.get()) : file.get();
    copied = copied && copyFrom(source, destination);
    return finishDevice() && copied;
}

bool OutputTargetPrivate::copyIntoStaged(const QByteArray& sourcePath)
{
    const int source = openRetrying(sourcePath.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return failSystem(OutputTarget::WriteError, "write", errno);
    const std::unique_ptr<const int, void (*)(const int*)> closer(&source, [](const int* fd) { ::close(*fd); });
    const int fd = openRetrying(staged.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return failSystem(OutputTarget::WriteError, "write", errno);
    // The same device as a writer's: a copy cut short by a full disk fails here, not later.
    file.reset(new OutputDevice(fd, true));
    const bool copied = copyFrom(source, file.get());
    return finishDevice() && copied;
}

void OutputTargetPrivate::removeStaged()
{
    if (heldFd >= 0) {
        ::close(heldFd);
        heldFd = -1;
    }
    if (staged.isEmpty())
        return;
    ::unlink(staged.constData());
    // Forgotten only once it is gone: a signal in between unlinks a missing file, harmlessly.
    TemporaryPaths::remove(staged);
    staged.clear();
}

OutputTarget::OutputTarget(const QByteArray& path, Role role)
    : d(new OutputTargetPrivate)
{
    d->path = path;
    d->role = role;
}

OutputTarget::~OutputTarget()
{
    discard();
}

bool OutputTarget::open(Access access)
{
    discard();
    d->error = NoError;
    d->errorString.clear();
    d->access = access;
    if (!d->resolve())
        return false;
    bool made;
    if (access == ByName)
        made = d->kind == OutputTargetPrivate::File ? d->makeStagedBeside() : d->makeTemporary();
    else if (d->kind == OutputTargetPrivate::File)
        made = d->makeStagedBeside() && d->openDestination();
    else
        made = d->openDestination();
    if (!made) {
        discard();
        return false;
    }
    d->opened = true;
    return true;
}

QIODevice* OutputTarget::device() const
{
    if (!d->opened || d->access != Stream)
        return nullptr;
    if (d->buffer)
        return d->buffer.get();
    return d->file.get();
}

QByteArray OutputTarget::stagedPath() const
{
    return d->opened && d->access == ByName ? d->staged : QByteArray();
}

QString OutputTarget::stagedFileName() const
{
    const QByteArray path = stagedPath();
    const QString name = QFile::decodeName(path);
    if (path.isEmpty() || QFile::encodeName(name) == path)
        return name;
    if (d->heldFd < 0)
        d->heldFd = openRetrying(path.constData(), O_RDONLY | O_CLOEXEC);
    return d->heldFd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(d->heldFd);
}

bool OutputTarget::adopt(const QByteArray& writtenPath)
{
    if (!d->opened || d->access != ByName)
        return d->fail(OpenError, QStringLiteral("Could not write \"%1\": it was not opened by name").arg(d->shownName()));
    // A handle held for stagedFileName() would keep the file replaced below.
    if (d->heldFd >= 0) {
        ::close(d->heldFd);
        d->heldFd = -1;
    }
    if (::rename(writtenPath.constData(), d->staged.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return d->failSystem(WriteError, "write", errno);
    try {
        return d->copyIntoStaged(writtenPath);
    } catch (const std::bad_alloc&) {
        return d->fail(MemoryError, QStringLiteral("Not enough memory to hold the output"));
    }
}

void OutputTarget::addStep(const Step& step)
{
    d->steps.append(step);
}

bool OutputTarget::commit()
{
    if (!d->opened)
        return d->fail(OpenError, QStringLiteral("Could not write \"%1\": it was never opened").arg(d->shownName()));
    bool done;
    if (d->heldFd >= 0) {
        ::close(d->heldFd);
        d->heldFd = -1;
    }
    try {
        const bool staged = !d->staged.isEmpty();
        done = d->finishDevice() && (!staged || d->runSteps());
        if (done && d->kind == OutputTargetPrivate::File)
            done = d->syncStaged() && d->renameOverTarget();
        else if (done && staged)
            done = d->handOverStaged();
        // The temporary copy of a target that is no file of its own has been handed over.
        d->removeStaged();
    } catch (const std::bad_alloc&) {
        done = d->fail(MemoryError, QStringLiteral("Not enough memory to hold the output"));
    }
    d->opened = false;
    if (!done) {
        d->memory.clear();
        discard();
    }
    return done;
}

void OutputTarget::discard()
{
    d->buffer.reset();
    d->file.reset();
    d->removeStaged();
    if (d->opened)
        d->memory.clear();
    d->opened = false;
}

QByteArray OutputTarget::data() const
{
    return d->memory;
}

bool OutputTarget::isStandardOutput() const
{
    return d->role == Document && d->path == "-";
}

bool OutputTarget::isMemory() const
{
    return d->role == Document && d->path.isEmpty();
}

bool OutputTarget::isInPlace() const
{
    return d->kind == OutputTargetPrivate::InPlace;
}

OutputTarget::Error OutputTarget::error() const
{
    return d->error;
}

QString OutputTarget::errorString() const
{
    return d->errorString;
}

bool OutputTarget::checkPdf(const QByteArray& stagedPath, QString* why)
{
    QFile file(QFile::decodeName(stagedPath));
    // Decoded names of non-UTF-8 bytes would not reach the file: opened by its bytes instead.
    const int fd = openRetrying(stagedPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        *why = QStringLiteral("the document could not be read back");
        return false;
    }
    const QByteArray head = file.read(5);
    const qint64 size = file.size();
    const qint64 tailSize = qMin<qint64>(size, 1024);
    QByteArray tail;
    if (file.seek(size - tailSize))
        tail = file.read(tailSize);
    // Readers accept line ends and blanks after the marker.
    while (!tail.isEmpty() && (tail.endsWith('\n') || tail.endsWith('\r') || tail.endsWith(' ') || tail.endsWith('\t')))
        tail.chop(1);
    if (head != "%PDF-" || !tail.endsWith("%%EOF")) {
        *why = QStringLiteral("the document written is incomplete (%1 bytes)").arg(size);
        return false;
    }
    return true;
}
