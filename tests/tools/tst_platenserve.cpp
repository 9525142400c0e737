// `platen serve` as its clients see it: every kind over HTTP from an address and from HTML text, the
// command's own option checks, each error status, a worker killed during a conversion, the queue cap
// under concurrent requests, the refusals of a service left at its defaults, the metrics of what
// happened, and a graceful stop.

#include "serveprocess.h"
#include "support/httpserver.h"
#include "support/imagebytes.h"
#include "support/mhtmlreader.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QtTest>

#include <poppler-qt5.h>

#include <csignal>
#include <memory>

namespace {

// The page every conversion uses: PLATENMARK to find in text outputs, a link for the side file,
// and a 200 by 100 px blue box at the left edge (margin 0) for the pixel checks.
const QByteArray markedPage =
    "<html><head><title>Order</title></head><body style='margin:0;background:#fff'>"
    "<h1>PLATENMARK order</h1><p><a href='https://example.com/terms'>terms</a></p>"
    "<div style='width:200px;height:100px;background:#2a6f97'></div></body></html>";

// Joins the text of every page. It returns an empty string when the data does not load, is locked
// or has no pages, so a later contains() check fails instead of crashing.
QString pdfText(const QByteArray& data)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(data));
    if (!document || document->isLocked() || document->numPages() < 1)
        return QString();
    QString text;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        text += page->text(QRectF());
    }
    return text;
}

// Builds a request body for a page fetched by address; "options" is always sent, as an empty
// object when none are given.
QJsonObject urlJob(const QString& url, const QJsonObject& options = QJsonObject())
{
    return QJsonObject {{QStringLiteral("url"), url}, {QStringLiteral("options"), options}};
}

// Builds a request body that carries the page's HTML text itself instead of an address.
QJsonObject htmlJob(const QByteArray& html, const QJsonObject& options = QJsonObject())
{
    return QJsonObject {{QStringLiteral("html"), QString::fromUtf8(html)}, {QStringLiteral("options"), options}};
}

// The reason the command itself gives for these arguments ("platen: REASON").
QString commandRefusal(const QStringList& arguments)
{
    // Runs the command-line program with the same arguments, so the service's refusal can be
    // compared with the command's.
    const TestSupport::HostRun result = runPlaten(arguments);
    const QStringList lines = result.errorLines();
    // Takes the last error line and drops as many leading characters as "platen: " has; with no
    // error lines the result is empty.
    return lines.isEmpty() ? QString() : lines.last().mid(QStringLiteral("platen: ").size());
}

}

// Three shared services (open, limited, strict) live for the whole test case; tests that need
// other settings start and stop a service of their own.
class tst_PlatenServe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void kinds_data();
    void kinds();
    void pdfWithSideFile();
    void optionsCheckedAsTheCommandDoes_data();
    void optionsCheckedAsTheCommandDoes();
    void malformedBodies_data();
    void malformedBodies();
    void bodyOverTheLimit();
    void failedPageAnswersItsOutcome();
    void jobsAreIsolated();
    void workerKilledDuringAConversion();
    void timeLimit();
    void queueCapUnderConcurrentRequests();
    void refusedByDefault_data();
    void refusedByDefault();
    void subResourcesOfPrivateAddressesRefused_data();
    void subResourcesOfPrivateAddressesRefused();
    void localFilesRefusedToPages();
    void metricsCountWhatHappened();
    void healthAndGracefulStop();

private:
    // The test's loopback server; its request log tells whether a service fetched a page at all.
    TestHttpServer web;
    // Pages from the test's own loopback server: private network allowed.
    ServeProcess open;
    // One worker, a queue of one, a short time limit, a worker replaced after three conversions.
    ServeProcess limited;
    // What a service left at its defaults refuses.
    ServeProcess strict;
};

