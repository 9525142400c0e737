/*
 * Checks MHTML archiving through Converter: a local server serves a page with a stylesheet, image
 * and iframe, pages that finish late by a window status or a print call, and a route that resets
 * the connection. run converts once and collects the result flag, HTTP error code, error signals
 * and in-memory output into an Outcome, and MhtmlReader parses the archive from the file or from
 * those bytes. initTestCase must run first to start the server and register the resources whose
 * exact bodies are later compared with the archived parts.
 */
#include "converter/converter.h"
#include "support/archivesite.h"
#include "support/httpserver.h"
#include "support/mhtmlreader.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {


// One conversion's results; httpErrorCode stays 0 when the page loaded without a failure.
struct Outcome {
    bool ok = false;
    int httpErrorCode = 0;
    QStringList errors;
    QByteArray memory;
};

}

class tst_MhtmlOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void archivesThePageWithItsResources();
    void archivesWhenThePageCountsAsDone_data();
    void archivesWhenThePageCountsAsDone();
    void archivesWhatLoadedWhenThePageFails();
    void failsCleanlyOnAnUnwritablePath();
    void keepsTheArchiveInMemoryWithoutAPath();

private:
    MhtmlSettings settingsFor(const QString& page, const QString& outputPath);
    Outcome run(const MhtmlSettings& settings);

    TestHttpServer server;
    QTemporaryDir dir;
    // Resource path to the exact bytes served, filled by serveResources, so that each archived
    // part can be compared byte for byte.
    QHash<QString, QByteArray> bodies;
};

void tst_MhtmlOutput::initTestCase()
{
    QVERIFY(server.listen());
    QVERIFY(dir.isValid());
    // The fragment passed in goes into the served resources, and the returned map lists what was
    // served.
    bodies = ArchiveSite::serveResources(server, " color: rgb(0, 0, 255);");
    QVERIFY(!bodies.isEmpty());
    server.route("/page.html", TestHttpResponse::html(
        "<!DOCTYPE html><html><head><link rel=stylesheet href=style.css></head>"
        "<body><h1>Title</h1><img src=pic.png><iframe src=frame.html></iframe></body></html>"));
    // Sets the status 200 ms after load; the text change happens in the same callback, so it is in
    // the archive only if saving waited for the status.
    server.route("/status.html", TestHttpResponse::html(
        "<body><p id=p>before</p><script>setTimeout(function() {"
        " document.getElementById('p').textContent = 'after the wait'; window.status = 'ready'; }, 200);"
        "</script></body>"));
    server.route("/print.html", TestHttpResponse::html(
        "<body><p id=p>before</p><script>setTimeout(function() {"
        " document.getElementById('p').textContent = 'printed'; window.print(); }, 100);</script></body>"));
    // The connection is reset instead of answered, which gives a network-level failure rather than
    // an HTTP status.
    server.route("/reset.html", TestHttpResponse::reset());
}

MhtmlSettings tst_MhtmlOutput::settingsFor(const QString& page, const QString& outputPath)
{
    MhtmlSettings settings;
    settings.page = server.urlString(page);
    settings.outputPath = outputPath;
    settings.outputFormat = QStringLiteral("mhtml");
    settings.load.jsDelay = 0;
    return settings;
}

Outcome tst_MhtmlOutput::run(const MhtmlSettings& settings)
{
    // Viewport size comes from the settings themselves, with whatever defaults MhtmlSettings
    // holds.
    Converter converter(settings, settings.viewportWidth, settings.viewportHeight);
    QSignalSpy errors(&converter, &Converter::error);
    Outcome outcome;
    outcome.ok = converter.convert();
    // Read after convert(), which is when the load has finished and the code is final.
    outcome.httpErrorCode = converter.httpErrorCode();
    for (const QList<QVariant>& e : errors)
        outcome.errors << e.first().toString();
    outcome.memory = converter.output();
    return outcome;
}

