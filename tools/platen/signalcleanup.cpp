#include "signalcleanup.h"

#include "utilities/temporarypaths.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace SignalCleanup {

namespace {
// Written only while stagingFolderSet is false, so that the handler sees a whole path or none.
char stagingFolder[4096];
std::atomic<bool> stagingFolderSet {false};
}

void removeLeftoversNow()
{
    TemporaryPaths::removeAllNow();
    if (stagingFolderSet.load())
        rmdir(stagingFolder);
}

namespace {

const int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};


// Only async-signal-safe calls: unlink(2), sigaction(2) and raise(3).
void removeTemporaryFilesAndDie(int signalNumber)
{
    removeLeftoversNow();
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    // Blocked while the handler runs; delivered with the default action as soon as it returns.
    raise(signalNumber);
}

}

void install()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeTemporaryFilesAndDie;
    // A second signal of another kind waits instead of interrupting the removal.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : handledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : handledSignals) {
        struct sigaction previous;
        // A hang-up or interrupt the caller chose to ignore (nohup, a shell's background job) stays
        // ignored; SIGTERM never is, since it is how a batch ends its workers.
        if (signalNumber != SIGTERM && sigaction(signalNumber, nullptr, &previous) == 0
            && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

void removeFolderOnSignal(const QString& path)
{
    stagingFolderSet.store(false);
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.size() >= int(sizeof stagingFolder))
        return;
    std::memcpy(stagingFolder, encoded.constData(), size_t(encoded.size()) + 1);
    stagingFolderSet.store(true);
}

void forgetFolder()
{
    stagingFolderSet.store(false);
}

}