void tst_PlatenServe::initTestCase()
{
    QVERIFY(web.listen());
    web.route(QStringLiteral("/page.html"), TestHttpResponse::html(markedPage));
    web.route(QStringLiteral("/missing.html"), TestHttpResponse::html("<p>gone</p>", 404));
    // The answer is delayed, which keeps a worker busy long enough to kill it, stop the service or
    // fill the queue.
    web.route(QStringLiteral("/slow.html"), TestHttpResponse::slow(markedPage, 1500));
    // An empty body: only whether the image was requested matters, not its content.
    web.route(QStringLiteral("/pixel.png"), TestHttpResponse::text("image/png", QByteArray()));
    // This route sets a cookie; the check-cookie route then shows whether a later job sent it
    // back.
    web.route(QStringLiteral("/set-cookie.html"),
              TestHttpResponse::html("<p>first</p>").withHeader("Set-Cookie", "visitor=42; Path=/"));
    web.route(QStringLiteral("/check-cookie.html"), TestHttpResponse::html("<p>second</p>"));
    web.route(QStringLiteral("/redirect"), TestHttpResponse::redirect(web.urlString(QStringLiteral("/page.html")).toLatin1()));

    // The 65536-byte body limit is what bodyOverTheLimit tests against.
    QVERIFY2(open.start({QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("--allow-private-network"),
                         QStringLiteral("--max-body"), QStringLiteral("65536")}),
             open.errors.constData());
    // A single worker and a queue of one, so two concurrent jobs already fill the service.
    QVERIFY2(limited.start({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--max-queue"), QStringLiteral("1"),
                            QStringLiteral("--timeout"), QStringLiteral("8"), QStringLiteral("--restart-after"), QStringLiteral("3"),
                            QStringLiteral("--allow-private-network")}),
             limited.errors.constData());
    // No allow flags: this service keeps the default refusals of private addresses and server
    // files.
    QVERIFY2(strict.start({QStringLiteral("--workers"), QStringLiteral("1")}), strict.errors.constData());
}

// Each shared service must stop cleanly, or the test case fails.
void tst_PlatenServe::cleanupTestCase()
{
    QVERIFY(open.stop());
    QVERIFY(limited.stop());
    QVERIFY(strict.stop());
}

// Eight rows: each of the four kinds, once from an address and once from HTML text.
void tst_PlatenServe::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fromUrl");
    QTest::addColumn<QByteArray>("contentType");
    for (const bool fromUrl : {true, false}) {
        const char* source = fromUrl ? "url" : "html";
        QTest::addRow("pdf from %s", source) << "pdf" << fromUrl << QByteArray("application/pdf");
        QTest::addRow("svg from %s", source) << "svg" << fromUrl << QByteArray("image/svg+xml");
        QTest::addRow("image from %s", source) << "image" << fromUrl << QByteArray("image/png");
        QTest::addRow("mhtml from %s", source) << "mhtml" << fromUrl << QByteArray("multipart/related");
    }
}

void tst_PlatenServe::kinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, fromUrl);
    QFETCH(QByteArray, contentType);
    // js-delay 0 skips the wait for scripts; the marked page has none.
    const QJsonObject job = fromUrl ? urlJob(web.urlString(QStringLiteral("/page.html")), {{QStringLiteral("js-delay"), 0}})
                                    : htmlJob(markedPage, {{QStringLiteral("js-delay"), 0}});
    const ServiceAnswer answer = open.convert(QStringLiteral("/convert/") + kind, job);
    QVERIFY(answer.answered);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, contentType);
    if (kind == QLatin1String("pdf")) {
        QVERIFY2(pdfText(answer.body).contains(QStringLiteral("PLATENMARK")), answer.body.left(200).constData());
    } else if (kind == QLatin1String("svg")) {
        QXmlStreamReader reader(answer.body);
        QVERIFY(reader.readNextStartElement());
        QCOMPARE(reader.name().toString(), QStringLiteral("svg"));
    } else if (kind == QLatin1String("image")) {
        const QImage image = QImage::fromData(answer.body, "PNG");
        QVERIFY(!image.isNull());
        // 1024 px is the default viewport width.
        QCOMPARE(image.width(), 1024);
        // The blue box of the page, below the heading.
        int blue = 0;
        // Column x = 50 falls inside the 200 px wide box. Its 100 rows should give about 100
        // matches, and the threshold of 50 leaves room for the heading's position and edge
        // blending.
        for (int y = 0; y < qMin(image.height(), 400); ++y) {
            const QColor c = image.pixelColor(50, y);
            if (qAbs(c.red() - 0x2a) < 12 && qAbs(c.green() - 0x6f) < 12 && qAbs(c.blue() - 0x97) < 12)
                ++blue;
        }
        QVERIFY2(blue > 50, qPrintable(QString::number(blue)));
    } else {
        // The first part of the archive is the main document, so it must carry the page's text.
        const MhtmlDocument archive = MhtmlReader::read(answer.body);
        QVERIFY2(archive.isValid(), qPrintable(archive.problem));
        QVERIFY(!archive.parts.isEmpty());
        QVERIFY(archive.parts.first().body.contains("PLATENMARK"));
    }
}