void tst_MhtmlOutput::archivesThePageWithItsResources()
{
    const QString path = dir.filePath("page.mht");
    const Outcome outcome = run(settingsFor("/page.html", path));
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.httpErrorCode, 0);

    const MhtmlDocument doc = MhtmlReader::read(TestSupport::readFile(path));
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    // The first part must be the page itself, located at its full encoded URL.
    QCOMPARE(doc.parts.first().location, server.url("/page.html").toEncoded());
    QVERIFY(doc.parts.first().body.contains("<h1>Title</h1>"));
    QVERIFY(doc.part(server.url("/frame.html").toEncoded()));
    // Every served resource, including the stylesheet's, must be present as its own part with an
    // unchanged body.
    for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it) {
        const MhtmlPart* part = doc.part(server.url(it.key()).toEncoded());
        QVERIFY2(part, qPrintable(it.key()));
        QVERIFY2(part->body == it.value(), qPrintable(it.key()));
    }
}

void tst_MhtmlOutput::archivesWhenThePageCountsAsDone_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("windowStatus");
    QTest::addColumn<int>("jsDelay");
    QTest::addColumn<QByteArray>("text");

    // With no script delay, only waiting for the status "ready" keeps the archive from holding
    // "before".
    QTest::newRow("after the window status") << "/status.html" << "ready" << 0 << QByteArray("after the wait");
    // The delay would last a minute: the print request ends the wait, and the page is archived.
    QTest::newRow("when the page asks to print") << "/print.html" << "" << 60000 << QByteArray("printed");
}

void tst_MhtmlOutput::archivesWhenThePageCountsAsDone()
{
    QFETCH(QString, page);
    QFETCH(QString, windowStatus);
    QFETCH(int, jsDelay);
    QFETCH(QByteArray, text);

    const QString path = dir.filePath("done.mht");
    MhtmlSettings settings = settingsFor(page, path);
    settings.load.windowStatus = windowStatus;
    settings.load.jsDelay = jsDelay;
    QVERIFY(run(settings).ok);
    const MhtmlDocument doc = MhtmlReader::read(TestSupport::readFile(path));
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    QVERIFY(doc.parts.first().body.contains(text));
}

void tst_MhtmlOutput::archivesWhatLoadedWhenThePageFails()
{
    // Under the ignore policy a page that cannot be fetched still ends as a document.
    const QString path = dir.filePath("failed.mht");
    const Outcome outcome = run(settingsFor("/reset.html", path));
    QVERIFY(outcome.ok);
    // Any value above 1000 lies outside the three-digit HTTP status range, so a network failure is
    // expected here rather than a status.
    QVERIFY(outcome.httpErrorCode > 1000);
    const MhtmlDocument doc = MhtmlReader::read(TestSupport::readFile(path));
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    QVERIFY(!doc.parts.isEmpty());
}

void tst_MhtmlOutput::failsCleanlyOnAnUnwritablePath()
{
    QTemporaryDir local;
    // The subfolder does not exist, so the file cannot be opened for writing.
    const Outcome outcome = run(settingsFor("/page.html", local.filePath("missing/page.mht")));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.errors, QStringList { QStringLiteral("Could not write to output file") });
    // AllEntries also counts folders, so the missing folder must not have been created, and no
    // temporary file may be left behind either.
    QVERIFY(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void tst_MhtmlOutput::keepsTheArchiveInMemoryWithoutAPath()
{
    // An empty path leaves the whole archive in Converter::output(), including binary parts such
    // as the image.
    const Outcome outcome = run(settingsFor("/page.html", QString()));
    QVERIFY(outcome.ok);
    const MhtmlDocument doc = MhtmlReader::read(outcome.memory);
    QVERIFY2(doc.isValid(), qPrintable(doc.problem));
    QVERIFY(doc.part(server.url("/pic.png").toEncoded()));
}

QTEST_MAIN(tst_MhtmlOutput)
#include "tst_mhtmloutput.moc"
