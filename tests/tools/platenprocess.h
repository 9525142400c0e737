#pragma once

// Runs the built `platen` command through the suite's one child-process helper (support/hostprocess),
// so that a loopback server living in the test answers the command's requests.

#include "support/hostprocess.h"

#include <QString>
#include <QStringList>

inline QString platenProgram()
{
    return QStringLiteral(PLATEN_BINARY_DIR "/tools/platen/platen");
}

inline TestSupport::HostRun runPlaten(const QStringList& arguments, const QByteArray& standardInput = QByteArray(),
                                      int timeoutMs = 120000, const QString& workingDirectory = QString(),
                                      const QStringList& extraEnvironment = QStringList())
{
    TestSupport::HostOptions options;
    options.workingFolder = workingDirectory;
    options.environment = extraEnvironment;
    options.standardInput = standardInput;
    options.timeoutMs = timeoutMs;
    return TestSupport::runHostProcess(platenProgram(), arguments, options);
}
