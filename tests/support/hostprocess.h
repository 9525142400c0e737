#pragma once

// Runs a program of the build (the C test host, the platen command) as a child process while this
// process's event loop keeps turning, so that a loopback server living in the test can answer the
// child's requests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace TestSupport {

struct HostRun {
    bool ended = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    // For the entry host: it ended cleanly and reported the given number of calls.
    bool returnedNormally(int calls = 1) const;
    // The lines of err, empty ones left out.
    QStringList errorLines() const;
};

struct HostOptions {
    QString workingFolder;
    // Added to this process's environment, each as "NAME=value".
    QStringList environment;
    QByteArray standardInput;
    // When set, the child's standard output goes to this file instead of HostRun::out.
    QString standardOutputFile;
    int timeoutMs = 240000;
};

// QT_QPA_PLATFORM is offscreen for the child. A child still running at the timeout is killed and
// the run has ended == false.
HostRun runHostProcess(const QString& program, const QStringList& arguments,
                       const HostOptions& options = HostOptions());

// The C host (tests/entry/entry_host) calling the library like a foreign program, run in the given
// folder. Qt's runtime folder goes to <folder>/.runtime, so that it does not appear in a temporary
// folder a test watches.
HostRun runEntryHost(const QStringList& arguments, const QString& workingFolder,
                     const QStringList& environment = QStringList(),
                     const QString& standardOutputFile = QString());

QString entryHostProgram();

}