void tst_PlatenServe::pdfWithSideFile()
{
    // annotations=1 asks for the side file as well, answered as a multipart body of two parts.
    const ServiceAnswer answer = open.convert(QStringLiteral("/convert/pdf?annotations=1"),
                                              htmlJob(markedPage, {{QStringLiteral("js-delay"), 0}}));
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.contentType.startsWith("multipart/mixed; boundary="), answer.contentType.constData());
    // The boundary is everything after the first '=' in the content type, so it must be unquoted
    // for this to match.
    const QByteArray boundary = "--" + answer.contentType.mid(answer.contentType.indexOf('=') + 1);
    // Collects the bytes between consecutive delimiters. With delimiters at a, b and the closing
    // one at c, this gives a..b and b..c; at c no further delimiter is found and the loop ends.
    const QList<QByteArray> parts = [&] {
        QList<QByteArray> found;
        int at = answer.body.indexOf(boundary);
        while (at >= 0) {
            const int next = answer.body.indexOf(boundary, at + boundary.size());
            if (next < 0)
                break;
            found << answer.body.mid(at + boundary.size(), next - at - boundary.size());
            at = next;
        }
        return found;
    }();
    // Exactly two parts: the PDF, then the text side file.
    QCOMPARE(parts.size(), 2);
    // A part's body starts after its blank line and ends before the CRLF that precedes the next
    // delimiter, which is why 2 bytes are dropped at the end.
    const auto bodyOf = [](const QByteArray& part) {
        const int start = part.indexOf("\r\n\r\n") + 4;
        return part.mid(start, part.size() - start - 2);
    };
    QVERIFY(parts.at(0).contains("Content-Type: application/pdf"));
    QVERIFY(pdfText(bodyOf(parts.at(0))).contains(QStringLiteral("PLATENMARK")));
    QVERIFY(parts.at(1).contains("Content-Type: text/plain"));
    // The side file lists the page's link addresses.
    QVERIFY2(bodyOf(parts.at(1)).contains("https://example.com/terms"), parts.at(1).constData());
}

// Each row gives the same bad setting twice: as a JSON option for the service and as the command's
// arguments.
void tst_PlatenServe::optionsCheckedAsTheCommandDoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QStringList>("commandOptions");

    QTest::newRow("unknown paper") << "pdf" << QJsonObject {{"paper", "Z9"}} << QStringList {"--paper", "Z9"};
    // The '=' form keeps "-5" from being read as an option of its own.
    QTest::newRow("negative script wait") << "pdf" << QJsonObject {{"js-delay", -5}} << QStringList {"--js-delay=-5"};
    QTest::newRow("crop is no PDF option") << "pdf" << QJsonObject {{"crop", "0,0,10,10"}} << QStringList {"--crop", "0,0,10,10"};
    QTest::newRow("cookie without a name") << "svg" << QJsonObject {{"cookie", QJsonArray {"a=1", "=2"}}}
                                           << QStringList {"--cookie", "a=1", "--cookie", "=2"};
    QTest::newRow("zoom above 20") << "image" << QJsonObject {{"zoom", 25}} << QStringList {"--zoom", "25"};
    // A paper width given without a height is refused.
    QTest::newRow("half a paper size") << "pdf" << QJsonObject {{"paper-width", "100mm"}} << QStringList {"--paper-width", "100mm"};
}

