/*
 * Starts a child program with Qt's offscreen platform and extra environment, feeds it standard
 * input, then waits by spinning a local event loop instead of blocking, so a server on this thread
 * keeps answering the child. runEntryHost adds a runtime folder under the working folder and
 * delegates to runHostProcess. HostRun gathers the exit state and captured output for the test to
 * inspect.
 */
#include "support/hostprocess.h"

#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTimer>

namespace TestSupport {

bool HostRun::returnedNormally(int calls) const
{
    // The marker is counted exactly, so returnedNormally(2) fails for one reported call and also
    // for three.
    return ended && exitStatus == QProcess::NormalExit && exitCode == 0 && err.count("entry_host: call ") == calls;
}

QStringList HostRun::errorLines() const
{
    return QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

HostRun runHostProcess(const QString& program, const QStringList& arguments, const HostOptions& options)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& assignment : options.environment)
        environment.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    if (!options.workingFolder.isEmpty())
        process.setWorkingDirectory(options.workingFolder);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile);

    HostRun run;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    // Closing the write channel gives the child end-of-file on standard input, even when nothing
    // was written.
    process.closeWriteChannel();

    // waitForFinished would block the loop that the test's server answers from.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(options.timeoutMs);
        loop.exec();
    }
    // Still running after the deadline: the child is killed and ended stays false, but the output
    // it produced is kept for diagnosis.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }
    run.ended = true;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString entryHostProgram()
{
    return QStringLiteral(PLATEN_BINARY_DIR "/tests/entry/entry_host");
}

HostRun runEntryHost(const QStringList& arguments, const QString& workingFolder, const QStringList& environment,
                     const QString& standardOutputFile)
{
    HostOptions options;
    options.workingFolder = workingFolder;
    options.environment = environment;
    options.environment << QStringLiteral("XDG_RUNTIME_DIR=") + workingFolder + QStringLiteral("/.runtime");
    options.standardOutputFile = standardOutputFile;
    return runHostProcess(entryHostProgram(), arguments, options);
}

}
