#pragma once

#include "batchjobs.h"
#include "batchprogress.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

// Runs the jobs of a batch, each in its own child process (`platen` itself with the job's arguments),
// at most `workers` at a time: conversions in one process cannot overlap, and a page that crashes or
// hangs takes only its own process down. A job that runs past the timeout is terminated, and killed if
// it is still there after a short grace period. Every failure is reported with the job's line and its
// last messages, and the others go on.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    BatchRunner(const QList<BatchJob>& jobs, int workers, int timeoutSeconds, bool quiet, const QString& program);

    // Runs every job; returns 0 when all succeeded, 1 otherwise.
    int run();

private Q_SLOTS:
    void startJobs();
    void jobFinished(int exitCode, QProcess::ExitStatus status);
    void jobFailedToStart(QProcess::ProcessError error);
    void jobTimedOut();

private:
    struct Running {
        BatchJob job;
        QTimer* timer = nullptr;
        bool timedOut = false;
    };

    void endJob(QProcess* process, const QString& failure);

    QList<BatchJob> pending;
    int total;
    int workers;
    int timeoutSeconds;
    bool quiet;
    QString program;
    QHash<QProcess*, Running> running;
    // Names the batch to its workers, which end when it does (see WorkerGuard).
    QProcessEnvironment workerEnvironment;
    BatchProgress progress;
    QTimer ticker;
};
