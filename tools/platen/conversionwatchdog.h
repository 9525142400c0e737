#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// The --timeout of a single conversion. The engine runs page scripts on the main thread and never
// interrupts them, so nothing on that thread can end a conversion whose script loops for ever: a
// thread of its own watches the clock and, at the limit, says so, removes the temporary files and
// ends the process with exit status 1. The output is never replaced then (it is renamed into place
// only at the very end of a conversion).
class ConversionWatchdog {
public:
    // 0 seconds or less watches nothing.
    explicit ConversionWatchdog(int seconds);
    // Stops watching: the conversion ended in time.
    ~ConversionWatchdog();
    ConversionWatchdog(const ConversionWatchdog&) = delete;
    ConversionWatchdog& operator=(const ConversionWatchdog&) = delete;

private:
    void watch(int seconds);

    std::mutex mutex;
    std::condition_variable stopped;
    bool ended = false;
    std::thread thread;
};
