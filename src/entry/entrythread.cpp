#include "entry/entrythread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Allocated once and never freed: the engine thread waits on it until the process ends, after the
// static destructors have run.
struct EngineThread {
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* job = nullptr;
    bool done = false;

    EngineThread()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return job != nullptr; });
            const std::function<void()>* current = job;
            lock.unlock();
            (*current)();
            lock.lock();
            job = nullptr;
            done = true;
            changed.notify_all();
        }
    }

    void runHere(const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> lock(mutex);
        done = false;
        job = &work;
        changed.notify_all();
        changed.wait(lock, [this] { return done; });
    }
};

std::mutex& callLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

}

namespace EntryThread {

bool run(const std::function<void()>& job)
{
    std::lock_guard<std::mutex> call(callLock());
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The host's own application: its objects may only be used on its thread.
        if (application->thread() != QThread::currentThread())
            return false;
        job();
        return true;
    }
    static EngineThread* engine = new EngineThread;
    engine->runHere(job);
    return true;
}

}
