#include "servicemetrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

struct ServiceMetrics::Private {
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    prometheus::Family<prometheus::Counter>& conversions = prometheus::BuildCounter()
        .Name("platen_conversions_total")
        .Help("Conversions asked of the service, by kind and outcome")
        .Register(*registry);
    prometheus::Family<prometheus::Histogram>& durations = prometheus::BuildHistogram()
        .Name("platen_conversion_duration_seconds")
        .Help("Time a worker spent on a conversion, by kind")
        .Register(*registry);
    prometheus::Family<prometheus::Counter>& restarts = prometheus::BuildCounter()
        .Name("platen_worker_restarts_total")
        .Help("Workers replaced, by reason: restart-after, crash, timeout")
        .Register(*registry);
    prometheus::Gauge& queue = prometheus::BuildGauge()
        .Name("platen_queue_length")
        .Help("Conversions waiting for a free worker")
        .Register(*registry)
        .Add({});
    prometheus::Gauge& busy = prometheus::BuildGauge()
        .Name("platen_busy_workers")
        .Help("Workers converting a page")
        .Register(*registry)
        .Add({});
    prometheus::Gauge& workers = prometheus::BuildGauge()
        .Name("platen_workers")
        .Help("Workers of the service")
        .Register(*registry)
        .Add({});
};

ServiceMetrics::ServiceMetrics()
    : d(new Private)
{
}

ServiceMetrics::~ServiceMetrics() = default;

void ServiceMetrics::countConversion(const QString& kind, const char* outcome)
{
    d->conversions.Add({{"kind", kind.toStdString()}, {"outcome", outcome}}).Increment();
}

void ServiceMetrics::observeDuration(const QString& kind, double seconds)
{
    static const prometheus::Histogram::BucketBoundaries buckets {0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};
    d->durations.Add({{"kind", kind.toStdString()}}, buckets).Observe(seconds);
}

void ServiceMetrics::countWorkerRestart(const char* reason)
{
    d->restarts.Add({{"reason", reason}}).Increment();
}

void ServiceMetrics::setQueue(int waiting, int busyWorkers, int workers)
{
    d->queue.Set(waiting);
    d->busy.Set(busyWorkers);
    d->workers.Set(workers);
}

std::string ServiceMetrics::text() const
{
    return prometheus::TextSerializer().Serialize(d->registry->Collect());
}
