// A `platen` ended by a signal (Ctrl-C, a supervisor's SIGTERM, a closed terminal, its batch's
// timeout) removes its temporary files first and still dies of that signal.

#include "platenprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QByteArray endlessPage = "<html><body><p>Never printed</p><script>while (true) {}</script></body></html>";

// Everything in a folder, hidden files and folders included.
QStringList contents(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QProcessEnvironment environmentWith(const QString& temporaryFolder, const QString& runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    // Qt would otherwise make its runtime folder in the temporary folder the test watches.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

}

class tst_PlatenSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signalRemovesTemporaryInput_data();
    void signalRemovesTemporaryInput();
    void timedOutBatchJobLeavesNothing();

private:
    QTemporaryDir dir;
    QString runtime;
};

void tst_PlatenSignals::initTestCase()
{
    QVERIFY(dir.isValid());
    runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_PlatenSignals::signalRemovesTemporaryInput_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("output");

    QTest::newRow("SIGTERM, PDF file") << int(SIGTERM) << QStringLiteral("out.pdf");
    QTest::newRow("SIGINT, PDF file") << int(SIGINT) << QStringLiteral("out.pdf");
    QTest::newRow("SIGHUP, PDF file") << int(SIGHUP) << QStringLiteral("out.pdf");
    QTest::newRow("SIGTERM, PDF to standard output") << int(SIGTERM) << QStringLiteral("-");
}

void tst_PlatenSignals::signalRemovesTemporaryInput()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, output);

    QTemporaryDir temporary;
    QTemporaryDir target;
    QVERIFY(temporary.isValid() && target.isValid());
    const QString outputPath = output == QLatin1String("-") ? output : target.filePath(output);

    QProcess platen;
    platen.setProcessEnvironment(environmentWith(temporary.path(), runtime));
    platen.setStandardOutputFile(QProcess::nullDevice());
    platen.start(platenProgram(), {"pdf", "-", outputPath, "--quiet"});
    QVERIFY(platen.waitForStarted());
    platen.write(endlessPage);
    platen.closeWriteChannel();

    // The page is copied from standard input into the temporary folder, then its script holds the
    // process for good.
    // (Output to standard output is also staged in the temporary folder, in a folder of its own.)
    const auto copiedPage = [&temporary]() {
        const QStringList pages = contents(temporary.path()).filter(QRegularExpression(QStringLiteral("\\.html$")));
        return pages.isEmpty() ? QString() : temporary.filePath(pages.first());
    };
    QTRY_VERIFY_WITH_TIMEOUT(!copiedPage().isEmpty() && QFileInfo(copiedPage()).size() == endlessPage.size(), 60000);
    QVERIFY2(QFileInfo(copiedPage()).fileName().startsWith(QStringLiteral("wktemp-")),
             qPrintable(contents(temporary.path()).join(QLatin1Char(' '))));
    QTest::qWait(1000);
    QCOMPARE(platen.state(), QProcess::Running);

    QCOMPARE(::kill(static_cast<pid_t>(platen.processId()), signalNumber), 0);
    QVERIFY(platen.waitForFinished(30000));
    // Killed by the signal it got, as the default action would have left it.
    QCOMPARE(platen.exitStatus(), QProcess::CrashExit);
    QCOMPARE(platen.exitCode(), signalNumber);
    QCOMPARE(contents(temporary.path()), QStringList());
    QCOMPARE(contents(target.path()), QStringList());
}

void tst_PlatenSignals::timedOutBatchJobLeavesNothing()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString pages = dir.filePath(QStringLiteral("pages"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(pages) && QDir().mkpath(out));
    const QString endless = pages + QStringLiteral("/endless.html");
    QVERIFY(TestSupport::writeFile(endless, endlessPage));
    const QString jobsFile = pages + QStringLiteral("/jobs.txt");
    QVERIFY(TestSupport::writeFile(jobsFile, QStringLiteral("pdf %1 %2/endless.pdf\nimage %1 %2/endless.png\n")
                                                 .arg(endless, out).toUtf8()));

    QProcess batch;
    batch.setProcessEnvironment(environmentWith(temporary.path(), runtime));
    batch.setStandardOutputFile(QProcess::nullDevice());
    batch.start(platenProgram(), {"batch", jobsFile, "--jobs", "2", "--timeout", "2"});
    QVERIFY(batch.waitForStarted());
    QVERIFY(batch.waitForFinished(120000));
    QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch.exitCode(), 1);
    const QString messages = QString::fromLocal8Bit(batch.readAllStandardError());
    QCOMPARE(messages.count(QStringLiteral("timed out after 2 s and was killed")), 2);

    QCOMPARE(contents(out), QStringList());
    QCOMPARE(contents(temporary.path()), QStringList());
    QCOMPARE(contents(pages), (QStringList {QStringLiteral("endless.html"), QStringLiteral("jobs.txt")}));
}

QTEST_GUILESS_MAIN(tst_PlatenSignals)
#include "tst_platensignals.moc"
