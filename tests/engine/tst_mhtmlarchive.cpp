/*
 * Checks that MhtmlArchive writes a loaded frame as an MHTML archive matching what was loaded. A
 * local HTTP server serves a site with a stylesheet, a script, images, a web font, an iframe, a
 * redirect and a 404. Each test loads the site through MyNetworkAccessManager with a ReplyRecorder
 * attached, writes the archive into memory and parses it with MhtmlReader. The tests cover the
 * quoted-printable round trip and the archive headers. They check that the main part shows the DOM
 * after scripts ran, that each resource is stored byte for byte without a second request, and that
 * failed or redirected loads are handled. The last test covers writing to the frame's output path.
 */
#include "engine/mhtmlarchive.h"
#include "engine/replyrecorder.h"
#include "engine/webextensions.h"
#include "loader/mynetworkaccessmanager.h"
#include "support/httpserver.h"
#include "support/imagebytes.h"
#include "support/mhtmlreader.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <memory>

namespace {

using TestSupport::pngOf;

// Holds every byte value from 0 to 255 once, including NUL, '=' and high bytes, so
// quoted-printable must escape and restore each of them.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

}

class tst_MhtmlArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void quotedPrintableGivesBackTheBytes_data();
    void quotedPrintableGivesBackTheBytes();
    void holdsThePageAsLoaded();
    void holdsEveryResourceByteForByte_data();
    void holdsEveryResourceByteForByte();
    void leavesOutWhatFailed();
    void writesToTheFrameOutputPath_data();
    void writesToTheFrameOutputPath();

private:
    // Records the body in bodies so archived parts can be compared with it. Routes added directly
    // through server.route are not recorded.
    void serve(const QString& path, const QByteArray& type, const QByteArray& body);
    bool load(const QString& path);
    MhtmlDocument archive();

    TestHttpServer server;
    LoadSettings settings;
    std::unique_ptr<MyNetworkAccessManager> manager;
    std::unique_ptr<QWebPage> page;
    // Bodies of the resources added through serve, keyed by path.
    QHash<QString, QByteArray> bodies;
    // Raw archive bytes from the last call to archive().
    QByteArray written;
};

void tst_MhtmlArchive::serve(const QString& path, const QByteArray& type, const QByteArray& body)
{
    bodies.insert(path, body);
    server.route(path, TestHttpResponse::text(type, body));
}

bool tst_MhtmlArchive::load(const QString& path)
{
    // The old page is destroyed before the manager it was set to use is replaced.
    page.reset();
    manager.reset(new MyNetworkAccessManager(settings));
    // The recorder is attached to the new manager before the page loads anything.
    ReplyRecorder::attach(manager.get());
    page.reset(new QWebPage);
    page->setNetworkAccessManager(manager.get());
    page->setViewportSize(QSize(800, 600));
    QSignalSpy finished(page.get(), &QWebPage::loadFinished);
    page->mainFrame()->load(server.url(path));
    // Gives true only if loadFinished fired within 20 seconds and its ok argument was true.
    return finished.wait(20000) && finished.first().first().toBool();
}

MhtmlDocument tst_MhtmlArchive::archive()
{
    written.clear();
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    if (!MhtmlArchive(page->mainFrame()).write(&buffer))
        return MhtmlDocument { {}, {}, {}, QStringLiteral("write failed") };
    return MhtmlReader::read(written);
}

