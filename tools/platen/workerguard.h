#pragma once

// A batch worker must not outlive its batch: a batch stopped by a supervisor would otherwise leave its
// running conversions behind, and one held by an endless page script would never end. When started by
// a batch (PLATEN_BATCH_PARENT holds the batch's process id), the worker asks the system to terminate it
// (SIGTERM, see SignalCleanup) as soon as its parent goes, and ends at once when the parent is already gone.
namespace WorkerGuard {
void tieToBatch();
}
