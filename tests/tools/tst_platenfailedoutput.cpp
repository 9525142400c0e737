// A conversion that exits non-zero writes no output at all: no error page where the document
// should be, no side file, nothing on standard output, and an existing file keeps its contents. Only
// --keep-failed-output hands the failed result on.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Hidden and system entries are listed too, so a dot-named working or staged file left beside the
// output would make a comparison fail.
QStringList contents(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}

class tst_PlatenFailedOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failedRunWritesNothing_data();
    void failedRunWritesNothing();
    void failedRunKeepsOldFile_data();
    void failedRunKeepsOldFile();
    void failedRunWritesNothingToStandardOutput();
    void keepFailedOutputWritesTheErrorPage();
    void successReplacesOldFileKeepingItsMode();
    void fifoIsWrittenInPlace();

private:
    TestHttpServer server;
};

// Checks first that the built program exists, so a missing build fails once here rather than in
// every row.
void tst_PlatenFailedOutput::initTestCase()
{
    QVERIFY(QFile::exists(platenProgram()));
    QVERIFY(server.listen());
    server.route(QStringLiteral("/gone"), TestHttpResponse::html("<h1>Nothing here</h1>", 404));
    server.route(QStringLiteral("/broken"), TestHttpResponse::html("<h1>Server trouble</h1>", 500));
    server.route(QStringLiteral("/reset"), TestHttpResponse::reset());
    server.route(QStringLiteral("/fine"), TestHttpResponse::html("<h1>Fine page</h1>"));
}

// In each row, element 1 is a server path and element 2 a bare file name. The test function turns
// them into a URL and a path in a fresh folder. A 404 gives exit 2; a 500 and an impossible crop
// give exit 1.
void tst_PlatenFailedOutput::failedRunWritesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("pdf of a 404 page") << QStringList {"pdf", "/gone", "out.pdf", "--side-file"} << 2;
    QTest::newRow("pdf of a 404 page, abort policy")
        << QStringList {"pdf", "/gone", "out.pdf", "--load-error-handling", "abort"} << 2;
    QTest::newRow("pdf of a 500 page") << QStringList {"pdf", "/broken", "out.pdf"} << 1;
    QTest::newRow("svg of a 404 page") << QStringList {"svg", "/gone", "out.svg"} << 2;
    QTest::newRow("png of a 404 page") << QStringList {"image", "/gone", "out.png"} << 2;
    QTest::newRow("mhtml of a 404 page") << QStringList {"mhtml", "/gone", "out.mht"} << 2;
    // The crop starts at x = 400 in a 300-wide viewport, so it lies wholly outside the page, and
    // the run fails with exit 1 after loading.
    QTest::newRow("png cropped outside the page")
        << QStringList {"image", "/fine", "out.png", "--viewport", "300x200", "--crop", "400,0,10,10"} << 1;
}

// Every row gets an empty folder of its own, so an empty listing afterwards proves that neither
// the output, nor a side file, nor a working file was left.
void tst_PlatenFailedOutput::failedRunWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only indexes 1 and 2 are rewritten, so every row must keep the input and output at those
    // positions.
    arguments[1] = server.urlString(arguments.at(1));
    arguments[2] = folder.filePath(arguments.at(2));

    const TestSupport::HostRun result = runPlaten(arguments);
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == exitCode, result.err.constData());
    // The outcome line shows that the page was loaded and its failure judged, rather than the
    // arguments being refused before converting.
    QVERIFY2(result.err.contains("Exit with code"), result.err.constData());
    // Neither the output, nor its side file, nor a working file.
    QCOMPARE(contents(folder.path()), QStringList());
}

void tst_PlatenFailedOutput::failedRunKeepsOldFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("404") << "/gone" << QStringList();
    QTest::newRow("connection reset") << "/reset" << QStringList();
    QTest::newRow("404 with its side file asked for") << "/gone" << QStringList {"--side-file"};
}

// Both notes.pdf and notes.txt exist before the run and must come out byte for byte the same,
// including in the row that passes --side-file, with no third entry in the folder.
void tst_PlatenFailedOutput::failedRunKeepsOldFile()
{
    QFETCH(QString, path);
    QFETCH(QStringList, options);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("notes.pdf"));
    const QString side = folder.filePath(QStringLiteral("notes.txt"));
    QVERIFY(TestSupport::writeFile(output, "the previous document"));
    QVERIFY(TestSupport::writeFile(side, "the previous notes"));

    // Row options are appended after the three positional arguments.
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", server.urlString(path), output} + options);
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode != 0, result.err.constData());
    QCOMPARE(TestSupport::readFile(output), QByteArray("the previous document"));
    QCOMPARE(TestSupport::readFile(side), QByteArray("the previous notes"));
    QCOMPARE(contents(folder.path()), (QStringList {"notes.pdf", "notes.txt"}));
}

// An output of "-" sends the document to standard output. After a 404 nothing at all may reach it;
// on failure only the first 20 bytes are printed.
void tst_PlatenFailedOutput::failedRunWritesNothingToStandardOutput()
{
    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/gone")), "-"});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.out.isEmpty(), result.out.left(20).constData());
}

// With --keep-failed-output the exit code is still 2, but the PDF is written and holds the 404
// page's own text ("Nothing here"), with no other file beside it.
void tst_PlatenFailedOutput::keepFailedOutputWritesTheErrorPage()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("gone.pdf"));
    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/gone")), output,
                                           "--keep-failed-output"});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 2);
    // A null QRectF asks Poppler for the text of the whole page.
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QVERIFY(page);
    QVERIFY2(page->text(QRectF()).contains(QStringLiteral("Nothing here")), qPrintable(page->text(QRectF())));
    QCOMPARE(contents(folder.path()), QStringList {"gone.pdf"});
}

// The old file gets mode 0640. After a successful run replaces it, the mode must be the same and
// no staged file may remain.
void tst_PlatenFailedOutput::successReplacesOldFileKeepingItsMode()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("fine.pdf"));
    QVERIFY(TestSupport::writeFile(output, "old"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(output, mode));

    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/fine")), output});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY(TestSupport::readFile(output).startsWith("%PDF-"));
    // The User permission flags describe the current user rather than the file's owner bits, so
    // they are masked out and only owner, group and other are compared with the mode that was set.
    QCOMPARE(QFile::permissions(output) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mode);
    QCOMPARE(contents(folder.path()), QStringList {"fine.pdf"});
}

void tst_PlatenFailedOutput::fifoIsWrittenInPlace()
{
    // A FIFO (like a device) cannot be replaced: the finished document is copied into it, and no
    // side file appears beside it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("pipe.pdf"));
    // Opening a FIFO for writing blocks until a reader opens it, so cat is started and confirmed
    // running before the command runs.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess reader;
    // cat copies whatever comes through the FIFO into "received", which is then checked for the
    // PDF header.
    reader.setStandardOutputFile(folder.filePath(QStringLiteral("received")));
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());

    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/fine")), fifo});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // It may have ended already while the command ran.
    QVERIFY(reader.state() == QProcess::NotRunning || reader.waitForFinished(30000));
    QVERIFY(TestSupport::readFile(folder.filePath(QStringLiteral("received"))).startsWith("%PDF-"));
    // The FIFO must still be there and still not a regular file, so it was written through rather
    // than replaced by a new file.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    QCOMPARE(contents(folder.path()), (QStringList {"pipe.pdf", "received"}));
}

QTEST_GUILESS_MAIN(tst_PlatenFailedOutput)
#include "tst_platenfailedoutput.moc"
