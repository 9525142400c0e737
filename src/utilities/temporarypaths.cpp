#include "utilities/temporarypaths.h"

#include <QFile>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// A conversion has at most a few temporary files at once (pages given as text, the document and its
// side file); the spare slots cover several converters in one host.
constexpr int slotCount = 32;

struct Slot {
    volatile std::sig_atomic_t inUse;
    char path[PATH_MAX];
};

Slot registry[slotCount];
// Orders add() and remove() between threads; the handler never takes it.
std::mutex claiming;

}

namespace TemporaryPaths {

bool add(const QString& path)
{
    return add(QFile::encodeName(path));
}

bool add(const QByteArray& encoded)
{
    if (encoded.isEmpty() || encoded.size() >= PATH_MAX)
        return false;
    std::lock_guard<std::mutex> lock(claiming);
    for (Slot& slot : registry) {
        if (slot.inUse)
            continue;
        std::memcpy(slot.path, encoded.constData(), static_cast<size_t>(encoded.size()) + 1);
        // The bytes are complete before a handler, in this thread or another, may read them.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        slot.inUse = 1;
        return true;
    }
    return false;
}

void remove(const QString& path)
{
    remove(QFile::encodeName(path));
}

void remove(const QByteArray& encoded)
{
    if (encoded.isEmpty() || encoded.size() >= PATH_MAX)
        return;
    std::lock_guard<std::mutex> lock(claiming);
    for (Slot& slot : registry) {
        if (slot.inUse && std::strcmp(slot.path, encoded.constData()) == 0) {
            slot.inUse = 0;
            // No handler reads the slot once it is free, so add() may write over it.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            return;
        }
    }
}

void removeAllNow()
{
    for (Slot& slot : registry) {
        if (!slot.inUse)
            continue;
        // The path is read only after the flag said it is complete.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        ::unlink(slot.path);
    }
}

int count()
{
    std::lock_guard<std::mutex> lock(claiming);
    int used = 0;
    for (const Slot& slot : registry)
        used += slot.inUse ? 1 : 0;
    return used;
}

}
