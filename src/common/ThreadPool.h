#pragma once

#include "common/AtomicInt.h"
#include "common/Closure.h"
#include "common/Event.h"
#include "common/LockedContainers.h"
#include "common/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace zyn {

// Runs closures on workers created on demand (at most `maximum` at a time) and retired after
// `idleTimeoutMs` without work while more than `minimum` are alive.
class ThreadPool
{
public:
    enum WorkerState : int32_t { Started = 1, Idle = 2, Busy = 3, Exited = 4 };

    struct ThreadData
    {
        std::thread thread;
        std::atomic<int32_t> id{0};
        std::atomic<int32_t> state{Started};
        Event resume{true, false}; // the worker waits for it before its loop, like a thread created suspended
    };

    ThreadPool(uint32_t minimum, uint32_t maximum, int32_t idleTimeoutMs, bool autoStart);
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    bool start();
    // Priority 1 puts the closure in front of the queue, any other value at the back.
    void addTask(const Closure& closure, int priority = 0);
    // Clears the running flag, wakes every worker, joins them all and drops the closures still
    // queued. A closure that is running finishes first.
    void stop();
    // Clears the running flag and wakes the workers without waiting for them.
    void requestStop();
    bool isRunning();

    int32_t workerCount() const { return m_liveWorkers.value(); }
    // The workers in their idle wait (taking no closure now): one of them takes the next closure
    // added, where a busy or starting worker would leave it to a new one.
    int32_t idleWorkerCount();
    size_t queuedCount() const { return m_tasks.size(); }

private:
    // Creates at most one worker, none while one is idle and, except for start's workers, none
    // when the queue is empty; also reaps the exited ones unless called by an exiting worker.
    bool spawnWorker(bool fromExitingWorker = false, bool forStart = false);
    void workerLoop(std::shared_ptr<ThreadData> self);
    void joinAll();
    static void joinRecords(LockedList<std::shared_ptr<ThreadData>>& records);

    CriticalSection m_lock;
    const uint32_t m_minimum;
    const uint32_t m_maximum;
    const int32_t m_idleTimeoutMs;
    std::atomic<bool> m_running{false};
    AtomicInt m_liveWorkers{0};
    LockedList<std::shared_ptr<ThreadData>> m_workers{true};
    LockedList<Closure> m_tasks{true};
    Event m_wake{true, false};
};

// Base of background jobs.
class Runnable
{
public:
    explicit Runnable(bool autoDelete) : m_autoDelete(autoDelete) {}
    virtual ~Runnable() = default;
    // The job. Its result is the job's own (a task's is its finished callback's); exec drops it.
    virtual int run() = 0;

    // Runs the job with the running flag set; an auto-delete job destroys itself afterwards.
    void exec();
    bool isRunning() const { return m_running.load(); }
    bool autoDelete() const { return m_autoDelete; }

private:
    const bool m_autoDelete;
    std::atomic<bool> m_running{false};
};

} // namespace zyn
