// Outputs under faults, through the command and the C entries: a write that fails (a file size limit,
// a full file system) fails the conversion and keeps the old file; a FIFO or a device at the output
// path is written in place, never replaced, with no side file beside it; a side or cookie file that is
// a link out of its folder is refused; a file name that is not UTF-8 is written under its own bytes.

#include "platenprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && name != ".runtime")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readAll(const QByteArray& path)
{
    QByteArray all;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return all;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        all.append(chunk, int(got));
    ::close(fd);
    return all;
}

// A page long enough that each kind of output is well past a few kilobytes.
QByteArray longPage()
{
    QByteArray html = "<html><body><h1>Faults</h1>";
    for (int i = 0; i < 400; ++i)
        html += "<p style='color:#" + QByteArray::number(0x100000 + i * 2731, 16) + "'>Paragraph " + QByteArray::number(i)
            + " of a page that fills several printed pages.</p>";
    return html + "</body></html>";
}

// The first bytes each kind of output starts with.
QByteArray magic(const QString& kind)
{
    if (kind == QLatin1String("pdf"))
        return "%PDF-";
    if (kind == QLatin1String("png"))
        return "\x89PNG";
    if (kind == QLatin1String("svg"))
        return "<?xml";
    return "From: ";
}

QStringList commandFor(const QString& kind, const QString& input, const QString& output)
{
    const QString command = kind == QLatin1String("png") ? QStringLiteral("image") : kind;
    return {command, input, output};
}

// Runs the command with its file size limited to limitKiB kilobytes and SIGXFSZ ignored, so that a
// write past the limit fails with EFBIG as on a full disk, instead of ending the process.
TestSupport::HostRun runLimited(const QStringList& arguments, int limitKiB)
{
    QStringList shell {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(limitKiB),
                       platenProgram()};
    TestSupport::HostOptions options;
    options.timeoutMs = 120000;
    return TestSupport::runHostProcess(QStringLiteral("/bin/bash"), shell + arguments, options);
}

}

class tst_PlatenOutputFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        page = dir.filePath("page.html");
        QVERIFY(TestSupport::writeFile(page, longPage()));
    }

    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void fifoIsWrittenInPlace_data();
    void fifoIsWrittenInPlace();
    void deviceIsNeverReplaced();
    void nonUtf8OutputNameIsKept();
    void sideFileLinkOutOfItsFolderIsRefused();
    void commandSideFileLinkOutOfItsFolderIsRefused();
    void cookieFileLinkOutOfItsFolderIsRefused();

private:
    QTemporaryDir dir;
    QString page;
};

void tst_PlatenOutputFaults::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("smallFileSystem");
    for (const char* kind : {"pdf", "svg", "png", "mhtml"}) {
        QTest::addRow("%s, file size limit", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, full file system", kind) << QString::fromLatin1(kind) << true;
    }
}

void tst_PlatenOutputFaults::failedWriteKeepsTheOldFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, smallFileSystem);
    QTemporaryDir local;
    QString folder = local.path();
    if (smallFileSystem) {
        folder += QStringLiteral("/small");
        QVERIFY(QDir().mkdir(folder));
        if (::mount("tmpfs", bytes(folder).constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("cannot mount a small file system here");
    }
    const QString output = folder + QStringLiteral("/out.") + kind;
    QVERIFY(TestSupport::writeFile(output, "old contents"));

    const TestSupport::HostRun result = smallFileSystem ? runPlaten(commandFor(kind, page, output))
                                                : runLimited(commandFor(kind, page, output), 8);
    const QByteArray left = TestSupport::readFile(output);
    const QList<QByteArray> names = namesIn(bytes(folder));
    if (smallFileSystem)
        ::umount(bytes(folder).constData());

    QVERIFY(result.ended);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.exitCode != 0, result.err.constData());
    QVERIFY2(!result.err.isEmpty(), "the failure is said");
    QCOMPARE(left, QByteArray("old contents"));
    QCOMPARE(names, QList<QByteArray> {bytes("out." + kind)});
}

void tst_PlatenOutputFaults::fifoIsWrittenInPlace_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"pdf", "svg", "png", "mhtml"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void tst_PlatenOutputFaults::fifoIsWrittenInPlace()
{
    QFETCH(QString, kind);
    QTemporaryDir local;
    const QByteArray fifo = bytes(local.filePath("out." + kind));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    struct stat before;
    QVERIFY(::stat(fifo.constData(), &before) == 0);

    QByteArray received;
    std::thread reader([&] { received = readAll(fifo); });
    const TestSupport::HostRun result = runPlaten(commandFor(kind, page, QFile::decodeName(fifo)));
    // A command that never opened the FIFO leaves the reader waiting for a writer: give it one.
    const int unblock = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        ::close(unblock);
    reader.join();

    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY2(received.startsWith(magic(kind)), received.left(40).constData());
    QVERIFY(received.size() > 8192);
    struct stat after;
    QVERIFY(::lstat(fifo.constData(), &after) == 0);
    QVERIFY2(S_ISFIFO(after.st_mode), "the FIFO is still a FIFO");
    QCOMPARE(after.st_ino, before.st_ino);
    // Nothing beside it: no side file, no staged file.
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {bytes("out." + kind)});
}