void tst_PlatenServe::optionsCheckedAsTheCommandDoes()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, options);
    QFETCH(QStringList, commandOptions);
    const ServiceAnswer answer = open.convert(QStringLiteral("/convert/") + kind, urlJob(QStringLiteral("https://example.com/"), options));
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.contentType, QByteArray("application/json"));
    // The command's own message is the expected answer; "out.file" is only there to complete the
    // arguments.
    const QString expected = commandRefusal(QStringList {kind, QStringLiteral("https://example.com/"), QStringLiteral("out.file")} + commandOptions);
    // A non-empty message keeps two empty strings from comparing equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(answer.error(), expected);
}

void tst_PlatenServe::malformedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("no JSON") << QByteArray("{\"url\": ") << "the body is no JSON";
    QTest::newRow("an array") << QByteArray("[1]") << "the body must be a JSON object";
    QTest::newRow("neither url nor html") << QByteArray("{\"options\": {}}") << "give either \"url\" or \"html\"";
    QTest::newRow("url and html") << QByteArray("{\"url\": \"https://example.com/\", \"html\": \"x\"}") << "give either \"url\" or \"html\"";
    QTest::newRow("unknown option") << QByteArray("{\"html\": \"x\", \"options\": {\"papr\": \"A4\"}}") << "unknown option \"papr\"";
    QTest::newRow("flag given a text") << QByteArray("{\"html\": \"x\", \"options\": {\"no-images\": \"yes\"}}") << "option \"no-images\" takes true or false";
    QTest::newRow("unknown field") << QByteArray("{\"html\": \"x\", \"paper\": \"A4\"}") << "unknown field \"paper\"";
}

void tst_PlatenServe::malformedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, errorStart);
    // Posts raw bytes instead of a built JSON object, so broken JSON reaches the service.
    std::unique_ptr<PendingAnswer> pending(open.post(QStringLiteral("/convert/pdf"), body));
    QVERIFY(pending->wait());
    const ServiceAnswer answer = pending->answer();
    QCOMPARE(answer.status, 400);
    // Only the start of each error is fixed, so messages may go on with details.
    QVERIFY2(answer.error().startsWith(errorStart), qPrintable(answer.error()));
}

void tst_PlatenServe::bodyOverTheLimit()
{
    // 70000 bytes of HTML plus the JSON wrapper exceed the 65536-byte limit, giving 413; the
    // 60000-byte body below stays under it.
    const ServiceAnswer answer = open.convert(QStringLiteral("/convert/pdf"), htmlJob(QByteArray(70000, 'x')));
    QCOMPARE(answer.status, 413);
    // Just under the limit is converted.
    QCOMPARE(open.convert(QStringLiteral("/convert/pdf"), htmlJob(QByteArray(60000, 'x'), {{"js-delay", 0}})).status, 200);
}

