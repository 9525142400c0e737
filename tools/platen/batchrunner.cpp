/*
 * Keeps a queue of pending jobs and a hash of running ones keyed by their QProcess, and starts
 * children of `program` until the worker limit is reached. Each job ends in endJob: after it
 * finishes, fails to start, or is stopped at its timeout. endJob drops the job from the hash,
 * reports it through BatchProgress, and calls startJobs to fill the freed slot. run() processes
 * events until the queue and the hash are both empty, then prints the summary.
 */
#include "batchrunner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <unistd.h>

namespace {

// How long a job asked to end at its timeout has to remove its temporary files before it is killed.
const int terminationGraceMs = 2000;

// A failed job's last words are the reason; the lines before are rarely needed to tell what happened.
const int linesShownOfFailure = 6;

// An argument that is empty or holds whitespace, a quote, a backslash, '#', '$' or '`' is wrapped
// in single quotes. An inner single quote becomes '\'' so the line can be pasted into a shell:
// it's becomes 'it'\''s'.
QString commandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.contains(QRegExp(QStringLiteral("[\\s'\"\\\\#$`]"))))
            quoted << QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
        else
            quoted << argument;
    }
    return quoted.join(QLatin1Char(' '));
}

}

// The worker count is raised to at least 1 for both the runner and the bar. The bar is drawn only
// when standard error is a terminal.
BatchRunner::BatchRunner(const QList<BatchJob>& jobs, int workerCount, int timeout, bool quietly, const QString& executable)
    : pending(jobs)
    , total(jobs.size())
    , workers(qMax(1, workerCount))
    , timeoutSeconds(timeout)
    , quiet(quietly)
    , program(executable)
    , progress(jobs.size(), qMax(1, workerCount), isatty(fileno(stderr)))
{
    workerEnvironment = QProcessEnvironment::systemEnvironment();
    // Each child finds this process's id in PLATEN_BATCH_PARENT.
    workerEnvironment.insert(QStringLiteral("PLATEN_BATCH_PARENT"), QString::number(QCoreApplication::applicationPid()));
    // Keeps the estimate of the time left moving while long jobs run.
    ticker.setInterval(1000);
    // A redraw every second lets the time-left estimate change even while no job ends.
    connect(&ticker, &QTimer::timeout, this, [this] { progress.redraw(); });
}

int BatchRunner::run()
{
    QEventLoop loop;
    ticker.start();
    progress.redraw();
    startJobs();
    // WaitForMoreEvents blocks until some signal arrives; the condition is checked again after
    // each round of events.
    while (!pending.isEmpty() || !running.isEmpty())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    progress.finish();
    return progress.failedCount() > 0 ? 1 : 0;
}

void BatchRunner::startJobs()
{
    // Runs at the start and again after each job ends, filling free slots up to `workers` in the
    // file's order.
    while (running.size() < workers && !pending.isEmpty()) {
        const BatchJob job = pending.takeFirst();
        auto* process = new QProcess(this);
        // A job writes its own output file; anything on its standard output has no reader.
        process->setStandardOutputFile(QProcess::nullDevice());
        // With a null input, a child that reads standard input gets end of file at once.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessEnvironment(workerEnvironment);
        Running state;
        state.job = job;
        if (timeoutSeconds > 0) {
            // The timer is parented to the process, so it is deleted with it, and jobTimedOut
            // finds the process through the timer's parent.
            state.timer = new QTimer(process);
            state.timer->setSingleShot(true);
            state.timer->setInterval(timeoutSeconds * 1000);
            connect(state.timer, &QTimer::timeout, this, &BatchRunner::jobTimedOut);
        }
        // The process is entered in the hash before start(), so a failure reported during start
        // finds it there.
        running.insert(process, state);
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &BatchRunner::jobFinished);
        connect(process, &QProcess::errorOccurred, this, &BatchRunner::jobFailedToStart);
        process->start(program, job.arguments);
        if (state.timer)
            state.timer->start();
    }
}

void BatchRunner::jobTimedOut()
{
    auto* timer = qobject_cast<QTimer*>(sender());
    auto* process = timer ? qobject_cast<QProcess*>(timer->parent()) : nullptr;
    // A timer signal that arrives after its job has ended is ignored.
    if (!process || !running.contains(process))
        return;
    // An endless page script never yields to the event loop, but a signal still reaches the worker:
    // SIGTERM lets it remove its temporary files and die, SIGKILL follows if it is still there.
    running[process].timedOut = true;
    process->terminate();
    // The process is the context object, so this check is dropped if the process is deleted first.
    // The hash check skips a job that has already ended.
    QTimer::singleShot(terminationGraceMs, process, [this, process] {
        if (running.contains(process) && process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void BatchRunner::jobFailedToStart(QProcess::ProcessError error)
{
    auto* process = qobject_cast<QProcess*>(sender());
    // Only FailedToStart is handled here: such a process emits no finished signal. Other errors
    // end in jobFinished.
    if (error != QProcess::FailedToStart || !process || !running.contains(process))
        return;
    endJob(process, QStringLiteral("could not start %1: %2").arg(program, process->errorString()));
}

void BatchRunner::jobFinished(int exitCode, QProcess::ExitStatus status)
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || !running.contains(process))
        return;
    QString failure;
    // The timeout is checked first because a terminated or killed job also ends as a crash, and
    // the timeout is the real reason.
    if (running.value(process).timedOut)
        failure = QStringLiteral("timed out after %1 s and was killed").arg(timeoutSeconds);
    else if (status == QProcess::CrashExit)
        failure = QStringLiteral("crashed");
    else if (exitCode != 0)
        failure = QStringLiteral("failed with exit code %1").arg(exitCode);
    endJob(process, failure);
}

void BatchRunner::endJob(QProcess* process, const QString& failure)
{
    // take() removes the entry, so later signals from this process fail the contains checks.
    const Running state = running.take(process);
    // Stopping the timer keeps a timeout from firing for a job that has already ended.
    if (state.timer)
        state.timer->stop();
    const QStringList messages = QString::fromLocal8Bit(process->readAllStandardError())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString where = QStringLiteral("line %1 (%2)").arg(state.job.line).arg(commandLine(state.job.arguments));
    if (!failure.isEmpty()) {
        QString text = QStringLiteral("FAILED %1: %2").arg(where, failure);
        // Only the last six lines: with 10 messages, lines at index 4 to 9 are shown.
        for (int i = qMax(0, messages.size() - linesShownOfFailure); i < messages.size(); ++i)
            text += QStringLiteral("\n    ") + messages.at(i);
        progress.print(text);
    } else if (!quiet && !messages.isEmpty()) {
        progress.print(QStringLiteral("%1:\n    %2").arg(where, messages.join(QStringLiteral("\n    "))));
    }
    // deleteLater, because this runs inside the process's own signal; disconnecting first keeps
    // any further signal from reaching this runner.
    process->disconnect(this);
    process->deleteLater();
    progress.jobEnded(!failure.isEmpty(), state.job.line);
    // The ended job is counted before the freed slot is refilled.
    startJobs();
}
