#pragma once

#include <QString>

#include <memory>
#include <string>

// The Prometheus metrics of a service: conversions by kind and outcome, how long they took, the queue,
// the busy workers and the worker replacements. Safe to update from many threads.
class ServiceMetrics {
public:
    // outcome: "success", "failed" (the page failed), "timeout", "crash", "rejected" (queue full),
    // "invalid" (a refused request).
    ServiceMetrics();
    ~ServiceMetrics();

    void countConversion(const QString& kind, const char* outcome);
    void observeDuration(const QString& kind, double seconds);
    void countWorkerRestart(const char* reason);
    void setQueue(int waiting, int busyWorkers, int workers);
    // The text format of Prometheus.
    std::string text() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
