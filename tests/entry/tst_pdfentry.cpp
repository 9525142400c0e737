/*
 * Runs the pdf entry of entry_host in a child process against a server page long enough to span
 * several pages, then checks the PDF with Poppler and the folders left behind. init gives every
 * test fresh temp and work folders. The host's TMPDIR points at temp and it runs in work, so each
 * test can assert that both are empty afterwards. The arguments are the page URL, the paper width
 * and height in inches, and an output path where "-" means standard output and an empty path means
 * no output.
 */
#include "support/hostprocess.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <cmath>
#include <memory>

namespace {

using TestSupport::HostRun;

// The host keeps its temporary files in tempFolder, which the tests watch.
HostRun runHost(const QStringList& arguments, const QString& tempFolder, const QString& workingFolder,
                const QString& standardOutputFile = QString())
{
    // Adds TMPDIR to the child's environment so its temporary files land in a folder the test owns
    // and inspects.
    return TestSupport::runEntryHost(arguments, workingFolder, { QStringLiteral("TMPDIR=") + tempFolder },
                                     standardOutputFile);
}

QStringList entries(const QString& folder)
{
    // Folders and hidden entries count too; only an entry named .runtime is left out of the
    // listing.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".runtime"));
    return names;
}

bool isLetter(Poppler::Document* document, int index)
{
    std::unique_ptr<Poppler::Page> page(document->page(index));
    // Letter is 8.5 by 11 inches, or 612 by 792 points at 72 points per inch; a missing page gives
    // false.
    return page && page->pageSizeF() == QSizeF(612, 792);
}

}

