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
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(ServiceOptions::helpText(QStringLiteral("worker")).toLocal8Bit().constData(), stdout);
        return 0;
    }
    ServiceOptions options;
    QString why;
    if (!options.parse(QStringLiteral("worker"), arguments, &why)) {
        std::fprintf(stderr, "platen worker: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QTemporaryDir jobsRoot(QDir::tempPath() + QStringLiteral("/platen-worker-XXXXXX"));
    if (!jobsRoot.isValid()) {
        std::fprintf(stderr, "platen worker: cannot make a temporary folder: %s\n", jobsRoot.errorString().toLocal8Bit().constData());
        return 1;
    }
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
        sigwait(&stopSignals, &signalNumber);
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
