#pragma once

// Runs the built `platen` command as a child process while the test's event loop keeps turning, so
// that a loopback server living in the test can answer the command's requests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct PlatenResult {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;

    QStringList errorLines() const
    {
        return QString::fromLocal8Bit(standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

inline QString platenProgram()
{
    return QStringLiteral(PLATEN_BINARY_DIR "/tools/platen/platen");
}

inline PlatenResult runPlaten(const QStringList& arguments, const QByteArray& standardInput = QByteArray(),
                              int timeoutMs = 120000, const QString& workingDirectory = QString(),
                              const QStringList& extraEnvironment = QStringList())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& assignment : extraEnvironment)
        environment.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(platenProgram(), arguments);
    PlatenResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!standardInput.isEmpty())
        process.write(standardInput);
    process.closeWriteChannel();
    // waitForFinished would block the loop that the test's server answers from.
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(5);
        result.standardOutput += process.readAllStandardOutput();
        result.standardError += process.readAllStandardError();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.standardOutput += process.readAllStandardOutput();
    result.standardError += process.readAllStandardError();
    result.finished = true;
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    return result;
}