// WebKitHtmlToPdf called by a C host in its own process.
class tst_PdfEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(PLATEN_BINARY_DIR "/tests/entry/entry_host"));
        QVERIFY(server.listen());
        // 120 filler paragraphs push Omega past the first page, so Alpha opens the first page and
        // Omega ends the last.
        QByteArray body = "<html><body style='margin:0'><p style='margin:0'>Alpha first line</p>";
        for (int i = 0; i < 120; ++i)
            body += "<p>Filler paragraph number " + QByteArray::number(i) + "</p>";
        body += "<p>Omega</p></body></html>";
        server.route("/doc", TestHttpResponse::html(body));
    }

    void init()
    {
        // Fresh folders for each test, so one test's leftovers cannot affect another's emptiness
        // checks.
        temp.reset(new QTemporaryDir);
        work.reset(new QTemporaryDir);
        QVERIFY(temp->isValid() && work->isValid());
    }

    void letterPagesWithoutMargins()
    {
        const QString output = work->filePath("letter.pdf");
        const HostRun run = runHost({"pdf", server.urlString("/doc"), "8.5", "11", output},
                                    temp->path(), work->path());
        // The host must end normally with code 0.
        QVERIFY2(run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.err.constData());

        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        // The page is long enough to need at least two pages.
        QVERIFY(document->numPages() >= 2);
        for (int i = 0; i < document->numPages(); ++i)
            QVERIFY2(isLetter(document.get(), i), qPrintable(QString::number(i)));
        const auto words = PdfTestUtil::words(document.get());
        const PdfTestUtil::Word alpha = PdfTestUtil::findWord(words, "Alpha");
        QCOMPARE(alpha.page, 0);
        // No margins: the first word of a page without margins of its own starts at the paper's corner.
        QVERIFY2(alpha.box.left() < 3 && alpha.box.top() < 6,
                 qPrintable(QStringLiteral("%1,%2").arg(alpha.box.left()).arg(alpha.box.top())));
        QCOMPARE(PdfTestUtil::findWord(words, "Omega").page, document->numPages() - 1);
        // The temporary PDF and anything else the host made under TMPDIR are gone.
        QCOMPARE(entries(temp->path()), QStringList());
    }

    void standardOutputCarriesThePdf()
    {
        const HostRun run = runHost({"pdf", server.urlString("/doc"), "8.5", "11", "-"}, temp->path(), work->path());
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.startsWith("%PDF-"));
        // trimmed() drops any trailing newline so the final %%EOF marker can be matched.
        QVERIFY(run.out.trimmed().endsWith("%%EOF"));
        std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(run.out));
        QVERIFY(document);
        QVERIFY(isLetter(document.get(), 0));
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains("Alpha"));
        // Neither the temporary PDF nor its side file is left in the temporary folder, and nothing
        // is written where the host runs.
        QCOMPARE(entries(temp->path()), QStringList());
        QCOMPARE(entries(work->path()), QStringList());
    }

    // A full disk behind standard output fails the call; the temporary PDF and its side file go all
    // the same.
    void standardOutputThatTakesNothing()
    {
        // Standard output is /dev/full, where every write fails for lack of space.
        const HostRun run = runHost({"pdf", server.urlString("/doc"), "8.5", "11", "-"}, temp->path(), work->path(),
                                    QStringLiteral("/dev/full"));
        // The host still ends normally with code 0; the test checks the folders, not the outcome.
        QVERIFY2(run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.err.constData());
        QCOMPARE(entries(temp->path()), QStringList());
        QCOMPARE(entries(work->path()), QStringList());
    }

    void emptyOutputPathWritesNoFile()
    {
        const HostRun run = runHost({"pdf", server.urlString("/doc"), "8.5", "11", ""}, temp->path(), work->path());
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(entries(work->path()), QStringList());
        QCOMPARE(entries(temp->path()), QStringList());
        // The page was still fetched with GET even though no output was written.
        QCOMPARE(server.lastRequest("/doc").method, QByteArray("GET"));
    }

    void twentyCallsInOneProcess()
    {
        // Clears the log so the count below sees only this run's fetches.
        server.clearLog();
        const HostRun run = runHost({"--repeat", "20", "pdf", server.urlString("/doc"), "8.5", "11", "-"},
                                    temp->path(), work->path());
        QVERIFY2(run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.err.constData());
        // The line for the twentieth call shows the loop ran to the end.
        QVERIFY(run.err.contains("call 20 returned"));
        QCOMPARE(server.requests("/doc").size(), 20);
        // Every call wrote a whole document of its own to standard output.
        int start = run.out.indexOf("%PDF-");
        int documents = 0;
        // The first document starts at byte 0, with nothing before it.
        QCOMPARE(start, 0);
        while (start >= 0) {
            const int next = run.out.indexOf("%PDF-", start + 1);
            const QByteArray one = run.out.mid(start, next < 0 ? -1 : next - start);
            std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(one));
            QVERIFY2(document, qPrintable(QString::number(documents)));
            QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains("Alpha"));
            ++documents;
            start = next;
        }
        QCOMPARE(documents, 20);
        QCOMPARE(entries(temp->path()), QStringList());
    }

    void failedCallKeepsTheExistingFile_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        // Each size is refused: a zero width, a NaN height parsed from "nan", and a width of 1e9
        // inches.
        QTest::newRow("zero width") << "0" << "11";
        QTest::newRow("NaN height") << "8.5" << "nan";
        QTest::newRow("absurd width") << "1e9" << "11";
    }

    void failedCallKeepsTheExistingFile()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        const QString output = work->filePath("kept.pdf");
        // Existing content that a failed call must neither replace nor delete.
        QVERIFY(TestSupport::writeFile(output, "the host's old document"));
        const HostRun run = runHost({"pdf", server.urlString("/doc"), width, height, output},
                                    temp->path(), work->path());
        QVERIFY2(run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.err.constData());
        QCOMPARE(TestSupport::readFile(output), QByteArray("the host's old document"));
        // Only kept.pdf remains, with no partial PDF or side file beside it.
        QCOMPARE(entries(work->path()), QStringList{"kept.pdf"});
        QCOMPARE(entries(temp->path()), QStringList());
    }

private:
    TestHttpServer server;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<QTemporaryDir> work;
};

QTEST_MAIN(tst_PdfEntry)
#include "tst_pdfentry.moc"
