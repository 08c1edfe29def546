#include "common/ThreadPool.h"

#include "common/Log.h"
#include "platform/SignalStack.h"
#include "platform/ThreadId.h"
#include "platform/Tick.h"

#include <exception>
#include <system_error>
#include <vector>

namespace zyn {

ThreadPool::ThreadPool(uint32_t minimum, uint32_t maximum, int32_t idleTimeoutMs, bool autoStart)
    : m_minimum(minimum)
    , m_maximum(maximum)
    , m_idleTimeoutMs(idleTimeoutMs)
{
    if (autoStart)
        start();
}

ThreadPool::~ThreadPool()
{
    stop();
}

bool ThreadPool::start()
{
    CriticalSectionGuard guard(&m_lock);
    if (!m_running.load()) {
        m_running.store(true);
        const uint32_t queued = static_cast<uint32_t>(m_tasks.size());
        uint32_t workers = m_minimum;
        if (queued > m_minimum)
            workers = queued < m_maximum ? queued : m_maximum;
        for (uint32_t i = 0; i < workers; ++i) {
            if (!spawnWorker(false, true))
                break;
        }
    }
    return true;
}

void ThreadPool::addTask(const Closure& closure, int priority)
{
    if (priority == 1)
        m_tasks.pushFront(closure);
    else
        m_tasks.pushBack(closure);
    m_wake.set();
    if (m_running.load())
        spawnWorker();
}

int32_t ThreadPool::idleWorkerCount()
{
    int32_t idle = 0;
    m_workers.forEach([&idle](const std::shared_ptr<ThreadData>& r) {
        idle += r && r->state.load() == Idle ? 1 : 0;
        return true;
    });
    return idle;
}

bool ThreadPool::isRunning()
{
    CriticalSectionGuard guard(&m_lock);
    return m_running.load();
}

void ThreadPool::requestStop()
{
    CriticalSectionGuard guard(&m_lock);
    m_running.store(false);
    m_wake.set();
}

void ThreadPool::joinRecords(LockedList<std::shared_ptr<ThreadData>>& records)
{
    std::shared_ptr<ThreadData> rec;
    while (records.popFront(rec)) {
        if (!rec || !rec->thread.joinable())
            continue;
        if (rec->thread.get_id() == std::this_thread::get_id()) {
            ZYN_LOGE("a pool worker cannot join itself; stop the pool from another thread");
            rec->thread.detach();
            continue;
        }
        rec->thread.join();
    }
}

bool ThreadPool::spawnWorker(bool fromExitingWorker, bool forStart)
{
    // Reap exited workers. An exiting worker never reaps (two of them could reap and join each
    // other); the joins happen after the list's lock is released.
    if (!fromExitingWorker) {
        LockedList<std::shared_ptr<ThreadData>> exited(false);
        m_workers.removeIf(
            [](const std::shared_ptr<ThreadData>& r) { return r && r->state.load() == Exited; },
            [&exited](const std::shared_ptr<ThreadData>& r) { exited.pushBack(r); });
        joinRecords(exited);
    }

    if (!m_running.load())
        return false;
    if (static_cast<uint32_t>(m_liveWorkers.increment()) > m_maximum) {
        m_liveWorkers.decrement();
        return false;
    }
    bool anyIdle = false;
    m_workers.forEach([&anyIdle](const std::shared_ptr<ThreadData>& r) {
        anyIdle = r && r->state.load() == Idle;
        return !anyIdle;
    });
    // Queued work that a worker has already taken (addTask queues and wakes before it gets here,
    // so a worker idle a moment ago may be busy with it now) needs no new worker.
    if (anyIdle || (!forStart && m_tasks.size() == 0)) {
        m_liveWorkers.decrement();
        return false;
    }

    auto rec = std::make_shared<ThreadData>();
    try {
        rec->thread = std::thread(&ThreadPool::workerLoop, this, rec);
    } catch (const std::system_error& e) {
        m_liveWorkers.decrement();
        ZYN_LOGE("worker creation failed: %s", e.what());
        return false;
    }
    m_workers.pushBack(rec);
    rec->resume.set();
    return true;
}

void ThreadPool::workerLoop(std::shared_ptr<ThreadData> self)
{
    platform::ensureAltSignalStack(); // so a crash report can still be written on overflow
    self->resume.wait(-1);
    self->id.store(platform::currentThreadId());
    self->state.store(Started);
    uint32_t idleSince = 0;

    while (m_running.load()) {
        Closure task;
        if (m_tasks.popFront(task)) {
            self->state.store(Busy);
            if (task) {
                try {
                    task();
                } catch (const std::exception& e) {
                    ZYN_LOGE("pool task threw: %s", e.what());
                } catch (...) {
                    ZYN_LOGE("pool task threw");
                }
            }
            continue;
        }
        m_wake.reset();
        if (self->state.load() == Idle) {
            if (m_idleTimeoutMs >= 0
                && platform::tickCount() - idleSince > static_cast<uint32_t>(m_idleTimeoutMs)
                && static_cast<uint32_t>(m_liveWorkers.value()) > m_minimum)
                break;
        } else {
            self->state.store(Idle);
            idleSince = platform::tickCount();
        }
        if (m_tasks.size() > 0) // landed between the take and the reset of the wake event
            continue;
        m_wake.wait(m_idleTimeoutMs);
    }

    // Leaving: store the exit first, then look at the queue once more. addTask queues before it
    // looks for idle workers, so either its spawnWorker saw this worker as gone and made a new
    // one, or this check sees the closure and makes one. When no worker can be made here, the
    // pool is full or another worker is idle, and that one takes the work (or checks likewise).
    self->state.store(Exited);
    m_liveWorkers.decrement();
    if (m_running.load() && m_tasks.size() > 0)
        spawnWorker(true);
}

void ThreadPool::joinAll()
{
    // Exiting workers may still add a record while the pool stops: repeat until none is left.
    for (;;) {
        LockedList<std::shared_ptr<ThreadData>> all(false);
        m_workers.forEachThenClear([&all](const std::shared_ptr<ThreadData>& r) { all.pushBack(r); });
        if (all.size() == 0)
            break;
        joinRecords(all);
    }
}

void ThreadPool::stop()
{
    {
        CriticalSectionGuard guard(&m_lock);
        m_running.store(false);
        m_wake.set();
    }
    joinAll();
    m_tasks.clear();
}

void Runnable::exec()
{
    m_running.store(true);
    (void)run();
    m_running.store(false);
    if (m_autoDelete)
        delete this;
}

} // namespace zyn
