#include "engine/decodedpictures.h"

#include <QThread>
#include <QWebSettings>

namespace {

// How long the engine keeps a picture's pixels after it last drew it, with a margin for the clock.
constexpr qint64 engineHoldMs = 1100;
// The engine's own capacities for its memory cache (no dead minimum, 8 MiB at most): set again
// unchanged, they only make it trim itself now.
constexpr int cacheCapacity = 8 << 20;

}

DecodedPictures::DecodedPictures(qint64 budget)
    : budget(budget)
{
    clock.start();
}

void DecodedPictures::pagePrinted(qint64 pictureBytes)
{
    const qint64 now = clock.elapsed();
    if (pictureBytes > 0) {
        held.push_back({now, pictureBytes});
        heldBytes += pictureBytes;
    }
    if (dropReleasable(now))
        trimCache();
    while (heldBytes > budget && !held.empty()) {
        const qint64 wait = held.front().printedAt + engineHoldMs - clock.elapsed();
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
        dropReleasable(clock.elapsed());
        trimCache();
    }
}

bool DecodedPictures::dropReleasable(qint64 now)
{
    bool dropped = false;
    while (!held.empty() && now - held.front().printedAt >= engineHoldMs) {
        heldBytes -= held.front().bytes;
        held.pop_front();
        dropped = true;
    }
    return dropped;
}

void DecodedPictures::trimCache()
{
    QWebSettings::setObjectCacheCapacities(0, cacheCapacity, cacheCapacity);
}
