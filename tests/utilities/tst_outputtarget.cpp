// The one way outputs reach their place: a file is replaced only by a whole, synced output and is
// intact after any failure; a device, FIFO or socket is written in place and never replaced; staged
// files are private from the call that makes them; links of side and cookie files stay in their folder;
// names are bytes.

#include "utilities/localpath.h"
#include "utilities/outputtarget.h"
#include "utilities/tempfile.h"
#include "utilities/temporarypaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Converts a path to the byte form the file system holds, using QFile's local encoding, so names
// that are not valid text pass through the tests unchanged.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates or truncates the file and writes every byte; it returns true only when the open, a
// full-length write and the flush all succeed, so a short write counts as a failure.
bool writeFile(const QByteArray& path, const QByteArray& contents)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.flush();
}

QByteArray readFile(const QByteArray& path)
{
    // Uses raw open and read rather than QFile so that any name, a FIFO or a device is read as
    // plain bytes; on a FIFO the open blocks until a writer arrives, and the loop ends only when
    // every writer has closed.
    const int fd = ::open(path.constData(), O_RDONLY);
    QByteArray all;
    // A missing or unreadable file gives an empty array, the same as an empty file.
    // replacesOnlyAWholeOutput relies on this when no old file exists before the commit.
    if (fd < 0)
        return all;
    char chunk[4096];
    ssize_t got;
    // Stops when read returns 0 at end of file or -1 on an error; after an error the bytes already
    // read are kept.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        all.append(chunk, int(got));
    ::close(fd);
    return all;
}

// Every name in the folder, hidden ones too, as the bytes the file system holds.
QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list.
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    // The list is sorted so that it compares equal to the literal lists in the tests whatever
    // order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const QByteArray& path)
{
    struct stat info;
    // Uses lstat, not stat, so a symbolic link reports its own type and a test can show that the
    // link stayed a link. A missing path gives 0, which no S_IS check accepts.
    return ::lstat(path.constData(), &info) == 0 ? info.st_mode : 0;
}

// Writes through the target as the access asks: to its device, or by name as the printer does.
bool writeThrough(OutputTarget& target, OutputTarget::Access access, const QByteArray& contents)
{
    // Stream access writes to the target's device, and a null device counts as failure. ByName
    // access opens the staged file name that the target hands out and writes to that file.
    if (access == OutputTarget::Stream)
        return target.device() && target.device()->write(contents) == contents.size();
    QFile file(target.stagedFileName());
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.flush();
}

// A document with a PDF header and a final end-of-file marker and newline. Taking its first half,
// as checkRefusesAnIncompleteDocument does, loses the marker.
const QByteArray pdfBytes = QByteArray("%PDF-1.4\n") + QByteArray(20000, 'p') + "\n%%EOF\n";

}

class tst_OutputTarget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function; folder keeps dir's path in bytes for namesIn.
    void init()
    {
        QVERIFY(dir.isValid());
        folder = bytes(dir.path());
    }
    void cleanup()
    {
        // Runs after every test, whether it passed or failed, so any committed, discarded or
        // failed target must leave TemporaryPaths::count() at zero.
        QCOMPARE(TemporaryPaths::count(), 0);
    }

    void replacesOnlyAWholeOutput_data();
    void replacesOnlyAWholeOutput();
    void discardKeepsTheOldFile_data();
    void discardKeepsTheOldFile();
    void stagedFilesArePrivate_data();
    void stagedFilesArePrivate();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void checkRefusesAnIncompleteDocument_data();
    void checkRefusesAnIncompleteDocument();
    void stepsRunOnTheStagedFile();
    void fifoIsWrittenInPlace_data();
    void fifoIsWrittenInPlace();
    void readerLeavingFailsTheWrite();
    void characterDeviceIsWrittenInPlace();
    void socketIsWrittenInPlace();
    void linksOfCompanionFiles_data();
    void linksOfCompanionFiles();
    void nonUtf8NameIsKept_data();
    void nonUtf8NameIsKept();
    void memoryTarget_data();
    void memoryTarget();
    void memoryRunningOutFailsTheOutput();
    void unusableTargets_data();
    void unusableTargets();
    void adoptTakesAFinishedFile_data();
    void adoptTakesAFinishedFile();
    void adoptOfAMissingFileKeepsTheOldFile();

private:
    // Lives for the whole test object. The memory tests set TMPDIR to it and compare its listing
    // before and after, so leftover temporary files show up there.
    QTemporaryDir dir;
    QByteArray folder;
};

// The rows cross both access modes with whether an old file is already in place.
void tst_OutputTarget::replacesOnlyAWholeOutput_data()
{
    QTest::addColumn<int>("access");
    QTest::addColumn<bool>("existing");
    QTest::newRow("stream over an old file") << int(OutputTarget::Stream) << true;
    QTest::newRow("by name over an old file") << int(OutputTarget::ByName) << true;
    QTest::newRow("stream, new file") << int(OutputTarget::Stream) << false;
    QTest::newRow("by name, new file") << int(OutputTarget::ByName) << false;
}