void tst_MhtmlArchive::initTestCase()
{
    QVERIFY(server.listen());
    const QByteArray font = TestSupport::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // The font must be real, non-empty bytes, or the web-font row would compare nothing.
    QVERIFY(!font.isEmpty());
    // The inline script replaces the h1 text, so the archive is expected to hold the DOM as
    // scripts left it rather than the fetched source.
    server.route("/site/index.html", TestHttpResponse::html(
        "<!DOCTYPE html><html><head><title>Archive \xc3\xbc</title>"
        "<link rel=stylesheet href=style.css><script src=app.js></script></head>"
        "<body><h1 id=h>Static</h1><img src=pic.png><img src=moved.png><img src=missing.png>"
        "<iframe src=frame.html></iframe>"
        "<script>document.getElementById('h').textContent = 'Changed by script';</script></body></html>"));
    server.route("/site/frame.html", TestHttpResponse::html(
        "<p id=inner>inner frame</p><img src=inner.png>"));
    // Mixed line ends, a Latin-1 byte and trailing blanks: text that must come back unchanged.
    serve("/site/style.css", "text/css; charset=iso-8859-1",
          "@font-face { font-family: Web; src: url(font.ttf); }\r\nh1 { font-family: Web; }  \n"
          "/* caf\xe9 */\rp { color: red; }\t\n");
    serve("/site/app.js", "application/javascript", "window.appLoaded = 1;\n");
    serve("/site/pic.png", "image/png", pngOf(Qt::red, 30));
    serve("/site/font.ttf", "font/ttf", font);
    serve("/site/inner.png", "image/png", pngOf(Qt::blue, 20));
    serve("/site/target.png", "image/png", pngOf(Qt::green, 25));
    server.route("/site/moved.png", TestHttpResponse::redirect("/site/target.png"));
    server.route("/site/missing.png", TestHttpResponse::html("not here", 404));
}

void tst_MhtmlArchive::quotedPrintableGivesBackTheBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("windows lines") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("unix lines") << QByteArray("one\ntwo\n\n");
    QTest::newRow("bare carriage return") << QByteArray("one\rtwo\r");
    QTest::newRow("blanks before line ends") << QByteArray("a \r\nb\t\nc ");
    // 500 characters exceed quoted-printable's 76-character line limit, so the encoding needs soft
    // line breaks that decoding removes.
    QTest::newRow("long line") << QByteArray(500, 'x');
    // '=' is the quoted-printable escape character, so every literal one must be encoded.
    QTest::newRow("equals signs") << QByteArray("a=b==c=\r\n=");
    QTest::newRow("every byte") << allBytes();
    QTest::newRow("empty") << QByteArray();
}

void tst_MhtmlArchive::quotedPrintableGivesBackTheBytes()
{
    QFETCH(QByteArray, data);
    const QByteArray encoded = MhtmlArchive::quotedPrintable(data);
    bool ok = false;
    // ok confirms the encoded text was well formed, not merely that the decoded bytes happen to
    // match.
    QCOMPARE(MhtmlReader::decodeQuotedPrintable(encoded, &ok), data);
    QVERIFY(ok);
}

void tst_MhtmlArchive::holdsThePageAsLoaded()
{
    QVERIFY(load(QStringLiteral("/site/index.html")));
    const MhtmlDocument doc = archive();
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));

    QCOMPARE(doc.header("MIME-Version"), QByteArray("1.0"));
    QCOMPARE(doc.header("Snapshot-Content-Location"), server.url("/site/index.html").toEncoded());
    // The UTF-8 title goes into the Subject as a base64 encoded word.
    QCOMPARE(doc.header("Subject"), "=?utf-8?B?" + QByteArray("Archive \xc3\xbc").toBase64() + "?=");
    // The boundary must not be able to occur in any encoded body.
    QVERIFY(doc.boundary.contains("=_"));

    // The main document comes first, as the scripts left it.
    QVERIFY(doc.parts.size() >= 2);
    const MhtmlPart& main = doc.parts.first();
    QCOMPARE(main.location, server.url("/site/index.html").toEncoded());
    QCOMPARE(main.contentType, QByteArray("text/html; charset=utf-8"));
    QVERIFY(main.body.contains("Changed by script"));
    // The h1's original text must be gone, showing the part was serialized after the script ran.
    QVERIFY(!main.body.contains(">Static<"));
    QVERIFY(main.body.contains("Archive \xc3\xbc"));

    // The frame is its own part, its DOM serialized as well.
    const MhtmlPart* frame = doc.part(server.url("/site/frame.html").toEncoded());
    QVERIFY(frame);
    QCOMPARE(frame->contentType, QByteArray("text/html; charset=utf-8"));
    QVERIFY(frame->body.contains("inner frame"));
    // The frame's part comes right after the main document.
    QCOMPARE(doc.parts.at(1).location, frame->location);
}

