// A successful library call writes nothing of Qt's own to its host's standard error: not the note
// about an unset XDG_RUNTIME_DIR that every call without a desktop session used to print, nor anything
// else Qt or the engine says about themselves. The host's standard error is the host's.

#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_EntryQuietness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void successfulCallIsSilent_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("calls");

        const QString report = TestSupport::sourcePath(QStringLiteral("examples/report.html"));
        QTest::newRow("pdf") << QStringList {"pdf", report, "8.5", "11", "@DIR@/r.pdf", "--links", "1", "--js-delay", "0"} << 1;
        QTest::newRow("svg") << QStringList {"svg", report, "@DIR@/r.svg", "--width", "1024", "--js-delay", "0"} << 1;
        QTest::newRow("image") << QStringList {"image", report, "@DIR@/r.jpg", "--width", "1024", "--js-delay", "0"} << 1;
        QTest::newRow("pdf, three calls in one process")
            << QStringList {"--repeat", "3", "pdf", report, "8.5", "11", "@DIR@/r.pdf", "--js-delay", "0"} << 3;
    }

    void successfulCallIsSilent()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, calls);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        arguments.replaceInStrings(QStringLiteral("@DIR@"), dir.path());

        TestSupport::HostOptions options;
        options.workingFolder = dir.path();
        // As under a service manager or in a container: no session, so no runtime folder.
        options.environment << QStringLiteral("XDG_RUNTIME_DIR=");
        const TestSupport::HostRun run = TestSupport::runHostProcess(TestSupport::entryHostProgram(), arguments, options);
        QVERIFY2(run.returnedNormally(calls), run.err.constData());
        // What the host itself reports about its calls is all there is.
        QStringList lines = QString::fromLocal8Bit(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines = lines.filter(QRegularExpression(QStringLiteral("^(?!entry_host: call \\d+ returned)")));
        QVERIFY2(lines.isEmpty(), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(tst_EntryQuietness)
#include "tst_entryquietness.moc"