void tst_PlatenServe::failedPageAnswersItsOutcome()
{
    // A page answering 404 makes the conversion fail: status 422, with the command's outcome line
    // and its exit code 2 in the JSON.
    const ServiceAnswer answer = open.convert(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/missing.html"))));
    QCOMPARE(answer.status, 422);
    QCOMPARE(answer.json().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("Exit with code 2 due to http error: 404 Page not found"));
    QCOMPARE(answer.json().value(QStringLiteral("exitCode")).toInt(), 2);
}

// Uses the one-worker service so that both jobs run in the same process.
void tst_PlatenServe::jobsAreIsolated()
{
    // One worker: both jobs run in the same warm process, the second must not see the first's cookie.
    web.clearLog();
    QCOMPARE(limited.convert(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/set-cookie.html")), {{"js-delay", 0}})).status, 200);
    QCOMPARE(limited.convert(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/check-cookie.html")), {{"js-delay", 0}})).status, 200);
    // Clearing the log first means exactly this one request is counted.
    QCOMPARE(web.requests(QStringLiteral("/check-cookie.html")).size(), 1);
    QVERIFY(!web.lastRequest(QStringLiteral("/check-cookie.html")).hasHeader("Cookie"));
    // The cookie of the job itself was sent: the check can fail.
    QCOMPARE(limited.convert(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/check-cookie.html")),
                                                                    {{"js-delay", 0}, {"cookie", "own=1"}})).status, 200);
    // The job's own cookie option arrives, so the missing visitor cookie above shows isolation and
    // not an inability to send cookies.
    QCOMPARE(web.lastRequest(QStringLiteral("/check-cookie.html")).cookie("own"), QByteArray("1"));
}

void tst_PlatenServe::workerKilledDuringAConversion()
{
    web.clearLog();
    // The single worker's process id, taken before the conversion, to check that it is replaced
    // later.
    const QList<qint64> before = limited.workerPids();
    QCOMPARE(before.size(), 1);
    std::unique_ptr<PendingAnswer> pending(limited.postJson(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/slow.html")))));
    // The worker is mid-conversion once the page was asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!web.requests(QStringLiteral("/slow.html")).isEmpty(), 60000);
    // SIGKILL ends the worker at once; the pending request must still get an answer, a 500 with an
    // error text.
    QCOMPARE(::kill(pid_t(before.first()), SIGKILL), 0);
    QVERIFY(pending->wait());
    const ServiceAnswer answer = pending->answer();
    QCOMPARE(answer.status, 500);
    QVERIFY(!answer.error().isEmpty());
    // Replaced: the next conversions succeed, in another process.
    QCOMPARE(limited.convert(QStringLiteral("/convert/pdf"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
    QCOMPARE(limited.convert(QStringLiteral("/convert/svg"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
    // Still one worker, but with a new process id.
    const QList<qint64> after = limited.workerPids();
    QCOMPARE(after.size(), 1);
    QVERIFY(!after.contains(before.first()));
}

void tst_PlatenServe::timeLimit()
{
    // The script loops forever and slow-script stopping is turned off, so only the limited
    // service's 8-second time limit ends it.
    const ServiceAnswer answer = limited.convert(QStringLiteral("/convert/pdf"),
                                                 htmlJob("<p>never</p><script>for (;;) {}</script>", {{"no-stop-slow-scripts", true}}));
    // The time limit answers 504, and the next conversion succeeds, so the service recovered.
    QCOMPARE(answer.status, 504);
    QCOMPARE(limited.convert(QStringLiteral("/convert/pdf"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
}

void tst_PlatenServe::queueCapUnderConcurrentRequests()
{
    // One worker and a queue of one: of four requests at once, at most two are taken.
    std::vector<std::unique_ptr<PendingAnswer>> pending;
    // Four slow jobs at once against one worker and a queue of one.
    for (int i = 0; i < 4; ++i)
        pending.emplace_back(limited.postJson(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/slow.html")), {{"js-delay", 0}})));
    // While the worker is busy and the queue full, the service is not ready, but alive.
    QTRY_COMPARE_WITH_TIMEOUT(limited.get(QStringLiteral("/health")).status, 503, 60000);
    QCOMPARE(limited.get(QStringLiteral("/health?live")).status, 200);
    int converted = 0;
    int refused = 0;
    for (auto& request : pending) {
        QVERIFY(request->wait());
        const ServiceAnswer answer = request->answer();
        if (answer.status == 200) {
            ++converted;
        } else {
            QCOMPARE(answer.status, 429);
            bool number = false;
            // Each refusal must carry a Retry-After header that is an integer of at least 1.
            QVERIFY(answer.retryAfter.toInt(&number) >= 1 && number);
            ++refused;
        }
    }
    // With at most two of the four taken, at least two must be refused.
    QVERIFY2(refused >= 2, qPrintable(QString::number(refused)));
    QVERIFY(converted >= 1);
}

void tst_PlatenServe::refusedByDefault_data()
{
    QTest::addColumn<QJsonObject>("job");
    QTest::addColumn<QString>("reason");
    // The port builds other spellings of the same loopback server: localhost, ::1 and the
    // IPv4-mapped form.
    const QString port = QString::number(web.serverPort());
    QTest::newRow("loopback address") << urlJob(web.urlString(QStringLiteral("/page.html"))) << "private, loopback or link-local";
    QTest::newRow("localhost") << urlJob(QStringLiteral("http://localhost:%1/page.html").arg(port)) << "the machine itself";
    QTest::newRow("IPv6 loopback") << urlJob(QStringLiteral("http://[::1]:%1/page.html").arg(port)) << "private, loopback or link-local";
    QTest::newRow("IPv4 in IPv6") << urlJob(QStringLiteral("http://[::ffff:127.0.0.1]:%1/").arg(port)) << "private, loopback or link-local";
    QTest::newRow("link-local") << urlJob(QStringLiteral("http://169.254.169.254/latest/meta-data/")) << "private, loopback or link-local";
    QTest::newRow("IPv6 link-local") << urlJob(QStringLiteral("http://[fe80::1]/")) << "private, loopback or link-local";
    QTest::newRow("private") << urlJob(QStringLiteral("http://10.1.2.3/")) << "private, loopback or link-local";
    QTest::newRow("file address") << urlJob(QStringLiteral("file:///etc/passwd")) << "only http and https addresses";
    QTest::newRow("local path") << urlJob(QStringLiteral("/etc/passwd")) << "only http and https addresses";
    // Options naming files on the server are refused whatever the path.
    QTest::newRow("cookie file") << htmlJob("x", {{"cookie-file", "/tmp/cookies"}}) << "names files of the server";
    QTest::newRow("proxy on loopback") << urlJob(QStringLiteral("https://example.com/"), {{"proxy", "http://127.0.0.1:3128"}})
                                       << "private, loopback or link-local";
    QTest::newRow("side file") << htmlJob("x", {{"side-file", "/tmp/side.txt"}}) << "names files of the server";
    // Header and footer pages must be addresses, and these are checked like the page address.
    QTest::newRow("footer from a file") << htmlJob("x", {{"footer-html", "/etc/passwd"}}) << "must be an http or https address";
    QTest::newRow("header on loopback") << htmlJob("x", {{"header-html", web.urlString(QStringLiteral("/page.html"))}})
                                        << "private, loopback or link-local";
}

void tst_PlatenServe::refusedByDefault()
{
    QFETCH(QJsonObject, job);
    QFETCH(QString, reason);
    // Clearing the log lets the last check prove that the refusal came before any request.
    web.clearLog();
    const ServiceAnswer answer = strict.convert(QStringLiteral("/convert/pdf"), job);
    QCOMPARE(answer.status, 400);
    QVERIFY2(answer.error().contains(reason), qPrintable(answer.error()));
    // Refused means never fetched: the web server saw no request.
    QVERIFY(web.requests().isEmpty());
}

void tst_PlatenServe::subResourcesOfPrivateAddressesRefused_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("path");
    // The loopback server's base address, into which each sub-resource is placed.
    const QByteArray loopback = web.urlString(QStringLiteral("/")).toLatin1();
    const QByteArray ipv6 = "http://[::1]:" + QByteArray::number(web.serverPort()) + "/";
    // A missing image or script leaves the page as it is; a frame that cannot load fails it, as a
    // frame failing in the network does.
    QTest::newRow("image") << "<img src='" + loopback + "pixel.png'>" << 200 << "/pixel.png";
    // The test's server listens on IPv4 only: nothing to reach with the private network allowed.
    QTest::newRow("image on IPv6 loopback") << "<img src='" + ipv6 + "pixel.png'>" << 200 << QString();
    QTest::newRow("script") << "<script src='" + loopback + "app.js'></script>" << 200 << "/app.js";
    // A refused frame fails the conversion with 422, as a frame failing in the network does.
    QTest::newRow("frame") << "<iframe src='" + loopback + "page.html'></iframe>" << 422 << "/page.html";
}

void tst_PlatenServe::subResourcesOfPrivateAddressesRefused()
{
    QFETCH(QByteArray, element);
    QFETCH(int, status);
    QFETCH(QString, path);
    // The page itself is allowed (HTML text); what it asks of loopback addresses is not asked at all.
    web.clearLog();
    const QByteArray page = "<p>PLATENMARK</p>" + element;
    // The strict service takes the HTML text itself but must not fetch the loopback sub-resource.
    const ServiceAnswer answer = strict.convert(QStringLiteral("/convert/pdf"), htmlJob(page, {{"js-delay", 0}}));
    QVERIFY2(answer.status == status, answer.body.left(2000).constData());
    // A successful row must still hold the page's text; a failed one must report "Refused" in its
    // messages.
    if (status == 200)
        QVERIFY(pdfText(answer.body).contains(QStringLiteral("PLATENMARK")));
    else
        QVERIFY2(answer.json().value(QStringLiteral("messages")).toVariant().toStringList().join(QLatin1Char('\n')).contains(QStringLiteral("Refused")),
                 answer.body.constData());
    // Whatever the status, the sub-resource was never requested.
    QVERIFY(web.requests().isEmpty());
    // Rows without a path stop here; there is nothing reachable to compare against.
    if (path.isEmpty())
        return;
    // The same page with --allow-private-network reaches the server: the check above can fail.
    QCOMPARE(open.convert(QStringLiteral("/convert/pdf"), htmlJob(page, {{"js-delay", 0}})).status, 200);
    // The open service did fetch the path, so the empty log above shows a refusal and not an
    // unreachable server.
    QVERIFY(!web.requests(path).isEmpty());
}

void tst_PlatenServe::localFilesRefusedToPages()
{
    // A page that pulls a picture from the server's disk does not get it.
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    const QString picture = disk.filePath(QStringLiteral("blue.png"));
    // Writes a blue picture in the examples' blue to a temporary folder on this machine.
    QVERIFY(TestSupport::writeFile(picture, TestSupport::pngOf(QColor(0x2a, 0x6f, 0x97), 200)));
    // The page refers to the picture by a file: address.
    const QByteArray page = "<body style='margin:0'><img src='" + QUrl::fromLocalFile(picture).toEncoded() + "'></body>";
    // Samples every 4th pixel of the top-left 200 x 200 area, 50 x 50 = 2500 samples. It returns
    // -1 for data that is no PNG, so a broken answer cannot pass the zero check.
    const auto bluePixels = [](const QByteArray& png) {
        const QImage image = QImage::fromData(png, "PNG");
        int blue = 0;
        for (int y = 0; y < qMin(image.height(), 200); y += 4) {
            for (int x = 0; x < 200; x += 4) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - 0x2a) < 12 && qAbs(c.green() - 0x6f) < 12 && qAbs(c.blue() - 0x97) < 12)
                    ++blue;
            }
        }
        return image.isNull() ? -1 : blue;
    };
    const ServiceAnswer refused = strict.convert(QStringLiteral("/convert/image"), htmlJob(page, {{"js-delay", 0}}));
    // The page still converts (200); only the picture is left out, giving no blue pixels.
    QCOMPARE(refused.status, 200);
    QCOMPARE(bluePixels(refused.body), 0);
    // Allowed, the picture is there: the check above can fail.
    ServeProcess trusting;
    // A service of its own with --allow-local-files, stopped at the end of this test.
    QVERIFY(trusting.start({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--allow-local-files")}));
    const ServiceAnswer allowed = trusting.convert(QStringLiteral("/convert/image"), htmlJob(page, {{"js-delay", 0}}));
    QCOMPARE(allowed.status, 200);
    // Well over 1000 of the 2500 samples are blue once the picture loads.
    QVERIFY(bluePixels(allowed.body) > 1000);
    // Even so, "-" is not the worker's standard input, which carries its jobs.
    const ServiceAnswer standardInput = trusting.convert(QStringLiteral("/convert/pdf"), urlJob(QStringLiteral("-")));
    QCOMPARE(standardInput.status, 400);
    QVERIFY2(standardInput.error().contains(QStringLiteral("standard input")), qPrintable(standardInput.error()));
    // The refusal leaves the service working.
    QCOMPARE(trusting.convert(QStringLiteral("/convert/pdf"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
    QVERIFY(trusting.stop());
}

void tst_PlatenServe::metricsCountWhatHappened()
{
    ServeProcess counted;
    // Replacing the worker after every second conversion makes the restart counter predictable.
    QVERIFY2(counted.start({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--allow-private-network"),
                            QStringLiteral("--restart-after"), QStringLiteral("2")}),
             counted.errors.constData());
    // Before any conversion, the helper reads this series as -1, not 0.
    QCOMPARE(counted.metric(QStringLiteral("platen_conversions_total{kind=\"pdf\",outcome=\"success\"}")), -1.0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(counted.convert(QStringLiteral("/convert/pdf"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
    QCOMPARE(counted.convert(QStringLiteral("/convert/image"), htmlJob(markedPage, {{"js-delay", 0}})).status, 200);
    QCOMPARE(counted.convert(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/missing.html")))).status, 422);
    // Zoom 0 is refused before conversion and counted with the outcome "invalid".
    QCOMPARE(counted.convert(QStringLiteral("/convert/svg"), urlJob(QStringLiteral("https://example.com/"), {{"zoom", 0}})).status, 400);

    QCOMPARE(counted.metric(QStringLiteral("platen_conversions_total{kind=\"pdf\",outcome=\"success\"}")), 3.0);
    QCOMPARE(counted.metric(QStringLiteral("platen_conversions_total{kind=\"image\",outcome=\"success\"}")), 1.0);
    QCOMPARE(counted.metric(QStringLiteral("platen_conversions_total{kind=\"pdf\",outcome=\"failed\"}")), 1.0);
    QCOMPARE(counted.metric(QStringLiteral("platen_conversions_total{kind=\"svg\",outcome=\"invalid\"}")), 1.0);
    // The duration count covers the four PDF jobs that ran, the failed one included.
    QCOMPARE(counted.metric(QStringLiteral("platen_conversion_duration_seconds_count{kind=\"pdf\"}")), 4.0);
    // Five conversions ran on one worker replaced after every second one.
    QCOMPARE(counted.metric(QStringLiteral("platen_worker_restarts_total{reason=\"restart-after\"}")), 2.0);
    // With every request answered, no worker is busy and nothing is queued.
    QCOMPARE(counted.metric(QStringLiteral("platen_busy_workers")), 0.0);
    QCOMPARE(counted.metric(QStringLiteral("platen_queue_length")), 0.0);
    QVERIFY(counted.stop());
}

void tst_PlatenServe::healthAndGracefulStop()
{
    ServeProcess stopping;
    QVERIFY2(stopping.start({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--allow-private-network")}),
             stopping.errors.constData());
    const ServiceAnswer health = stopping.get(QStringLiteral("/health"));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.json().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // Health reports the worker count it was started with.
    QCOMPARE(health.json().value(QStringLiteral("workers")).toInt(), 1);

    web.clearLog();
    std::unique_ptr<PendingAnswer> running(stopping.postJson(QStringLiteral("/convert/pdf"), urlJob(web.urlString(QStringLiteral("/slow.html")), {{"js-delay", 0}})));
    QTRY_VERIFY_WITH_TIMEOUT(!web.requests(QStringLiteral("/slow.html")).isEmpty(), 60000);
    // SIGTERM arrives while the slow conversion is running, since the slow page was already
    // requested.
    QCOMPARE(::kill(pid_t(stopping.pid()), SIGTERM), 0);
    // The conversion under way finishes and is answered; then the service ends on its own.
    QVERIFY(running->wait());
    const ServiceAnswer answer = running->answer();
    QCOMPARE(answer.status, 200);
    QVERIFY(pdfText(answer.body).contains(QStringLiteral("PLATENMARK")));
    // The service then ends on its own, with a normal exit and code 0.
    QTRY_VERIFY_WITH_TIMEOUT(stopping.child().state() == QProcess::NotRunning, 60000);
    QCOMPARE(stopping.child().exitStatus(), QProcess::NormalExit);
    QCOMPARE(stopping.child().exitCode(), 0);
}

QTEST_MAIN(tst_PlatenServe)
#include "tst_platenserve.moc"