void tst_MhtmlArchive::holdsEveryResourceByteForByte_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("style sheet") << "/site/style.css" << QByteArray("text/css; charset=iso-8859-1") << QByteArray("quoted-printable");
    QTest::newRow("script") << "/site/app.js" << QByteArray("application/javascript") << QByteArray("quoted-printable");
    QTest::newRow("image") << "/site/pic.png" << QByteArray("image/png") << QByteArray("base64");
    QTest::newRow("web font") << "/site/font.ttf" << QByteArray("font/ttf") << QByteArray("base64");
    QTest::newRow("image of the frame") << "/site/inner.png" << QByteArray("image/png") << QByteArray("base64");
}

void tst_MhtmlArchive::holdsEveryResourceByteForByte()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, encoding);

    // Clearing the log makes the request count below reflect only this load.
    server.clearLog();
    QVERIFY(load(QStringLiteral("/site/index.html")));
    // Waits until the server has seen this resource requested before archiving.
    QTRY_VERIFY(!server.requests(path).isEmpty());
    const MhtmlDocument doc = archive();
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    const MhtmlPart* part = doc.part(server.url(path).toEncoded());
    QVERIFY(part);
    QCOMPARE(part->contentType, contentType);
    QCOMPARE(part->encoding, encoding);
    QVERIFY(part->body == bodies.value(path));
    // Archiving asked the server for nothing.
    QCOMPARE(server.requests(path).size(), 1);
}

void tst_MhtmlArchive::leavesOutWhatFailed()
{
    QVERIFY(load(QStringLiteral("/site/index.html")));
    // target.png being requested shows the redirect from moved.png was followed before archiving.
    QTRY_VERIFY(!server.requests("/site/target.png").isEmpty());
    const MhtmlDocument doc = archive();
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));

    // missing.png got a 404, so it has no part.
    QVERIFY(!doc.part(server.url("/site/missing.png").toEncoded()));
    // The page refers to the redirected address; it gets the bytes the redirect led to.
    const MhtmlPart* moved = doc.part(server.url("/site/moved.png").toEncoded());
    QVERIFY(moved);
    QVERIFY(moved->body == bodies.value("/site/target.png"));
    // The redirect target is also stored under its own address.
    QVERIFY(doc.part(server.url("/site/target.png").toEncoded()));
}

void tst_MhtmlArchive::writesToTheFrameOutputPath_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("expected");
    // "existing" writes old contents first, so the second row checks that a file already there is
    // replaced.
    QTest::newRow("new file") << "page.mht" << false << true;
    QTest::newRow("file replaced") << "page.mht" << true << true;
    QTest::newRow("missing folder") << "no/such/folder/page.mht" << false << false;
    QTest::newRow("no path") << "" << false << false;
}

void tst_MhtmlArchive::writesToTheFrameOutputPath()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, existing);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty relative path becomes a null path, which createMhtmlDocument must refuse.
    const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);
    if (existing)
        QVERIFY(TestSupport::writeFile(path, "old contents"));
    QVERIFY(load(QStringLiteral("/site/index.html")));
    WebExtensions::setFrameOutputPath(page->mainFrame(), path);

    QCOMPARE(WebExtensions::createMhtmlDocument(page->mainFrame()), expected);
    if (expected) {
        const MhtmlDocument doc = MhtmlReader::read(TestSupport::readFile(path));
        QVERIFY2(doc.isValid(), qPrintable(doc.problem));
        QVERIFY(doc.part(server.url("/site/pic.png").toEncoded()));
    }
    // Only the archive itself, never a temporary file, is left in the folder.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // QDir::Hidden also lists hidden files, so a leftover hidden temporary file would fail the
    // check. The folder must hold only page.mht when the write succeeded or the file already
    // existed, and nothing otherwise.
    QCOMPARE(left, expected || existing ? QStringList { QStringLiteral("page.mht") } : QStringList());
}

QTEST_MAIN(tst_MhtmlArchive)
#include "tst_mhtmlarchive.moc"