void tst_OutputTarget::replacesOnlyAWholeOutput()
{
    QFETCH(int, access);
    QFETCH(bool, existing);
    // A fresh folder for each row, so the listing holds only out.pdf and whatever the target
    // stages.
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.pdf"));
    if (existing) {
        QVERIFY(writeFile(path, "old contents"));
        // A distinctive mode, so the later check can tell that the replacement kept the old file's
        // permissions.
        QVERIFY(::chmod(path.constData(), 0640) == 0);
    }

    OutputTarget target(path);
    QVERIFY2(target.open(OutputTarget::Access(access)), qPrintable(target.errorString()));
    QVERIFY(writeThrough(target, OutputTarget::Access(access), pdfBytes));
    // Until the commit the host's file is the old one.
    QCOMPARE(readFile(path), existing ? QByteArray("old contents") : QByteArray());
    QVERIFY2(target.commit(), qPrintable(target.errorString()));
    QCOMPARE(readFile(path), pdfBytes);
    // Exactly one name is left: the staged file was renamed onto out.pdf and nothing else remains.
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.pdf"});
    // The old file's permissions, or those of an ordinary new file: never the staged file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // For a new file with a umask of 022 this expects 0666 & ~022 = 0644; an old file keeps its
    // 0640.
    QCOMPARE(modeOf(path) & 0777, existing ? mode_t(0640) : mode_t(0666 & ~mask));
}

void tst_OutputTarget::discardKeepsTheOldFile_data()
{
    QTest::addColumn<int>("access");
    QTest::newRow("stream") << int(OutputTarget::Stream);
    QTest::newRow("by name") << int(OutputTarget::ByName);
}

void tst_OutputTarget::discardKeepsTheOldFile()
{
    QFETCH(int, access);
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.png"));
    QVERIFY(writeFile(path, "old contents"));
    {
        // The scope ends without a commit, so destroying the target must drop the staged file and
        // leave the old one.
        OutputTarget target(path);
        QVERIFY(target.open(OutputTarget::Access(access)));
        QVERIFY(writeThrough(target, OutputTarget::Access(access), "half a"));
        // While the target is open there are two names: the old file and the staged file beside
        // it.
        QCOMPARE(namesIn(bytes(local.path())).size(), 2);
    }
    QCOMPARE(readFile(path), QByteArray("old contents"));
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.png"});
}

void tst_OutputTarget::stagedFilesArePrivate_data()
{
    QTest::addColumn<QString>("kind");
    // Each kind selects one branch of makeOutput, which the traced child runs.
    QTest::newRow("staged beside the target") << "beside";
    QTest::newRow("temporary file for standard output") << "temporary";
    QTest::newRow("temporary page file") << "page";
}

// The mode is read from the system call that makes the file: a file made with the umask's mode and
// restricted afterwards would show its contents to others in between.
void tst_OutputTarget::stagedFilesArePrivate()
{
    QFETCH(QString, kind);
    // Without strace nothing can be observed, so the test is skipped rather than failed.
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir local;
    const QString log = local.filePath("calls.log");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList environment = QProcess::systemEnvironment();
    // The child's temporary files go into local, where the log filter below looks for them.
    environment << QStringLiteral("TMPDIR=") + local.path();
    // The leak checker of a sanitizer build cannot run under a tracer; the traced child only makes
    // files, so its leaks are not this test's business.
    // (The last setting of an option counts.)
    const QString sanitizerOptions = QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS")
        + QStringLiteral(":detect_leaks=0");
    // Removes every inherited ASAN_OPTIONS entry so that only the rebuilt one below is passed on.
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const QString& entry) { return entry.startsWith(QLatin1String("ASAN_OPTIONS=")); }),
                      environment.end());
    environment << sanitizerOptions;
    child.setEnvironment(environment);
    // -f follows the child's threads and children, -qq silences strace's own messages, and only
    // open, openat and creat are logged to the file. The traced program is this same binary in
    // --make-output mode (see main).
    child.start(QStringLiteral("strace"), {"-f", "-qq", "-e", "trace=open,openat,creat", "-o", log,
                                           QCoreApplication::applicationFilePath(), "--make-output", kind,
                                           local.filePath("out.pdf")});
    QVERIFY(child.waitForFinished(60000));
    // A nonzero exit with no log means strace itself could not run here, for example when tracing
    // is not permitted. A nonzero exit that did leave a log is a real failure and is checked next.
    if (child.exitCode() != 0 && !QFile::exists(log))
        QSKIP("strace cannot trace here");
    QCOMPARE(child.exitCode(), 0);
    const QByteArray calls = readFile(bytes(log));
    // The first call that may create a name is the one that made the file; later ones open it.
    QSet<QByteArray> made;
    for (const QByteArray& line : calls.split('\n')) {
        // Keeps only calls that may create a file inside local, skipping the log that strace
        // writes itself.
        if (!line.contains("O_CREAT") || !line.contains(bytes(local.path())) || line.contains("calls.log"))
            continue;
        // strace prints the path as the first quoted argument; mid extracts the text between the
        // first two quotes, so a line such as openat(AT_FDCWD, "/t/out.pdf.x",
        // O_RDWR|O_CREAT|O_EXCL, 0600) = 3 gives /t/out.pdf.x.
        const int quote = line.indexOf('"');
        const QByteArray name = line.mid(quote + 1, line.indexOf('"', quote + 1) - quote - 1);
        if (made.contains(name))
            continue;
        made.insert(name);
        // O_EXCL shows the call made a new file rather than reusing one, and ", 0600)" is the mode
        // argument, the last one strace prints before the closing parenthesis.
        QVERIFY2(line.contains("O_EXCL") && line.trimmed().contains(", 0600)"), line.constData());
    }
    // An empty set means the filter matched no call and the test proved nothing; the whole log is
    // printed to show why.
    QVERIFY2(!made.isEmpty(), calls.constData());
}