// The null device under a name of our own, made with mknod: a device at the output path is written,
// not replaced by a regular file, and gets no side file beside it.
void tst_PlatenOutputFaults::deviceIsNeverReplaced()
{
    QTemporaryDir local;
    const QByteArray device = bytes(local.filePath("null"));
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("cannot make a device node here (not root)");
    struct stat before;
    QVERIFY(::stat(device.constData(), &before) == 0);
    const TestSupport::HostRun result = runPlaten({"pdf", page, QFile::decodeName(device)});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    struct stat after;
    QVERIFY(::lstat(device.constData(), &after) == 0);
    QVERIFY2(S_ISCHR(after.st_mode), "the device is still a device");
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(namesIn(bytes(local.path())), QList<QByteArray> {"null"});
}

void tst_PlatenOutputFaults::nonUtf8OutputNameIsKept()
{
    QTemporaryDir local;
    // The name reaches the command as raw bytes, as a shell passes it.
    TestSupport::HostOptions options;
    const TestSupport::HostRun run = TestSupport::runHostProcess(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" pdf \"$1\" \"$2/$(printf 'r\\351sum\\351-\\377.pdf')\""),
         platenProgram(), page, local.path()},
        options);
    QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
    const QByteArray name("r\xe9sum\xe9-\xff");
    const QList<QByteArray> names = namesIn(bytes(local.path()));
    const QByteArray document = readAll(bytes(local.path()) + '/' + name + ".pdf");
    // Qt's folder removal cannot name such files.
    ::unlink((bytes(local.path()) + '/' + name + ".pdf").constData());
    ::unlink((bytes(local.path()) + '/' + name + ".txt").constData());
    QVERIFY2(names.contains(name + ".pdf"), names.isEmpty() ? "nothing" : names.last().toHex().constData());
    QVERIFY(document.startsWith("%PDF-"));
    for (const QByteArray& written : names)
        QVERIFY2(!written.contains("\xef\xbf\xbd"), "no name with U+FFFD");
}

// A host's folder may be shared: a link planted at the side file's name must not make the
// conversion write a file elsewhere.
void tst_PlatenOutputFaults::sideFileLinkOutOfItsFolderIsRefused()
{
    QTemporaryDir local;
    const QString here = local.filePath("here");
    const QString elsewhere = local.filePath("elsewhere");
    QVERIFY(QDir().mkdir(here) && QDir().mkdir(elsewhere));
    QVERIFY(TestSupport::writeFile(elsewhere + "/secret.txt", "secret"));
    QVERIFY(QFile::link("../elsewhere/secret.txt", here + "/out.txt"));

    const TestSupport::HostRun run = TestSupport::runEntryHost(
        {"pdf", QUrl::fromLocalFile(page).toString(), "8.5", "11", here + "/out.pdf", "--links", "1"}, local.path());
    QVERIFY2(run.returnedNormally(), run.err.constData());
    QVERIFY(TestSupport::readFile(here + "/out.pdf").startsWith("%PDF-"));
    QCOMPARE(TestSupport::readFile(elsewhere + "/secret.txt"), QByteArray("secret"));
    QVERIFY(QFileInfo(here + "/out.txt").isSymLink());
    QCOMPARE(namesIn(bytes(elsewhere)), QList<QByteArray> {"secret.txt"});
}

// The command hands its side file on only after the conversion: the same link is refused there, and the
// run, which could not deliver what was asked, writes nothing.
void tst_PlatenOutputFaults::commandSideFileLinkOutOfItsFolderIsRefused()
{
    QTemporaryDir local;
    const QString here = local.filePath("here");
    const QString elsewhere = local.filePath("elsewhere");
    QVERIFY(QDir().mkdir(here) && QDir().mkdir(elsewhere));
    QVERIFY(TestSupport::writeFile(elsewhere + "/secret.txt", "secret"));
    QVERIFY(QFile::link("../elsewhere/secret.txt", here + "/out.txt"));

    const TestSupport::HostRun result = runPlaten({"pdf", page, here + "/out.pdf", "--side-file"});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode != 0, result.err.constData());
    QVERIFY2(result.err.contains("symbolic link"), result.err.constData());
    QCOMPARE(TestSupport::readFile(elsewhere + "/secret.txt"), QByteArray("secret"));
    QVERIFY(QFileInfo(here + "/out.txt").isSymLink());
    QCOMPARE(namesIn(bytes(here)), QList<QByteArray> {"out.txt"});
}

void tst_PlatenOutputFaults::cookieFileLinkOutOfItsFolderIsRefused()
{
    QTemporaryDir local;
    const QString here = local.filePath("here");
    const QString elsewhere = local.filePath("elsewhere");
    QVERIFY(QDir().mkdir(here) && QDir().mkdir(elsewhere));
    QVERIFY(TestSupport::writeFile(elsewhere + "/secret.txt", "secret"));
    QVERIFY(QFile::link("../elsewhere/secret.txt", here + "/cookies.txt"));

    const TestSupport::HostRun result = runPlaten({"pdf", page, here + "/out.pdf", "--cookie-file", here + "/cookies.txt",
                                           "--cookie", "name=value"});
    QVERIFY(result.ended);
    QVERIFY(TestSupport::readFile(here + "/out.pdf").startsWith("%PDF-"));
    QCOMPARE(TestSupport::readFile(elsewhere + "/secret.txt"), QByteArray("secret"));
    QVERIFY(QFileInfo(here + "/cookies.txt").isSymLink());
    QVERIFY2(result.err.contains("symbolic link"), result.err.constData());
}

QTEST_MAIN(tst_PlatenOutputFaults)
#include "tst_platenoutputfaults.moc"
