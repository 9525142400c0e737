/*
 * Runs real entry calls in a separate host process with chosen environment variables and checks
 * their effects: whether a page can pull in a local file through an iframe, whether a stalled
 * server makes a call give up after the configured timeout, and how a malformed timeout is
 * reported. A local HTTP server serves the stalling and normal pages; each test gets fresh
 * temporary folders. Results come from the host's standard error and, for the file test, from the
 * text Poppler extracts from the written PDF.
 */
#include "support/hostprocess.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

namespace {

// True only when the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

}

// The environment variables that give every entry call the protections of the command: blocking
// local files and the load timeout, read at each call.
class tst_EntryEnvironment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One server serves every test; routes are added by the tests that need them.
    void initTestCase() { QVERIFY(server.listen()); }

    void init()
    {
        // Resetting deletes the previous test's folders before new ones are made, so no output
        // from an earlier row can satisfy a later check.
        work.reset(new QTemporaryDir);
        // The secret lives in a folder apart from the page's, so allowing or blocking that folder
        // alone decides whether the iframe loads.
        secrets.reset(new QTemporaryDir);
        QVERIFY(work->isValid() && secrets->isValid());
    }

    void localFiles_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("not set") << QStringList() << true;
        QTest::newRow("set to 0") << QStringList {"PLATEN_BLOCK_LOCAL_FILES=0"} << true;
        QTest::newRow("blocked") << QStringList {"PLATEN_BLOCK_LOCAL_FILES=1"} << false;
        QTest::newRow("blocked, another folder allowed")
            << QStringList {"PLATEN_BLOCK_LOCAL_FILES=1", "PLATEN_ALLOWED_PATHS=/nonexistent:/usr/share"} << false;
        QTest::newRow("blocked, the folder allowed")
            << QStringList {"PLATEN_BLOCK_LOCAL_FILES=1", "PLATEN_ALLOWED_PATHS=/nonexistent:%secrets%"} << true;
    }

    // A page handed to WebKitHtmlToPdf embeds a local file through file:// only when allowed.
    void localFiles()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, embedded);
        const QString secret = secrets->filePath(QStringLiteral("secret.html"));
        QVERIFY(writeFile(secret, "<p>Confidential salary table</p>"));
        const QString page = work->filePath(QStringLiteral("page.html"));
        QVERIFY(writeFile(page, "<p>Visible cover text</p><iframe style='width:500px;height:200px' src='"
                                    + QUrl::fromLocalFile(secret).toEncoded() + "'></iframe>"));
        // The secrets folder is known only after init(), so the placeholder is filled in here.
        environment.replaceInStrings(QStringLiteral("%secrets%"), secrets->path());
        const QString output = work->filePath(QStringLiteral("out.pdf"));
        const TestSupport::HostRun run
            = TestSupport::runEntryHost({"pdf", page, "8.5", "11", output}, work->path(), environment);
        QVERIFY2(run.returnedNormally(), run.err.constData());

        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        QString text;
        for (int i = 0; i < document->numPages(); ++i)
            text += PdfTestUtil::pageText(document.get(), i);
        // The cover text must always be present, so a missing secret shows blocking and not a
        // failed conversion.
        QVERIFY2(text.contains(QStringLiteral("Visible cover text")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("Confidential")), embedded);
    }

    void loadTimeout_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("svg") << "svg";
        QTest::newRow("mhtml") << "mhtml";
    }

    // A server that accepts and never answers holds a call only for PLATEN_LOAD_TIMEOUT, and the call
    // says that it failed.
    void loadTimeout()
    {
        QFETCH(QString, entry);
        server.route(QStringLiteral("/stall"), TestHttpResponse::stall());
        QStringList arguments {entry, server.urlString(QStringLiteral("/stall"))};
        // The pdf entry also takes the two page dimensions before OUTPUT; the others do not.
        if (entry == QLatin1String("pdf"))
            arguments << "8.5" << "11";
        // The output's suffix is the entry's name, for example out.svg.
        arguments << work->filePath(QStringLiteral("out.") + entry);
        const TestSupport::HostRun run
            = TestSupport::runEntryHost(arguments, work->path(), {QStringLiteral("PLATEN_LOAD_TIMEOUT=1")});
        QVERIFY2(run.returnedNormally(), run.err.constData());
        // The exact message, trailing space and newline included, is what the entry prints when
        // the load fails.
        QVERIFY2(run.err.contains("Exit with code 1 due to http error: 1004 \n"), run.err.constData());
    }

    // A value that is not a number of seconds is told and leaves the default in force.
    void badLoadTimeout()
    {
        server.route(QStringLiteral("/page"), TestHttpResponse::html("<p>fine</p>"));
        const TestSupport::HostRun run = TestSupport::runEntryHost(
            {"pdf", server.urlString(QStringLiteral("/page")), "8.5", "11", work->filePath("out.pdf")},
            work->path(), {QStringLiteral("PLATEN_LOAD_TIMEOUT=soon")});
        QVERIFY2(run.returnedNormally(), run.err.constData());
        QVERIFY2(run.err.contains("PLATEN_LOAD_TIMEOUT must be a number of seconds from 0 to 86400, not \"soon\""),
                 run.err.constData());
        // The file exists, showing that the bad value only warned and the conversion still ran
        // under the default timeout.
        QVERIFY(QFile::exists(work->filePath("out.pdf")));
    }

private:
    // Shared by all tests; it starts listening once in initTestCase().
    TestHttpServer server;
    // Recreated in init() before every test and row; it holds the page and the output.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QTemporaryDir> secrets;
};

QTEST_MAIN(tst_EntryEnvironment)
#include "tst_entryenvironment.moc"
