/*
 * Checks ReplyRecorder, which is attached to a MyNetworkAccessManager and keeps a copy of each
 * reply a page loads. A local TestHttpServer serves a page with a style sheet, script, image and
 * web font, a 6 MiB script, and a binary body fetched by XMLHttpRequest. Each case loads a page
 * into a fresh QWebPage and checks by script that the engine still got the full bytes. It then
 * compares the recorded resource with what was served and checks that the server saw one request.
 * Other cases cover failed, reset and redirected replies, one finished signal per reply, and
 * destroying the manager with a reply still in flight.
 */
#include "engine/replyrecorder.h"
#include "loader/mynetworkaccessmanager.h"
#include "support/httpserver.h"
#include "support/imagebytes.h"
#include "support/testsupport.h"

#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {

using TestSupport::pngOf;

// Every byte value, repeated, so that no text conversion can pass unnoticed.
QByteArray binaryBody(int size)
{
    // i * 7 runs through every byte value in each block of 256, and i / 256 shifts the pattern per
    // block: i = 1 gives 7, i = 256 gives 1.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xff);
    return bytes;
}

// Returns a pointer into the given list, valid only while that list lives; null when no resource
// has the url.
const ReplyRecorder::Resource* find(const QList<ReplyRecorder::Resource>& list, const QUrl& url)
{
    for (const auto& resource : list) {
        if (resource.url == url)
            return &resource;
    }
    return nullptr;
}

}

class tst_ReplyRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordsWhatThePageUses_data();
    void recordsWhatThePageUses();
    void recordsFailuresAndRedirects();
    void managerReportsEachReplyOnce();
    void managerCanGoWithRepliesInFlight();

private:
    // Routes the path and keeps its body, so tests can compare what was recorded with what was
    // served.
    void serve(const QString& path, const QByteArray& type, const QByteArray& body);
    // Loads the path into a fresh page whose manager records; returns false when the load failed.
    bool load(const QString& path);

    TestHttpServer server;
    LoadSettings settings;
    std::unique_ptr<MyNetworkAccessManager> manager;
    std::unique_ptr<QWebPage> page;
    // Bodies by path, only for routes added through serve.
    QHash<QString, QByteArray> bodies;
};

void tst_ReplyRecorder::serve(const QString& path, const QByteArray& type, const QByteArray& body)
{
    bodies.insert(path, body);
    server.route(path, TestHttpResponse::text(type, body));
}

void tst_ReplyRecorder::initTestCase()
{
    // QSignalSpy on QNetworkAccessManager::finished needs QNetworkReply* registered as a metatype.
    qRegisterMetaType<QNetworkReply*>();
    QVERIFY(server.listen());
    // The web font's bytes come from the system DejaVu Sans file, and setup fails if it is absent.
    const QByteArray font = TestSupport::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY(!font.isEmpty());
    server.route("/page.html", TestHttpResponse::html(
        "<!DOCTYPE html><html><head><link rel=stylesheet href=style.css>"
        "<script src=script.js></script></head>"
        "<body style='margin:0'><img id=pic src=pic.png width=40 height=40>"
        "<p id=text>text</p></body></html>"));
    serve("/style.css", "text/css",
        "@font-face{font-family:Web;src:url(font.ttf)}\n#text{font-family:Web;color:rgb(0, 128, 0)}\r\n");
    serve("/script.js", "application/javascript", "window.loaded = 'script ran';");
    serve("/pic.png", "image/png", pngOf(Qt::red, 40));
    serve("/font.ttf", "font/ttf", font);
    // A large body whose script only takes effect when the engine received every byte.
    serve("/big.js", "application/javascript", "/*" + QByteArray(6 * 1024 * 1024, 'x') + "*/ window.big = 'whole';");
    server.route("/big.html", TestHttpResponse::html("<script src=big.js></script>"));
    serve("/blob.bin", "application/octet-stream", binaryBody(300000));
    // overrideMimeType with x-user-defined keeps each byte as one character, so the length and a
    // byte sum modulo 65521 fingerprint the body as the engine saw it.
    server.route("/xhr.html", TestHttpResponse::html(
        "<script>var r = new XMLHttpRequest(); r.open('GET', 'blob.bin');"
        "r.overrideMimeType('text/plain; charset=x-user-defined');"
        "r.onload = function() { var t = r.responseText, sum = 0;"
        " for (var i = 0; i < t.length; ++i) sum = (sum + (t.charCodeAt(i) & 0xff)) % 65521;"
        " window.sum = t.length + ':' + sum; }; r.send();</script>"));
}

bool tst_ReplyRecorder::load(const QString& path)
{
    // The old page goes first, so it is never left holding a deleted manager.
    page.reset();
    manager.reset(new MyNetworkAccessManager(settings));
    // Recording is attached before the page issues any request.
    ReplyRecorder::attach(manager.get());
    page.reset(new QWebPage);
    page->setNetworkAccessManager(manager.get());
    page->setViewportSize(QSize(400, 300));
    QSignalSpy finished(page.get(), &QWebPage::loadFinished);
    page->mainFrame()->load(server.url(path));
    // Gives up after 20 s; otherwise returns loadFinished's ok argument.
    if (!finished.wait(20000))
        return false;
    return finished.first().first().toBool();
}

void tst_ReplyRecorder::recordsWhatThePageUses_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("style sheet") << "/page.html" << "/style.css"
        << "getComputedStyle(document.getElementById('text')).color" << "rgb(0, 128, 0)";
    QTest::newRow("script") << "/page.html" << "/script.js" << "window.loaded" << "script ran";
    QTest::newRow("image") << "/page.html" << "/pic.png"
        << "document.getElementById('pic').naturalWidth + ''" << "40";
    // The font's use cannot be told apart from the fallback face by script; its bytes must still be kept.
    QTest::newRow("web font") << "/page.html" << "/font.ttf" << QString() << QString();
    QTest::newRow("large body") << "/big.html" << "/big.js" << "window.big" << "whole";
    // checksum is a marker the test replaces with the expected length and sum.
    QTest::newRow("binary body") << "/xhr.html" << "/blob.bin" << "window.sum" << "checksum";
}