void tst_OutputTarget::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("limit");
    // Each failure kind is run with both access modes.
    QTest::newRow("stream, file size limit") << int(OutputTarget::Stream) << "file size limit";
    QTest::newRow("by name, file size limit") << int(OutputTarget::ByName) << "file size limit";
    QTest::newRow("stream, full file system") << int(OutputTarget::Stream) << "full file system";
    QTest::newRow("by name, full file system") << int(OutputTarget::ByName) << "full file system";
}

// A real failing write: EFBIG past a file size limit (in a child process, where the limit cannot hurt
// the test) or ENOSPC on a small file system of our own, when we may mount one.
void tst_OutputTarget::failedWriteKeepsTheOldFile()
{
    QFETCH(int, access);
    QFETCH(QString, limit);
    QTemporaryDir local;
    QByteArray where = bytes(local.path());
    const bool mounted = limit == QLatin1String("full file system");
    if (mounted) {
        where += "/small";
        QVERIFY(::mkdir(where.constData(), 0700) == 0);
        // A 64 KiB tmpfs cannot hold the 512 KiB document, so writing it fails with ENOSPC.
        // Mounting needs privilege, so the test is skipped when the mount is refused.
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small file system here");
    }
    const QByteArray path = where + "/out.pdf";
    QVERIFY(writeFile(path, "old contents"));
    // About 512 KiB, past both the 16 KiB size limit and the 64 KiB file system, while the 12-byte
    // old contents fit in either.
    const QByteArray big = QByteArray("%PDF-1.4\n") + QByteArray(512 * 1024, 'x') + "\n%%EOF\n";

    // The child reports its outcome only through its exit code, because QVERIFY in a forked
    // process would not reach the parent's results.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        if (!mounted) {
            // The default action of SIGXFSZ ends the process; with the signal ignored, a write
            // past the limit fails with EFBIG instead.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits of 16 KiB each, set only in the child.
            const rlimit small {16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        OutputTarget target(path);
        // In ByName mode the target never sees the writer's failing QFile, so only checkPdf on the
        // cut-short staged file can refuse it; the test therefore expects CheckError here and
        // WriteError for Stream.
        if (access == OutputTarget::ByName)
            target.addStep(&OutputTarget::checkPdf);
        // Exit codes: 10 means open failed, 11 means the commit wrongly succeeded, 12 means the
        // error kind was wrong, and 0 means the expected failure.
        int status = 10;
        if (target.open(OutputTarget::Access(access))) {
            writeThrough(target, OutputTarget::Access(access), big);
            if (target.commit())
                status = 11;
            else if (target.error() != (access == OutputTarget::Stream ? OutputTarget::WriteError : OutputTarget::CheckError))
                status = 12;
            else
                status = 0;
        }
        ::_exit(status);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Both are read before unmounting, because after umount the directory shows its own empty
    // contents instead of the tmpfs.
    const QByteArray left = readFile(path);
    const QList<QByteArray> names = namesIn(where);
    if (mounted)
        ::umount(where.constData());
    // WIFEXITED is false if the child was ended by a signal, for example an unignored SIGXFSZ.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(left, QByteArray("old contents"));
    // No staged file may survive the failure.
    QCOMPARE(names, QList<QByteArray> {"out.pdf"});
}

void tst_OutputTarget::checkRefusesAnIncompleteDocument_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("whole") << pdfBytes << true;
    // checkPdf accepts the end-of-file marker as the very last bytes even with no line end after
    // it.
    QTest::newRow("marker without line end") << QByteArray("%PDF-1.7 body %%EOF") << true;
    QTest::newRow("cut short") << pdfBytes.left(pdfBytes.size() / 2) << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Has the marker but no PDF header, so it is refused.
    QTest::newRow("not a PDF") << QByteArray("<html>%%EOF") << false;
}

