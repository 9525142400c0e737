/*
 * Runs the entry_host program in a child process against a local test HTTP server to check the
 * image, svg and mhtml entries end to end. initTestCase must run first. It starts the server and
 * fills bodies with the shared resources. It also routes three pages: one with a styled 120x80 red
 * box, one that answers 404 and one that answers 401. Each test uses a fresh QTemporaryDir as the
 * host's working folder, then checks the captured standard output, the standard error and the
 * files left in that folder. An output of "-" sends the result to standard output, an empty path
 * writes nothing, and --repeat runs several calls in one process.
 */
#include "support/hostprocess.h"
#include "support/archivesite.h"
#include "support/httpserver.h"
#include "support/mhtmlreader.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using TestSupport::HostRun;
using TestSupport::runEntryHost;

// Counts plain files, hidden ones included, so a stray dot file left by the host also fails the
// emptiness checks; folders are not counted.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}

class tst_ImageEntries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void imageGoesToStandardOutputUnchanged();
    void reportsTheHttpErrorOfThePage_data();
    void reportsTheHttpErrorOfThePage();
    void svgRendersTheNamedElementOnly();
    void imageWithoutPathWritesNoFile();
    void nextCallInTheProcessWorks_data();
    void nextCallInTheProcessWorks();
    void mhtmlWritesTheArchiveAndReturns();
    void mhtmlGoesToStandardOutput();

private:
    // One server for the whole test case; its routes are set once in initTestCase and shared by
    // every test.
    TestHttpServer server;
    // Maps each resource path to the exact body the server sends, so archived parts can be
    // compared byte for byte.
    QHash<QString, QByteArray> bodies;
};

void tst_ImageEntries::initTestCase()
{
    // Stops early when the helper host is missing, since every test launches it.
    QVERIFY(QFile::exists(PLATEN_BINARY_DIR "/tests/entry/entry_host"));
    QVERIFY(server.listen());
    // The keys are root paths such as /pic.png, which the mhtml tests look up, matching the
    // relative links in page.html.
    bodies = ArchiveSite::serveResources(server, "");
    QVERIFY(!bodies.isEmpty());
    // With margin 0 the 120x80 red box sits at the page's top-left corner, which the svg test
    // measures; the stylesheet, image and iframe give the archive subresources to hold.
    server.route("/page.html", TestHttpResponse::html(
        "<!DOCTYPE html><html><head><link rel=stylesheet href=style.css></head>"
        "<body style='margin:0'><div id=box style='width:120px;height:80px;background:rgb(255,0,0)'></div>"
        "<h1>Title</h1><img src=pic.png><iframe src=frame.html></iframe></body></html>"));
    server.route("/gone.html", TestHttpResponse::html("<p>gone</p>", 404));
    server.route("/private.html", TestHttpResponse::html("<p>private</p>", 401));
}

void tst_ImageEntries::imageGoesToStandardOutputUnchanged()
{
    QTemporaryDir work;
    const QString page = server.urlString("/page.html");
    // Both runs use the same page and width, so the file and standard output can be compared byte
    // for byte.
    const HostRun toFile = runEntryHost({ "image", page, work.filePath("page.jpg"), "--width", "1024" }, work.path());
    QVERIFY2(toFile.returnedNormally(), toFile.err.constData());
    const HostRun toStdout = runEntryHost({ "image", page, "-", "--width", "1024" }, work.path());
    QVERIFY2(toStdout.returnedNormally(), toStdout.err.constData());

    // The same encoder run twice on the same page: standard output holds the very bytes of the file.
    const QByteArray file = TestSupport::readFile(work.filePath("page.jpg"));
    // JPEG data begins with the start-of-image marker FF D8.
    QVERIFY(file.startsWith("\xff\xd8"));
    QCOMPARE(toStdout.out.size(), file.size());
    QVERIFY(toStdout.out == file);
    QImage image;
    QVERIFY(image.loadFromData(toStdout.out, "JPG"));
    // The decoded image is exactly as wide as the --width argument.
    QCOMPARE(image.width(), 1024);
    // A successful call says nothing.
    QVERIFY(!toStdout.err.contains("Exit with code"));
}

void tst_ImageEntries::reportsTheHttpErrorOfThePage_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("line");
    // The exit code depends on the status, 2 for 404 and 3 for 401, and the line is the same for
    // image and svg.
    QTest::newRow("image, 404") << "image" << "/gone.html" << QByteArray("Exit with code 2 due to http error: 404 Page not found\n");
    QTest::newRow("svg, 404") << "svg" << "/gone.html" << QByteArray("Exit with code 2 due to http error: 404 Page not found\n");
    QTest::newRow("image, 401") << "image" << "/private.html" << QByteArray("Exit with code 3 due to http error: 401 Unauthorized\n");
}

