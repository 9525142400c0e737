#pragma once

// Runs the built `platen` command as a child process while the test's event loop keeps turning, so
// that a loopback server living in the test can answer the command's requests.

#include "support/hostprocess.h"

#include <QProcess>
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
    TestSupport::HostOptions options;
    options.workingFolder = workingDirectory;
    options.environment = extraEnvironment;
    options.standardInput = standardInput;
    options.timeoutMs = timeoutMs;
    const TestSupport::HostRun run = TestSupport::runHostProcess(platenProgram(), arguments, options);
    PlatenResult result;
    result.finished = run.ended;
    if (run.ended) {
        result.exitCode = run.exitCode;
        result.exitStatus = run.exitStatus;
    }
    result.standardOutput = run.out;
    result.standardError = run.err;
    return result;
}