void tst_OutputTarget::checkRefusesAnIncompleteDocument()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, accepted);
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.pdf"));
    QVERIFY(writeFile(path, "old contents"));
    OutputTarget target(path);
    target.addStep(&OutputTarget::checkPdf);
    // The check runs on the staged file at commit, before anything replaces the old file.
    QVERIFY(target.open(OutputTarget::ByName));
    QVERIFY(writeThrough(target, OutputTarget::ByName, contents));
    QCOMPARE(target.commit(), accepted);
    // On refusal the old contents stay, and on acceptance the host receives exactly the bytes
    // written.
    QCOMPARE(readFile(path), accepted ? contents : QByteArray("old contents"));
    if (!accepted) {
        QCOMPARE(target.error(), OutputTarget::CheckError);
        QVERIFY2(target.errorString().contains("incomplete"), qPrintable(target.errorString()));
    }
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.pdf"});
}

// A later pass (a PDF post-processor) rewrites the staged file before it is put in place; what it
// leaves is what the host gets, and its refusal keeps the old file.
void tst_OutputTarget::stepsRunOnTheStagedFile()
{
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.pdf"));
    QVERIFY(writeFile(path, "old contents"));
    {
        OutputTarget target(path);
        // A step receives the staged file's name and a pointer for a reason, and returns whether
        // it succeeded.
        target.addStep([](const QByteArray& staged, QString*) {
            // Replaced under the same name, as a tool writing a new file and renaming it does.
            const QByteArray other = staged + ".new";
            // The rename puts a new inode under the staged name, so the commit must take the file
            // by name rather than through a descriptor it already holds, or "rewritten" would be
            // lost.
            return writeFile(other, "rewritten") && ::rename(other.constData(), staged.constData()) == 0;
        });
        QVERIFY(target.open(OutputTarget::ByName));
        QVERIFY(writeThrough(target, OutputTarget::ByName, "first"));
        QVERIFY2(target.commit(), qPrintable(target.errorString()));
        QCOMPARE(readFile(path), QByteArray("rewritten"));
    }
    {
        OutputTarget target(path);
        // A failing step fills in its reason; the test expects the commit to fail and errorString
        // to include that reason.
        target.addStep([](const QByteArray&, QString* why) {
            *why = QStringLiteral("the pass failed");
            return false;
        });
        // Steps also run on a Stream output.
        QVERIFY(target.open(OutputTarget::Stream));
        QVERIFY(writeThrough(target, OutputTarget::Stream, "second"));
        QVERIFY(!target.commit());
        QVERIFY(target.errorString().contains("the pass failed"));
    }
    // The refused second output left in place the file the first target committed.
    QCOMPARE(readFile(path), QByteArray("rewritten"));
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.pdf"});
}

void tst_OutputTarget::fifoIsWrittenInPlace_data()
{
    QTest::addColumn<int>("access");
    QTest::newRow("stream") << int(OutputTarget::Stream);
    QTest::newRow("by name") << int(OutputTarget::ByName);
}

void tst_OutputTarget::fifoIsWrittenInPlace()
{
    QFETCH(int, access);
    QTemporaryDir local;
    const QByteArray fifo = bytes(local.filePath("out.pdf"));
    // The FIFO sits at the target name, so the target must recognise it and write into it.
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    struct stat before;
    // The inode is recorded so the test can prove the FIFO was not replaced by a regular file.
    QVERIFY(::stat(fifo.constData(), &before) == 0);

    QByteArray received;
    // readFile blocks in open until the target opens the FIFO for writing, and returns only when
    // the target closes it.
    std::thread reader([&] { received = readFile(fifo); });
    OutputTarget target(fifo);
    // The check step is added on purpose; the test still expects an in-place FIFO output to
    // commit.
    target.addStep(&OutputTarget::checkPdf);
    bool opened = target.open(OutputTarget::Access(access));
    const bool written = opened && writeThrough(target, OutputTarget::Access(access), pdfBytes);
    const bool committed = written && target.commit();
    if (!opened || !committed) {
        // The reader still waits for a writer: give it one that ends at once.
        const int unblock = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0)
            ::close(unblock);
    }
    // The join comes before any QVERIFY, so a failing check never leaves a thread still running.
    reader.join();
    QVERIFY2(committed, qPrintable(target.errorString()));
    QVERIFY(target.isInPlace());
    QCOMPARE(received, pdfBytes);
    struct stat after;
    QVERIFY(::lstat(fifo.constData(), &after) == 0);
    QVERIFY2(S_ISFIFO(after.st_mode), "the FIFO is still a FIFO");
    // Same inode: the target wrote into the existing FIFO and neither renamed nor recreated it.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.pdf"});
}

