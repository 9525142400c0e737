#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>

// The supervisor of the warm workers: it starts them (this program in WorkerMode), hands each job to a
// free one, keeps at most maxQueue jobs waiting, and replaces a worker after restartAfter jobs, after
// it crashed and after a job passed its time limit (the worker is killed). It never converts itself,
// so a crash or a hang costs one job, never the service. Safe to call from many threads at once.
class WorkerPool {
public:
    struct Limits {
        int workers = 1;
        int maxQueue = 4;
        int timeoutSeconds = 60;
        int restartAfter = 200;
    };

    struct Job {
        QStringList arguments; // as the command takes them: KIND INPUT OUTPUT [options]
        QString folder;        // the job's own folder: output, messages, temporary files
        bool blockPrivateNetwork = true;
    };

    struct Outcome {
        enum Status {
            Converted,  // the worker ran the conversion; exitCode tells how it went
            QueueFull,  // refused: every worker busy and the queue at its cap
            TimedOut,   // the job passed its time limit; its worker was killed and replaced
            Crashed,    // the worker died during the job and was replaced
            Stopping,   // refused: the pool no longer takes work
        };
        Status status = Crashed;
        int exitCode = 1;
        QString outcome;  // the outcome line of a failed conversion
        QString messages; // the conversion's warnings and errors
        double seconds = 0;
    };

    WorkerPool(const QString& program, const Limits& limits);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts every worker; false when not one could be started.
    bool start();
    Outcome run(const Job& job);

    // Refuses new jobs from now on; the queued and running ones go on.
    void stopAccepting();
    // Waits until no job runs or waits, or until the deadline (monotonic ms) passes; true when idle.
    bool waitUntilIdle(qint64 deadlineMs);
    // Ends every worker (the pool must be idle).
    void shutdown();

    int busyWorkers() const;
    int waitingJobs() const;
    int freeWorkers() const;
    int workerCount() const { return limits.workers; }
    bool accepting() const;
    // Seconds a refused client should wait: the jobs ahead of it times the mean conversion time.
    int retryAfterSeconds() const;

    // Told of every replacement, with "restart-after", "crash" or "timeout"; called without the lock.
    std::function<void(const char* reason)> workerReplaced;

private:
    struct Worker {
        pid_t pid = 0;
        int toWorker = -1;
        int fromWorker = -1;
        int jobs = 0;
        bool busy = false;
    };

    bool spawn(Worker* worker);
    void retire(Worker* worker, bool kill);
    int freeIndex() const;

    QString program;
    Limits limits;
    QVector<Worker> workers;
    mutable std::mutex mutex;
    std::condition_variable changed;
    int busy = 0;
    int waiting = 0;
    bool stopped = false;
    double meanSeconds = 1.0;
};