void tst_ImageEntries::reportsTheHttpErrorOfThePage()
{
    QFETCH(QString, entry);
    QFETCH(QString, path);
    QFETCH(QByteArray, line);
    QTemporaryDir work;
    const HostRun run = runEntryHost({ entry, server.urlString(path), work.filePath("out"), "--width", "800" },
                                     work.path());
    // The host process still ends normally; the failure shows only as a line on standard error.
    QVERIFY2(run.returnedNormally(), run.err.constData());
    QVERIFY2(run.err.contains(line), run.err.constData());
    // Exactly one outcome line, so the error is not reported twice.
    QCOMPARE(run.err.count("Exit with code"), 1);
}

void tst_ImageEntries::svgRendersTheNamedElementOnly()
{
    QTemporaryDir work;
    const QString output = work.filePath("box.svg");
    // --element box limits the output to the element whose id is box.
    const HostRun run = runEntryHost(
        { "svg", server.urlString("/page.html"), output, "--width", "1024", "--element", "box" }, work.path());
    QVERIFY2(run.returnedNormally(), run.err.constData());
    QSvgRenderer renderer(output);
    QVERIFY(renderer.isValid());
    // The viewBox equals the box's CSS size of 120x80, so nothing else of the page is drawn.
    QCOMPARE(renderer.viewBox().size(), QSize(120, 80));
    // Starting from transparent makes any unpainted pixel fail the red check below.
    QImage image(renderer.viewBox().size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // (60,40) is the centre of the 120x80 box and must be its pure red.
    QCOMPARE(image.pixel(60, 40), qRgb(255, 0, 0));
}

void tst_ImageEntries::imageWithoutPathWritesNoFile()
{
    QTemporaryDir work;
    // With an empty output path the call still runs, but neither standard output nor the working
    // folder gets anything.
    const HostRun run = runEntryHost({ "image", server.urlString("/page.html"), "", "--width", "800" }, work.path());
    QVERIFY2(run.returnedNormally(), run.err.constData());
    QVERIFY(run.out.isEmpty());
    QVERIFY(filesIn(work.path()).isEmpty());
}

void tst_ImageEntries::nextCallInTheProcessWorks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("file");
    QTest::newRow("image") << "image" << "page.jpg";
    QTest::newRow("svg") << "svg" << "page.svg";
}

void tst_ImageEntries::nextCallInTheProcessWorks()
{
    QFETCH(QString, entry);
    QFETCH(QString, file);
    // The page uses a web font, which the engine keeps in a process-wide cache.
    QTemporaryDir work;
    // --repeat 2 makes two calls in one host process, so the second runs with whatever the first
    // left in the process-wide cache.
    const HostRun run = runEntryHost({ "--repeat", "2", entry, server.urlString("/page.html"), work.filePath(file),
                                     "--width", "800" }, work.path());
    QVERIFY2(run.returnedNormally(2), run.err.constData());
    // Both calls wrote the same path, so only that one file remains.
    QCOMPARE(filesIn(work.path()), QStringList { file });
}

void tst_ImageEntries::mhtmlWritesTheArchiveAndReturns()
{
    QTemporaryDir work;
    const QString output = work.filePath("page.mht");
    // Two calls in one process: the first tears down so that the second works, and both return.
    const HostRun run = runEntryHost({ "--repeat", "2", "mhtml", server.urlString("/page.html"), output,
                                     "--width", "1024", "--height", "768" }, work.path());
    QVERIFY2(run.returnedNormally(2), run.err.constData());
    // Neither call writes an outcome line.
    QVERIFY(!run.err.contains("Exit with code"));

    const MhtmlDocument doc = MhtmlReader::read(TestSupport::readFile(output));
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    // The archive's first part is the page itself, found by its encoded URL.
    QCOMPARE(doc.parts.first().location, server.url("/page.html").toEncoded());
    // The iframe's document gets a part of its own.
    QVERIFY(doc.part(server.url("/frame.html").toEncoded()));
    // Every served resource must be archived with exactly the bytes the server sent.
    for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it) {
        const MhtmlPart* part = doc.part(server.url(it.key()).toEncoded());
        QVERIFY2(part, qPrintable(it.key()));
        QVERIFY2(part->body == it.value(), qPrintable(it.key()));
    }
    // The second call overwrote page.mht, and nothing else was written.
    QCOMPARE(filesIn(work.path()), QStringList { QStringLiteral("page.mht") });
}

void tst_ImageEntries::mhtmlGoesToStandardOutput()
{
    QTemporaryDir work;
    const HostRun run = runEntryHost(
        { "mhtml", server.urlString("/page.html"), "-", "--width", "1024", "--height", "768" }, work.path());
    QVERIFY2(run.returnedNormally(), run.err.constData());
    // The whole archive is read from the captured standard output.
    const MhtmlDocument doc = MhtmlReader::read(run.out);
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    const MhtmlPart* picture = doc.part(server.url("/pic.png").toEncoded());
    QVERIFY(picture);
    QVERIFY(picture->body == bodies.value("/pic.png"));
    // Standard output was the only destination, so the working folder stays empty.
    QVERIFY(filesIn(work.path()).isEmpty());
}

QTEST_MAIN(tst_ImageEntries)
#include "tst_imageentries.moc"