// A reader that goes away early fails the output; the pipe's signal does not end the process.
void tst_OutputTarget::readerLeavingFailsTheWrite()
{
    QTemporaryDir local;
    const QByteArray fifo = bytes(local.filePath("out.svg"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // The reader takes at most 10 bytes and closes, leaving the writer with no reader.
    std::thread reader([&] {
        const int fd = ::open(fifo.constData(), O_RDONLY);
        char first[10];
        if (fd >= 0 && ::read(fd, first, sizeof first) >= 0)
            ::close(fd);
    });
    OutputTarget target(fifo);
    // Opens with open()'s default access and writes through device() directly.
    QVERIFY(target.open());
    // 4 MiB is far more than the reader takes; once it has closed, writes to the pipe raise
    // SIGPIPE and fail with EPIPE, and the checks below run only if the process survives that.
    target.device()->write(QByteArray(4 * 1024 * 1024, 'x'));
    const bool committed = target.commit();
    // The reader ends on its own after its first read, so this join does not wait on the target.
    reader.join();
    QVERIFY(!committed);
    QCOMPARE(target.error(), OutputTarget::WriteError);
    // The message must name the pipe, for example "Broken pipe", so the user can tell why the
    // output failed.
    QVERIFY2(target.errorString().contains("pipe", Qt::CaseInsensitive), qPrintable(target.errorString()));
    QVERIFY(S_ISFIFO(modeOf(fifo)));
}

void tst_OutputTarget::characterDeviceIsWrittenInPlace()
{
    QTemporaryDir local;
    const QByteArray device = bytes(local.filePath("null"));
    // The null device under a name of our own, so that nothing of the machine's is at stake.
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("cannot make a device node here (not root)");
    struct stat before;
    QVERIFY(::stat(device.constData(), &before) == 0);
    // Both access modes run on the same node, each with a new target.
    for (const OutputTarget::Access access : {OutputTarget::Stream, OutputTarget::ByName}) {
        OutputTarget target(device);
        QVERIFY2(target.open(access), qPrintable(target.errorString()));
        QVERIFY(writeThrough(target, access, pdfBytes));
        QVERIFY2(target.commit(), qPrintable(target.errorString()));
        QVERIFY(target.isInPlace());
        struct stat after;
        QVERIFY(::lstat(device.constData(), &after) == 0);
        QVERIFY2(S_ISCHR(after.st_mode), "the device is still a device");
        // Same device number and inode: the node was written in place and never replaced by a
        // regular file.
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"null"});
}

void tst_OutputTarget::socketIsWrittenInPlace()
{
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.sock"));
    // A listening Unix stream socket at the target name, standing in for a program that receives
    // the output.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size and needs room for the terminating zero, which the
    // zero-initialised address supplies.
    if (size_t(path.size()) >= sizeof address.sun_path)
        QSKIP("the temporary folder's path is too long for a socket");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    QByteArray received;
    std::thread reader([&] {
        // Accepts a single connection and reads until the target closes its end.
        const int connection = ::accept(listener, nullptr, nullptr);
        char chunk[4096];
        ssize_t got;
        while (connection >= 0 && (got = ::read(connection, chunk, sizeof chunk)) > 0)
            received.append(chunk, int(got));
        if (connection >= 0)
            ::close(connection);
    });
    OutputTarget target(path);
    const bool committed = target.open() && writeThrough(target, OutputTarget::Stream, pdfBytes) && target.commit();
    if (!committed)
        ::shutdown(listener, SHUT_RDWR);
    reader.join();
    ::close(listener);
    QVERIFY2(committed, qPrintable(target.errorString()));
    QCOMPARE(received, pdfBytes);
    // The socket file is still a socket, so the target connected to it rather than replacing it.
    QVERIFY(S_ISSOCK(modeOf(path)));
}

void tst_OutputTarget::linksOfCompanionFiles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("followed");
    // CompanionFile targets refuse links that leave their folder, while Document targets follow
    // any link.
    const int companion = OutputTarget::CompanionFile;
    const int document = OutputTarget::Document;
    QTest::newRow("companion, same folder") << companion << "real.txt" << true;
    // The path leaves the folder and comes back into it, so the link still resolves inside here
    // and is followed.
    QTest::newRow("companion, same folder by way of its parent") << companion << "../here/real.txt" << true;
    QTest::newRow("companion, another folder") << companion << "../elsewhere/secret.txt" << false;
    QTest::newRow("companion, absolute into another folder") << companion << "@/elsewhere/secret.txt" << false;
    // The link's target does not exist yet and is still refused, so a write cannot create a new
    // file in another folder.
    QTest::newRow("companion, dangling into another folder") << companion << "../elsewhere/new.txt" << false;
    QTest::newRow("document, another folder") << document << "../elsewhere/secret.txt" << true;
}

