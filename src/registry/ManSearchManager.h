#pragma once

#include "common/AtomicInt.h"
#include "common/Closure.h"
#include "common/ListenerSet.h"
#include "common/LockedContainers.h"
#include "common/ThreadPool.h"
#include "registry/ManSearchListener.h"
#include "registry/ManSearchTask.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zyn {

class DeviceManager;

// The manual range search: a list of probe tasks (one per address), a pool that runs up to 32 of
// them at a time, and the listeners that hear each probe's reports. Cameras found go to the
// registry's manual table; the listeners hear only the starts and the failures.
//
// A batch: start() hands every listed task to the pool. The all-started callback is called by each
// job that begins while no task of the batch has ended yet. The finished callback comes at most
// once per batch (per start() that handed out a task): from the job that ends the last running
// task, on that worker, or from stop() when the batch ended while it waited and no job gave it.
// stop() waits for the probes under way (they are not interrupted, about 10 s at most) and drops
// the jobs not begun; a batch whose jobs it dropped never calls the finished callback. A task
// queued while a batch runs joins it; one whose batch has already reported its end runs without
// a second report. Tasks stay listed after they ran, until cancelTasks() or a task for the same
// address replaces them.
//
// Threading: the operations may be called from any thread but a pool worker (stop() joins them);
// listeners run on pool workers, in registration order, under the listener list's lock (a
// listener that throws is skipped); the callbacks are swapped under a lock and called outside it.
//
// Never done: interrupting a running probe; calling an empty callback; letting an exception of a
// task or callback leave a worker's job.
class ManSearchManager final : public ManSearchListener
{
public:
    using TaskPtr = std::shared_ptr<ManSearchTask>;

    // Tests build managers of their own over a registry of their own; the program uses instance().
    explicit ManSearchManager(DeviceManager& registry);
    // Runs stop().
    ~ManSearchManager() override;
    ManSearchManager(const ManSearchManager&) = delete;
    ManSearchManager& operator=(const ManSearchManager&) = delete;

    // The process-wide manager over the process-wide registry, built before main. Its first
    // start() arranges that it is stopped at exit before the registry and the program settings
    // are destroyed.
    static ManSearchManager& instance();

    // Appends the listener unless it is listed already. Not owned.
    void addListener(ManSearchListener* listener);
    // Removes every entry of it; after it returns no other thread is inside a call to it.
    void removeListener(ManSearchListener* listener);
    void setFinishedCallback(Closure callback);
    void setAllStartedCallback(Closure callback);

    // Creates a task for the address with these values and queues it; empty when it cannot be
    // made ("out of memory").
    TaskPtr addTask(const std::string& address, uint16_t port, const std::string& user,
                    const std::string& password, bool https, bool reserved);
    // Cancels and removes a listed task of the same address (ignoring case), makes the manager the
    // task's listener and lists it; while a batch runs, the task goes to the pool at once. Returns
    // the task (empty for an empty one).
    TaskPtr queueTask(TaskPtr task);
    // Takes the first listed task of that address (ignoring case) out of the list and cancels it.
    // A job already in the pool still probes.
    TaskPtr removeTask(const std::string& address);
    TaskPtr findTask(const std::string& address) const;
    // Cancels every listed task and empties the list.
    void cancelTasks();
    size_t taskCount() const;

    // Stops a running batch, then hands every listed task to the pool and starts it. True.
    bool start();
    void stop();
    // True while the pool has workers and a task of the batch has not ended.
    bool isRunning() const;
    // While running, whether a task of that address is listed; false otherwise.
    bool isQueued(const std::string& address) const;
    // Calls fn on each listed task in order, under the list's lock, until it returns false; false
    // for an empty fn.
    bool forEachTask(const std::function<bool(const TaskPtr&)>& fn);

    // ---- the tasks' reports, passed on to the listeners (onTaskRunning is not) ----
    void onTaskStarted(const std::string& address) override;
    void onTaskStateChanged(const std::string& mac, const std::string& address, int state) override;
    void onTaskProgress(const std::string& mac, const std::string& address, int value) override;
    void onTaskResult(const std::string& mac, const std::string& address, int result) override;

private:
    std::shared_ptr<const Closure> callback(const std::shared_ptr<const Closure>& slot) const;
    void install(std::shared_ptr<const Closure>& slot, Closure fn);
    static void call(const std::shared_ptr<const Closure>& slot);
    void queueJob(const TaskPtr& task);
    // Calls the finished callback when the batch has not reported its end yet.
    void finishBatch();
    void runJob(const TaskPtr& task);
    void installExitHook();

    DeviceManager& m_registry;
    ThreadPool m_pool{0, 32, 0, false};
    LockedList<TaskPtr> m_tasks{true};
    ListenerSet<ManSearchListener> m_listeners;

    mutable std::mutex m_callbackMutex; // guards the two callback slots (not the calls)
    std::shared_ptr<const Closure> m_allStarted;
    std::shared_ptr<const Closure> m_finished;

    AtomicInt m_running{0}; // tasks handed to the pool and not yet ended
    // Set by a start() that hands out a task; taken by the one call of the finished callback.
    std::atomic<bool> m_finishDue{false};
};

} // namespace zyn
