#pragma once

// A `platen` ended by Ctrl-C, a supervisor's SIGTERM, a closed terminal or its batch's timeout would
// leave its temporary files behind (the input copied from standard input, the document staged beside
// its target). The command, which owns its signals unlike the library, removes them on SIGTERM, SIGINT
// and SIGHUP and then dies of the same signal, so that its parent still sees it killed.
#include <QString>

namespace SignalCleanup {
void install();
// The empty folder that holds the staged output: removed after the temporary files, so that a
// killed run leaves no folder behind either. One at a time.
void removeFolderOnSignal(const QString& path);
void forgetFolder();
// Removes the temporary files and the staging folder at once, with async-signal-safe calls only: for
// a signal handler, or a watchdog that cannot wait for the thread it stops.
void removeLeftoversNow();
}
