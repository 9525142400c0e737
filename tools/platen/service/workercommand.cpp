#include "workercommand.h"

#include "amqpconsumer.h"
#include "conversionservice.h"
#include "serviceoptions.h"
#include "workerpool.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace WorkerCommand {

int run(const QStringList& arguments, const QString& program)
{
    ServiceStart start;
    const int early = start.begin(QStringLiteral("worker"), arguments);
    if (early >= 0)
        return early;
    ServiceOptions& options = start.options;
    const QTemporaryDir& jobsRoot = *start.jobsRoot;
    // Jobs of a lost connection may still hold workers when the next connection takes new ones:
    // those wait instead of being refused.
    options.limits.maxQueue = options.limits.workers;
    WorkerPool pool(program, options.limits);
    if (!pool.start()) {
        std::fprintf(stderr, "platen worker: cannot start the workers (%s)\n", program.toLocal8Bit().constData());
        return 1;
    }
    ConversionService service(pool, options.policy, jobsRoot.path());
    AmqpConsumer consumer(service, options.limits.workers, options.amqpUrl, options.queue);
    std::thread stopper([&] {
        int signalNumber = 0;
        sigwait(&start.stopSignals, &signalNumber);
        std::fprintf(stderr, "platen worker: stopping: no new jobs, finishing the running ones\n");
        consumer.stop();
    });
    const int code = consumer.run();
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    pool.shutdown();
    std::fprintf(stderr, "platen worker: stopped\n");
    return code;
}

}