void tst_ReplyRecorder::recordsWhatThePageUses()
{
    QFETCH(QString, page);
    QFETCH(QString, resource);
    QFETCH(QString, script);
    QFETCH(QString, expected);

    server.clearLog();
    QVERIFY(load(page));

    // The engine got the same bytes as without us.
    if (expected == QLatin1String("checksum")) {
        // The same length:sum the page script computes, with bytes read unsigned to match
        // charCodeAt(i) & 0xff.
        const QByteArray body = binaryBody(300000);
        int sum = 0;
        for (char c : body)
            sum = (sum + (uchar(c))) % 65521;
        expected = QStringLiteral("%1:%2").arg(body.size()).arg(sum);
    }
    if (!script.isEmpty())
        QTRY_COMPARE(this->page->mainFrame()->evaluateJavaScript(script).toString(), expected);

    // ... and we kept a copy without asking the server twice.
    QTRY_VERIFY(find(ReplyRecorder::of(manager.get())->resources(), server.url(resource)));
    // Read again after the wait; find returns pointers into this copy, which lives to the end of
    // the test.
    const QList<ReplyRecorder::Resource> recorded = ReplyRecorder::of(manager.get())->resources();
    const ReplyRecorder::Resource* found = find(recorded, server.url(resource));
    // One request means the copy came from the reply the engine used, not from a second fetch.
    QCOMPARE(server.requests(resource).size(), 1);
    const QByteArray sent = bodies.value(resource);
    QCOMPARE(found->data.size(), sent.size());
    QVERIFY(found->data == sent);
    QCOMPARE(found->status, 200);
    QCOMPARE(found->error, 0);
    QVERIFY(!found->contentType.isEmpty());
}

void tst_ReplyRecorder::recordsFailuresAndRedirects()
{
    server.route("/fail.html", TestHttpResponse::html(
        "<img src=missing.png><img src=reset.png><img src=moved.png>"));
    server.route("/missing.png", TestHttpResponse::html("no such picture", 404));
    TestHttpResponse reset;
    reset.mode = TestHttpResponse::Mode::Reset;
    server.route("/reset.png", reset);
    server.route("/moved.png", TestHttpResponse::redirect("/pic.png"));
    QVERIFY(load(QStringLiteral("/fail.html")));
    // Waits until the redirect target is recorded as well.
    QTRY_VERIFY(find(ReplyRecorder::of(manager.get())->resources(), server.url("/pic.png")));

    // The reset reply is waited for on its own before the list is read.
    QTRY_VERIFY(find(ReplyRecorder::of(manager.get())->resources(), server.url("/reset.png")));
    const QList<ReplyRecorder::Resource> recorded = ReplyRecorder::of(manager.get())->resources();
    const ReplyRecorder::Resource* missing = find(recorded, server.url("/missing.png"));
    QVERIFY(missing);
    QCOMPARE(missing->status, 404);
    // A failed status still keeps the body the server sent.
    QCOMPARE(missing->data, QByteArray("no such picture"));

    const ReplyRecorder::Resource* reset2 = find(recorded, server.url("/reset.png"));
    // With no response, the failure shows as a non-zero network error.
    QVERIFY(reset2->error != 0);

    const ReplyRecorder::Resource* moved = find(recorded, server.url("/moved.png"));
    QVERIFY(moved);
    // The redirecting response is recorded under its own url, with the target it pointed to.
    QCOMPARE(moved->redirectTarget, server.url("/pic.png"));
}

void tst_ReplyRecorder::managerReportsEachReplyOnce()
{
    // The loader learns of failures from the manager's finished signal: it must come once per request.
    manager.reset(new MyNetworkAccessManager(settings));
    // A manager without a page, so this reply is the only one it handles.
    ReplyRecorder::attach(manager.get());
    QSignalSpy reported(manager.get(), &QNetworkAccessManager::finished);
    QNetworkReply* reply = manager->get(QNetworkRequest(server.url("/style.css")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    // Runs queued events so that a late second finished signal would also be counted.
    QCoreApplication::processEvents();
    QCOMPARE(reported.size(), 1);
    // The caller still reads the full body, status and type after recording.
    QCOMPARE(reply->readAll(), bodies.value("/style.css"));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/css"));
    // Deleted here; otherwise it would stay until the manager is replaced.
    delete reply;
}

void tst_ReplyRecorder::managerCanGoWithRepliesInFlight()
{
    // A page whose load failed leaves replies behind; its manager deletes them when it goes.
    TestHttpResponse stalled;
    // Stall keeps the reply open, so it is still in flight when the manager goes.
    stalled.mode = TestHttpResponse::Mode::Stall;
    server.route("/stalled", stalled);
    manager.reset(new MyNetworkAccessManager(settings));
    ReplyRecorder::attach(manager.get());
    QPointer<QNetworkReply> reply = manager->get(QNetworkRequest(server.url("/stalled")));
    // Waits for the request to reach the server before destroying the manager.
    QTRY_VERIFY(!server.requests("/stalled").isEmpty());
    manager.reset();
    // QPointer turns null once the reply is deleted, which must have happened by the time reset
    // returns.
    QVERIFY(reply.isNull());
    // Flushes pending deferred deletions before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(tst_ReplyRecorder)
#include "tst_replyrecorder.moc"