void tst_OutputTarget::linksOfCompanionFiles()
{
    QFETCH(int, role);
    QFETCH(QString, link);
    QFETCH(bool, followed);
    QTemporaryDir local;
    const QByteArray here = bytes(local.path()) + "/here";
    const QByteArray elsewhere = bytes(local.path()) + "/elsewhere";
    QVERIFY(::mkdir(here.constData(), 0700) == 0 && ::mkdir(elsewhere.constData(), 0700) == 0);
    QVERIFY(writeFile(here + "/real.txt", "real"));
    QVERIFY(writeFile(elsewhere + "/secret.txt", "secret"));
    // Link text is kept as bytes; a relative link resolves from the folder that holds the link,
    // which is here.
    QByteArray linkText = bytes(link);
    if (linkText.startsWith('@'))
        linkText = bytes(local.path()) + linkText.mid(1);
    const QByteArray path = here + "/side.txt";
    // side.txt is the link itself and is the name given to the target.
    QVERIFY(::symlink(linkText.constData(), path.constData()) == 0);

    OutputTarget target(path, OutputTarget::Role(role));
    const bool written = target.open() && writeThrough(target, OutputTarget::Stream, "new") && target.commit();
    QCOMPARE(written, followed);
    // The link itself stays a link either way.
    QVERIFY(S_ISLNK(modeOf(path)));
    // A relative link is joined to here to find the file it names, for example
    // "../elsewhere/secret.txt" gives here/../elsewhere/secret.txt.
    const QByteArray pointed = linkText.startsWith('/') ? linkText : here + '/' + linkText;
    if (followed) {
        QCOMPARE(readFile(pointed), QByteArray("new"));
    } else {
        QCOMPARE(target.error(), OutputTarget::LinkError);
        QVERIFY2(target.errorString().contains("symbolic link"), qPrintable(target.errorString()));
        // After a refused link, secret.txt is unchanged and no file was made beside it, which
        // covers the dangling row.
        QCOMPARE(readFile(elsewhere + "/secret.txt"), QByteArray("secret"));
        QCOMPARE(namesIn(elsewhere), QList<QByteArray> {"secret.txt"});
    }
    // real.txt receives "new" only in the two rows whose link resolves to it; in every other row
    // it keeps "real".
    QCOMPARE(readFile(here + "/real.txt"), QByteArray(link == QLatin1String("real.txt") || link.startsWith("../here") ? "new" : "real"));
    // No staged file is left in here, whether the write was followed or refused.
    QCOMPARE(namesIn(here), (QList<QByteArray> {"real.txt", "side.txt"}));
}

void tst_OutputTarget::nonUtf8NameIsKept_data()
{
    QTest::addColumn<int>("access");
    QTest::newRow("stream") << int(OutputTarget::Stream);
    QTest::newRow("by name") << int(OutputTarget::ByName);
}

void tst_OutputTarget::nonUtf8NameIsKept()
{
    QFETCH(int, access);
    QTemporaryDir local;
    // Contains bytes that are not valid UTF-8 on their own, so the name survives only if it is
    // carried as bytes throughout.
    const QByteArray name("r\xe9sum\xe9-\xff.pdf");
    // Through the settings' text form and back, as an entry or the command passes it on.
    const QString carried = LocalPath::decode(bytes(local.path()) + '/' + name);
    QVERIFY(!carried.contains(QChar(0xfffd)));
    OutputTarget target(LocalPath::encode(carried));
    QVERIFY2(target.open(OutputTarget::Access(access)), qPrintable(target.errorString()));
    QVERIFY(writeThrough(target, OutputTarget::Access(access), pdfBytes));
    QVERIFY2(target.commit(), qPrintable(target.errorString()));
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {name});
    const QByteArray written = readFile(bytes(local.path()) + '/' + name);
    // Qt's folder removal cannot name such a file.
    ::unlink((bytes(local.path()) + '/' + name).constData());
    QCOMPARE(written, pdfBytes);
}

void tst_OutputTarget::memoryTarget_data()
{
    QTest::addColumn<int>("access");
    QTest::newRow("stream") << int(OutputTarget::Stream);
    QTest::newRow("by name") << int(OutputTarget::ByName);
}

