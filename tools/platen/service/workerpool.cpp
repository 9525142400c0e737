/*
 * Runs each job in a separate warm worker process, spawned from the given program with
 * WorkerMode's word and fed over two pipes of WorkerFrame messages. run claims a free worker under
 * the mutex, waiting on the condition variable within the queue cap, then unlocks for the write
 * and the deadline-bounded read, and locks again to free the slot and update the running mean.
 * busy, waiting, stopped and meanSeconds are shared under the mutex, and each freed slot is
 * followed by notify_all. A worker retired after a timeout, a crash or restartAfter jobs is
 * respawned while still marked busy, so no other thread picks it meanwhile.
 */
#include "workerpool.h"

#include "workermode.h"
#include "workerframe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawn, so that each worker inherits the service's environment.
extern char** environ;

WorkerPool::WorkerPool(const QString& executable, const Limits& chosen)
    : program(executable)
    , limits(chosen)
{
    // At least one worker slot and a non-negative queue; the vector is sized only here, so Worker
    // pointers taken in run stay valid.
    limits.workers = qMax(1, limits.workers);
    limits.maxQueue = qMax(0, limits.maxQueue);
    workers.resize(limits.workers);
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

bool WorkerPool::start()
{
    std::lock_guard<std::mutex> lock(mutex);
    int started = 0;
    for (Worker& worker : workers) {
        if (worker.pid > 0 || spawn(&worker))
            ++started;
    }
    return started > 0;
}

bool WorkerPool::spawn(Worker* worker)
{
    int input[2];
    int output[2];
    // Close-on-exec keeps the pool's pipe ends out of any other child; the dup2 actions give the
    // worker plain copies on its standard input and output.
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a Ctrl-C meant for the service must not kill the conversions it waits for.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The service blocks the stop signals in its threads to wait for them; a worker must get them.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // SIGPIPE gets its default action in the worker, whatever disposition the service gave it.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(WorkerMode::word), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    // Whether or not the spawn worked, the parent has already closed the child's ends, so a
    // worker's death shows up as the end of the stream on fromWorker.
    if (failed != 0) {
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    worker->pid = pid;
    worker->toWorker = input[1];
    worker->fromWorker = output[0];
    worker->jobs = 0;
    return true;
}

void WorkerPool::retire(Worker* worker, bool kill)
{
    if (worker->pid <= 0)
        return;
    if (kill)
        ::kill(worker->pid, SIGKILL);
    // The end of its input ends a worker that is waiting for a job; one that does not end within a
    // few seconds is killed, so that a replacement never hangs the job that caused it.
    ::close(worker->toWorker);
    ::close(worker->fromWorker);
    int status = 0;
    const qint64 deadline = WorkerFrame::nowMs() + 5000;
    bool killed = kill;
    while (true) {
        // Without a kill the wait does not block, polling every 10 ms for up to 5 s; once SIGKILL
        // is sent it blocks until the process is reaped.
        const pid_t ended = waitpid(worker->pid, &status, killed ? 0 : WNOHANG);
        if (ended == worker->pid || (ended < 0 && errno != EINTR))
            break;
        if (ended == 0) {
            if (WorkerFrame::nowMs() >= deadline) {
                ::kill(worker->pid, SIGKILL);
                killed = true;
            } else {
                usleep(10 * 1000);
            }
        }
    }
    worker->pid = 0;
    worker->toWorker = worker->fromWorker = -1;
    worker->jobs = 0;
}

int WorkerPool::freeIndex() const
{
    for (int i = 0; i < workers.size(); ++i) {
        if (!workers.at(i).busy)
            return i;
    }
    return -1;
}

WorkerPool::Outcome WorkerPool::run(const Job& job)
{
    Outcome outcome;
    std::unique_lock<std::mutex> lock(mutex);
    if (stopped) {
        outcome.status = Outcome::Stopping;
        return outcome;
    }
    // With maxQueue 2 and every worker busy, a third waiting job is refused; with a free slot the
    // job goes through at once whatever the queue holds.
    if (freeIndex() < 0 && waiting >= limits.maxQueue) {
        outcome.status = Outcome::QueueFull;
        return outcome;
    }
    ++waiting;
    // waiting counts the job while it sleeps, so the queue cap and waitUntilIdle see it; the lock
    // is held again when the predicate holds, so the slot found next is still free.
    changed.wait(lock, [this] { return freeIndex() >= 0; });
    --waiting;
    const int index = freeIndex();
    Worker* worker = &workers[index];
    worker->busy = true;
    ++busy;
    // A worker that could not be started, or was left dead, is started now.
    if (worker->pid <= 0 && !spawn(worker)) {
        worker->busy = false;
        --busy;
        changed.notify_all();
        outcome.status = Outcome::Crashed;
        outcome.outcome = QStringLiteral("no worker could be started");
        return outcome;
    }
    lock.unlock();

    QJsonObject frame;
    frame.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(job.arguments));
    frame.insert(QStringLiteral("folder"), job.folder);
    frame.insert(QStringLiteral("blockPrivateNetwork"), job.blockPrivateNetwork);
    const QByteArray payload = QJsonDocument(frame).toJson(QJsonDocument::Compact);

    const qint64 started = WorkerFrame::nowMs();
    // A limit of 60 s starting at 10000 ms gives a deadline of 70000; a limit of zero or less
    // gives -1, which reads without polling.
    const qint64 deadline = limits.timeoutSeconds > 0 ? started + qint64(limits.timeoutSeconds) * 1000 : -1;
    QByteArray answer;
    bool timedOut = false;
    const bool answered = WorkerFrame::write(worker->toWorker, payload)
        && WorkerFrame::read(worker->fromWorker, &answer, deadline, &timedOut);
    outcome.seconds = double(WorkerFrame::nowMs() - started) / 1000.0;

    const char* replaced = nullptr;
    if (answered) {
        const QJsonObject reply = QJsonDocument::fromJson(answer).object();
        outcome.status = Outcome::Converted;
        outcome.exitCode = reply.value(QStringLiteral("exit")).toInt(1);
        outcome.outcome = reply.value(QStringLiteral("outcome")).toString();
        outcome.messages = reply.value(QStringLiteral("messages")).toString();
        // With restartAfter 200 the worker is retired after its 200th answered job; zero or less
        // never restarts it.
        if (++worker->jobs >= limits.restartAfter && limits.restartAfter > 0) {
            retire(worker, false);
            replaced = "restart-after";
        }
    } else if (timedOut) {
        outcome.status = Outcome::TimedOut;
        outcome.outcome = QStringLiteral("the conversion passed its time limit of %1 s").arg(limits.timeoutSeconds);
        retire(worker, true);
        replaced = "timeout";
    } else {
        outcome.status = Outcome::Crashed;
        outcome.outcome = QStringLiteral("the worker converting the page crashed");
        retire(worker, true);
        replaced = "crash";
    }
    // The replacement starts warming up at once, while the answer goes out.
    if (replaced)
        spawn(worker);

    lock.lock();
    // Only conversions feed the running mean: with a mean of 1 s, a 6 s job makes it 0.8 + 1.2 = 2
    // s.
    if (outcome.status == Outcome::Converted)
        meanSeconds = meanSeconds * 0.8 + outcome.seconds * 0.2;
    worker->busy = false;
    --busy;
    lock.unlock();
    changed.notify_all();
    if (replaced && workerReplaced)
        workerReplaced(replaced);
    return outcome;
}

void WorkerPool::stopAccepting()
{
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
}

bool WorkerPool::waitUntilIdle(qint64 deadlineMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (busy > 0 || waiting > 0) {
        const qint64 left = deadlineMs - WorkerFrame::nowMs();
        if (left <= 0)
            return false;
        // Waking at least every 200 ms rechecks the deadline even when no notification comes.
        changed.wait_for(lock, std::chrono::milliseconds(qMin<qint64>(left, 200)));
    }
    return true;
}

void WorkerPool::shutdown()
{
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    // A busy worker is killed; an idle one ends at the end of its input or is killed after 5 s,
    // all with the lock held.
    for (Worker& worker : workers)
        retire(&worker, worker.busy);
}

int WorkerPool::busyWorkers() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return busy;
}

int WorkerPool::waitingJobs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return waiting;
}

int WorkerPool::freeWorkers() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return limits.workers - busy;
}

bool WorkerPool::accepting() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // With maxQueue 0 and every worker busy this is false, as run would refuse the job.
    return !stopped && (busy < limits.workers || waiting < limits.maxQueue);
}

int WorkerPool::retryAfterSeconds() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Three waiting and two busy over two workers puts 2.5 rounds ahead; at a mean of 4 s that is
    // 10 s, and never less than 1.
    const double ahead = double(waiting + busy) / double(limits.workers);
    return qMax(1, int(std::ceil(ahead * meanSeconds)));
}
