// `platen batch`: many conversions in worker processes. A job that hangs is killed at its timeout and
// one that fails is reported, and neither costs the others their output; a malformed line stops the
// batch before anything runs.

#include "platenprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

// Processes whose command line mentions text.
int processesMentioning(const QByteArray& text)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isProcess = false;
        entry.toInt(&isProcess);
        if (isProcess && TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(text))
            ++count;
    }
    return count;
}

int pdfPages(const QString& path)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    return document ? document->numPages() : 0;
}

QString example(const QString& name)
{
    return TestSupport::sourcePath(QStringLiteral("examples/") + name);
}

}

class tst_PlatenBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hungAndFailedJobsDoNotStopTheOthers();
    void jobsFromStandardInput();
    void workersEndWithTheBatch();
    void malformedLineStopsTheBatch_data();
    void malformedLineStopsTheBatch();

private:
    QTemporaryDir dir;
};

void tst_PlatenBatch::initTestCase()
{
    QVERIFY(dir.isValid());
    // A page whose script never ends: the engine never interrupts it, so only a kill stops the job.
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("endless.html")),
                                   "<html><body><p>Never printed</p><script>while (true) {}</script></body></html>"));
}

void tst_PlatenBatch::hungAndFailedJobsDoNotStopTheOthers()
{
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QByteArray jobs = QStringLiteral(
        "# examples and two that go wrong\n"
        "pdf '%1' '%2/report.pdf'\n"
        "\n"
        "pdf %3 %2/endless.pdf\n"
        "pdf \"%4\" \"%2/my invoice.pdf\" --paper Letter\n"
        "pdf %2/missing.html %2/missing.pdf\n"
        "svg %5 %2/chart.svg   # drawn by its script\n"
        "image %5 %2/chart.png --crop 0,0,300,200\n")
                                .arg(example(QStringLiteral("report.html")), out, dir.filePath(QStringLiteral("endless.html")),
                                     example(QStringLiteral("invoice.html")), example(QStringLiteral("chart.html")))
                                .toUtf8();
    const QString jobsFile = dir.filePath(QStringLiteral("jobs.txt"));
    QVERIFY(TestSupport::writeFile(jobsFile, jobs));

    const TestSupport::HostRun result = runPlaten({"batch", jobsFile, "--jobs", "2", "--timeout", "4"});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 1);
    const QString messages = QString::fromLocal8Bit(result.err);

    // The four good jobs all delivered.
    QVERIFY(pdfPages(out + QStringLiteral("/report.pdf")) >= 3);
    QCOMPARE(pdfPages(out + QStringLiteral("/my invoice.pdf")), 1);
    QVERIFY(TestSupport::readFile(out + QStringLiteral("/chart.svg")).contains("<svg"));
    QCOMPARE(QImage(out + QStringLiteral("/chart.png")).size(), QSize(300, 200));

    // The two bad ones are named by their line, with the reason.
    QVERIFY2(messages.contains(QRegularExpression(QStringLiteral("FAILED line 4 \\(pdf \\S+endless.html \\S+endless.pdf\\): timed out after 4 s"))),
             qPrintable(messages));
    QVERIFY2(messages.contains(QRegularExpression(QStringLiteral("FAILED line 6 \\(.*\\): failed with exit code 1\\n    platen: cannot read input file"))),
             qPrintable(messages));
    QVERIFY(!QFile::exists(out + QStringLiteral("/endless.pdf")));
    QVERIFY(messages.contains(QRegularExpression(QStringLiteral("platen batch: 6 jobs in [0-9.]+ s: 4 succeeded, 2 failed"))));
    // The summary names the failed lines again.
    QVERIFY2(messages.contains(QRegularExpression(QStringLiteral("platen batch: 6 jobs in [0-9.]+ s: 4 succeeded, 2 failed \\(lines 4, 6\\)\n"))),
             qPrintable(messages));
    QCOMPARE(messages.count(QStringLiteral("FAILED")), 2);
}

void tst_PlatenBatch::jobsFromStandardInput()
{
    const QString out = dir.filePath(QStringLiteral("stdin"));
    QDir().mkpath(out);
    const QByteArray jobs = QStringLiteral("  # comment\n\npdf %1 %2/a.pdf\nplaten pdf %1 %2/b\\ c.pdf --margin=0\n")
                                .arg(example(QStringLiteral("invoice.html")), out)
                                .toUtf8();
    const TestSupport::HostRun result = runPlaten({"batch", "-", "--jobs=1"}, jobs);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(pdfPages(out + QStringLiteral("/a.pdf")), 1);
    QCOMPARE(pdfPages(out + QStringLiteral("/b c.pdf")), 1);
    QVERIFY2(result.err.contains("platen batch: 2 jobs in"), result.err.constData());
}

void tst_PlatenBatch::workersEndWithTheBatch()
{
    // Two workers held by endless scripts, no timeout: only the end of the batch can end them.
    const QString jobsFile = dir.filePath(QStringLiteral("orphans.txt"));
    const QString endless = dir.filePath(QStringLiteral("endless.html"));
    const QString marker = dir.filePath(QStringLiteral("orphan-"));
    QVERIFY(TestSupport::writeFile(jobsFile, QStringLiteral("pdf %1 %2a.pdf\npdf %1 %2b.pdf\n").arg(endless, marker).toUtf8()));
    QProcess batch;
    batch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    batch.start(platenProgram(), {"batch", jobsFile, "--jobs", "2", "--timeout", "0"});
    QVERIFY(batch.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(processesMentioning(marker.toLocal8Bit()), 2, 20000);
    batch.kill();
    QVERIFY(batch.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(processesMentioning(marker.toLocal8Bit()), 0, 10000);
}

void tst_PlatenBatch::malformedLineStopsTheBatch_data()
{
    QTest::addColumn<QString>("badLine");
    QTest::addColumn<QString>("message");

    QTest::newRow("unterminated quote") << "pdf \"unclosed.html out.pdf" << "line 3: unterminated \" quote";
    QTest::newRow("unknown option") << "pdf a.html b.pdf --colour" << "line 3: Unknown option 'colour'";
    QTest::newRow("missing output") << "svg a.html" << "line 3: missing OUTPUT";
    QTest::newRow("standard output") << "pdf a.html -" << "line 3: \"-\" (standard input or output) cannot be used in a batch";
    QTest::newRow("nested batch") << "batch other.txt" << "line 3: a batch cannot run another batch";
}

void tst_PlatenBatch::malformedLineStopsTheBatch()
{
    QFETCH(QString, badLine);
    QFETCH(QString, message);
    const QString out = dir.filePath(QStringLiteral("bad"));
    QDir().mkpath(out);
    const QString jobsFile = dir.filePath(QStringLiteral("bad.txt"));
    QVERIFY(TestSupport::writeFile(jobsFile, QStringLiteral("pdf %1 %2/first.pdf\n\n%3\n")
                                                 .arg(example(QStringLiteral("invoice.html")), out, badLine)
                                                 .toUtf8()));
    const TestSupport::HostRun result = runPlaten({"batch", jobsFile});
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 1);
    const QStringList lines = result.errorLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("platen batch: %1 %2").arg(jobsFile, message)), qPrintable(lines.first()));
    // Checked before anything ran: the good first line produced nothing.
    QVERIFY(QDir(out).isEmpty());
}

QTEST_GUILESS_MAIN(tst_PlatenBatch)
#include "tst_platenbatch.moc"
