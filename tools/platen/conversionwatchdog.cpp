#include "conversionwatchdog.h"

#include "signalcleanup.h"

#include "utilities/temporarypaths.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

ConversionWatchdog::ConversionWatchdog(int seconds)
{
    if (seconds > 0)
        thread = std::thread([this, seconds] { watch(seconds); });
}

ConversionWatchdog::~ConversionWatchdog()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    stopped.notify_all();
    thread.join();
}

void ConversionWatchdog::watch(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (stopped.wait_for(lock, std::chrono::seconds(seconds), [this] { return ended; }))
        return;
    // The main thread may be stuck in a script: nothing is asked of it. The progress line, if any,
    // is ended first so that the message stands on a line of its own.
    std::fprintf(stderr, "\nplaten: the conversion took longer than %d s (--timeout) and was stopped; nothing was written\n",
                 seconds);
    std::fflush(stderr);
    SignalCleanup::removeLeftoversNow();
    _exit(1);
}