void tst_OutputTarget::memoryTarget()
{
    QFETCH(int, access);
    // Any temporary file a memory target makes would appear in folder, which the listings compare.
    qputenv("TMPDIR", bytes(dir.path()));
    const QList<QByteArray> before = namesIn(folder);
    // Braces avoid the declaration reading as a function; an empty name makes a memory target.
    OutputTarget target {QByteArray()};
    QVERIFY(target.isMemory());
    QVERIFY(target.open(OutputTarget::Access(access)));
    QVERIFY(writeThrough(target, OutputTarget::Access(access), pdfBytes));
    QVERIFY(target.commit());
    // data() holds the whole output once committed.
    QCOMPARE(target.data(), pdfBytes);
    QCOMPARE(namesIn(folder), before);
}

// An output held in memory that does not fit fails with a message, and the process goes on (in a
// child whose address space is limited, so that the test's own process keeps its memory).
void tst_OutputTarget::memoryRunningOutFailsTheOutput()
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves its shadow memory up front and ends the process when an
    // allocation fails: a limited address space cannot be tested under it.
    QSKIP("not under the address sanitizer");
#endif
    qputenv("TMPDIR", bytes(dir.path()));
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The first field of /proc/self/statm is the process's total virtual size in pages.
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            ::_exit(10);
        std::fclose(statm);
        // The limit is the current size plus 96 MiB, for example 300 MiB in use gives a 396 MiB
        // limit, so 256 MiB cannot be loaded into memory.
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + 96 * 1024 * 1024;
        const rlimit limit {room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        OutputTarget target {QByteArray()};
        // ByName access on a memory target gives a staged file in TMPDIR, which the commit then
        // loads.
        if (!target.open(OutputTarget::ByName))
            ::_exit(11);
        QFile file(target.stagedFileName());
        const QByteArray chunk(1024 * 1024, 'm');
        if (!file.open(QIODevice::WriteOnly))
            ::_exit(12);
        // Writes 256 chunks of 1 MiB to disk, which does not count against the address-space
        // limit.
        for (int i = 0; i < 256; ++i)
            file.write(chunk);
        file.close();
        const bool committed = target.commit();
        ::_exit(committed ? 13 : target.error() == OutputTarget::MemoryError && target.errorString().contains("memory") ? 0 : 14);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // An abort or an uncaught allocation failure ends the child by a signal, and that counts as
    // failure.
    QVERIFY2(WIFEXITED(status), "the child was not ended by a signal or an abort");
    QCOMPARE(WEXITSTATUS(status), 0);
    // The temporary document went with the failure.
    for (const QByteArray& name : namesIn(folder))
        QVERIFY2(!name.startsWith("wktemp-"), name.constData());
}

void tst_OutputTarget::unusableTargets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    // Each row is a target that open must refuse, leaving no file behind.
    QTest::newRow("missing folder") << "missing/out.pdf" << int(OutputTarget::Document);
    QTest::newRow("a folder") << "folder" << int(OutputTarget::Document);
    QTest::newRow("read-only file") << "readonly.pdf" << int(OutputTarget::Document);
    QTest::newRow("companion without a name") << "" << int(OutputTarget::CompanionFile);
}

void tst_OutputTarget::unusableTargets()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QTemporaryDir local;
    QVERIFY(QDir(local.path()).mkdir("folder"));
    const QByteArray readOnly = bytes(local.filePath("readonly.pdf"));
    QVERIFY(writeFile(readOnly, "kept"));
    QVERIFY(::chmod(readOnly.constData(), 0444) == 0);
    // Root ignores permission bits, so the read-only row would open and the test would show
    // nothing.
    if (::geteuid() == 0 && name == QLatin1String("readonly.pdf"))
        QSKIP("root may write any file");
    const QList<QByteArray> before = namesIn(bytes(local.path()));
    // An empty name with the Document role means memory, but with the CompanionFile role it must
    // fail.
    OutputTarget target(name.isEmpty() ? QByteArray() : bytes(local.filePath(name)), OutputTarget::Role(role));
    QVERIFY(!target.open());
    QCOMPARE(target.error(), OutputTarget::OpenError);
    QVERIFY(!target.errorString().isEmpty());
    // A commit after a failed open must fail too, not put anything in place.
    QVERIFY(!target.commit());
    // Nothing was created, and the read-only file keeps its contents.
    QCOMPARE(namesIn(bytes(local.path())), before);
    QCOMPARE(readFile(readOnly), QByteArray("kept"));
}

void tst_OutputTarget::adoptTakesAFinishedFile_data()
{
    QTest::addColumn<bool>("memory");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("otherFileSystem");
    // The rows cover moving the file, replacing an old file, copying across file systems and
    // adopting into memory.
    QTest::newRow("new file, moved") << false << false << false;
    QTest::newRow("over an old file, moved") << false << true << false;
    QTest::newRow("over an old file, copied from another file system") << false << true << true;
    QTest::newRow("memory") << true << false << false;
}

