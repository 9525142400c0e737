#include "workerguard.h"

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace WorkerGuard {

void tieToBatch()
{
    const QByteArray parent = qgetenv("PLATEN_BATCH_PARENT");
    if (parent.isEmpty())
        return;
    bool ok = false;
    const qint64 parentId = parent.toLongLong(&ok);
    if (!ok)
        return;
#ifdef Q_OS_LINUX
    // SIGTERM rather than SIGKILL: the worker's handler removes its temporary files before it dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    // The batch may have gone before the request above was made.
    if (static_cast<qint64>(getppid()) != parentId)
        std::_Exit(1);
}

}
