#pragma once

#include <functional>

// Where and when an entry call runs. Calls take one process-wide lock, so a second call, from any
// thread, waits until the first has returned. Without a Qt application of the host's own, every call
// runs on one thread that the library starts at its first call and keeps for the life of the process:
// the engine binds its caches, timers and interned names to the thread it first ran on, and a page
// converted on any other thread loses its style sheets (and can wait for ever on a timer). A host with
// its own application object has its calls run on the calling thread, which must be the application's.
namespace EntryThread {

// Runs job as described and returns once it has run. False, without running it, when the host's own
// application lives on another thread than the caller's.
bool run(const std::function<void()>& job);

}