// A file finished before anybody knew it was wanted reaches its target with the same checks, sync and
// permissions as one written through the target.
void tst_OutputTarget::adoptTakesAFinishedFile()
{
    QFETCH(bool, memory);
    QFETCH(bool, existing);
    QFETCH(bool, otherFileSystem);
    // The memory row's temporary files go into dir rather than the system's temporary folder.
    qputenv("TMPDIR", bytes(dir.path()));
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.pdf"));
    if (existing) {
        QVERIFY(writeFile(path, "old contents"));
        QVERIFY(::chmod(path.constData(), 0640) == 0);
    }
    const QByteArray work = bytes(local.filePath("work"));
    QVERIFY(::mkdir(work.constData(), 0700) == 0);
    // A separate tmpfs makes a rename from work to out.pdf fail across file systems, so the target
    // must copy the file instead.
    if (otherFileSystem && ::mount("tmpfs", work.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a file system here");
    const QByteArray written = work + "/finished.pdf";
    QVERIFY(writeFile(written, pdfBytes));
    // The finished file's 0600 mode must not carry over; the check at the end expects the old mode
    // or the ordinary new-file mode.
    QVERIFY(::chmod(written.constData(), 0600) == 0);

    OutputTarget target(memory ? QByteArray() : path);
    target.addStep(&OutputTarget::checkPdf);
    QVERIFY2(target.open(OutputTarget::ByName), qPrintable(target.errorString()));
    const bool adopted = target.adopt(written);
    // The message is saved right after adopt, since a later commit may replace it.
    const QString why = target.errorString();
    const bool committed = adopted && target.commit();
    // Checked before unmounting, because unmounting hides the tmpfs's files.
    const bool writtenLeft = QFile::exists(QFile::decodeName(written));
    if (otherFileSystem)
        ::umount(work.constData());
    QVERIFY2(adopted, qPrintable(why));
    QVERIFY2(committed, qPrintable(target.errorString()));

    if (memory) {
        QCOMPARE(target.data(), pdfBytes);
        return;
    }
    QCOMPARE(readFile(path), pdfBytes);
    // Only out.pdf and the work folder remain, so no staged copy was left beside the target.
    QCOMPARE(namesIn(bytes(local.path())), (QList<QByteArray> {"out.pdf", "work"}));
    // Moved when it could be; a copy leaves the writer's file to the writer.
    QCOMPARE(writtenLeft, otherFileSystem);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Same permission rule as for an output written through the target, for example 0644 for a new
    // file under a umask of 022.
    QCOMPARE(modeOf(path) & 0777, existing ? mode_t(0640) : mode_t(0666 & ~mask));
}

void tst_OutputTarget::adoptOfAMissingFileKeepsTheOldFile()
{
    QTemporaryDir local;
    const QByteArray path = bytes(local.filePath("out.pdf"));
    QVERIFY(writeFile(path, "old contents"));
    {
        OutputTarget target(path);
        QVERIFY(target.open(OutputTarget::ByName));
        // Adopting a missing file fails with WriteError, and the message names the target, not the
        // missing source.
        QVERIFY(!target.adopt(bytes(local.filePath("never-written.pdf"))));
        QCOMPARE(target.error(), OutputTarget::WriteError);
        QVERIFY(target.errorString().contains(QStringLiteral("out.pdf")));
    }
    // The failed adoption left the old file and created nothing else.
    QCOMPARE(readFile(path), QByteArray("old contents"));
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"out.pdf"});
}

// The child traced by stagedFilesArePrivate: makes one output of the given kind and ends.
static int makeOutput(const QString& kind, const QString& path)
{
    if (kind == QLatin1String("beside")) {
        OutputTarget target(bytes(path));
        // The "beside" kind stages the file next to path and commits one byte.
        return target.open() && target.device()->write("x") == 1 && target.commit() ? 0 : 1;
    }
    if (kind == QLatin1String("page")) {
        // The "page" kind makes a temporary page file through TempFile; the result of
        // makePrivateFile decides the exit code.
        TempFile page;
        page.create(QStringLiteral(".html"));
        return page.makePrivateFile() ? 0 : 1;
    }
    // A document for standard output waits in the temporary folder; the copy goes to a pipe.
    if (::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO) < 0)
        return 1;
    // "-" names standard output; ByName access then stages the document in TMPDIR, which the
    // parent set to local.
    OutputTarget target(QByteArrayLiteral("-"));
    if (!target.open(OutputTarget::ByName))
        return 1;
    QFile file(target.stagedFileName());
    // The comma operator closes the file before the commit, so every byte is on disk and the
    // writer's descriptor is released before the target takes the file.
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush() && (file.close(), target.commit()) ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Checked before QCoreApplication and QTest start, so the traced child makes its one output
    // and runs no tests.
    if (argc == 4 && qstrcmp(argv[1], "--make-output") == 0)
        return makeOutput(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication application(argc, argv);
    tst_OutputTarget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputtarget.moc"
