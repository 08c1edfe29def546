#pragma once

#include "common/AtomicInt.h"
#include "common/ListenerSet.h"
#include "common/LockedContainers.h"
#include "common/ThreadPool.h"
#include "upgrade/UpgradeListener.h"
#include "upgrade/UpgradeTask.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zyn {

// The coordinator of firmware upgrades: the package every device of a run receives, the list of
// upgrade tasks (one per device), the pool that runs them (0 to 32 workers) and the observers.
// Every task reports to the manager, which passes each report on to its listeners.
//
// A run: start() hands every listed task to the pool. The run-started handler is called by each
// job that begins while no task of the run has ended yet (so, with several workers, possibly more
// than once); the run-finished handler by the job that ends the last running task. stop() joins
// the workers and drops the jobs not begun. Tasks stay listed after they ended, until cancelAll()
// or a task for the same MAC replaces them.
//
// Threading: the operations are meant for the GUI thread; tasks, listeners and the three
// handlers run on pool workers, several at a time. Listeners are called in registration order
// under the listener list's lock (a listener must not add or remove listeners of another thread
// meanwhile); the handlers are swapped under a lock and called outside it. stop() must not be
// called on a pool worker (it joins them).
//
// Never done: copying the package (tasks share the loaded bytes, read only); calling an empty
// handler; letting an exception of a task, listener or handler leave a worker's job (a task that
// throws still counts as ended).
//
// Failures: an unreadable or empty package file makes loadPackage() false; nothing throws.
class UpgradeManager final : public UpgradeListener
{
public:
    using RunHandler = std::function<void()>;
    using ProgressHandler = std::function<void(const std::string& mac, int kind, int progress)>;
    using TaskPtr = std::shared_ptr<UpgradeTask>;

    // Tests build managers of their own; the program uses instance().
    UpgradeManager();
    // Runs stop().
    ~UpgradeManager() override;
    UpgradeManager(const UpgradeManager&) = delete;
    UpgradeManager& operator=(const UpgradeManager&) = delete;

    // The process-wide manager, built before main. Its first start() arranges that the run is
    // stopped at exit before the device registry and the program settings are destroyed.
    static UpgradeManager& instance();

    void setRunStartedHandler(RunHandler handler);
    void setRunFinishedHandler(RunHandler handler);
    // Called after the listeners with every progress report.
    void setProgressHandler(ProgressHandler handler);

    // Appends the listener unless it is listed already. Not owned.
    void addListener(UpgradeListener* listener);
    // After it returns, no other thread is inside a call to the listener.
    void removeListener(UpgradeListener* listener);

    // Reads the whole file (UTF-8 path) as the package of the next tasks. An unreadable or empty
    // file leaves no package and gives false. A kind of -1 keeps the previous kind.
    bool loadPackage(const std::string& path, int kind);
    // The loaded bytes (shared, read only); empty before a load or after a failed one.
    std::shared_ptr<const std::string> package() const;
    int packageKind() const;

    // Creates a task for the MAC with these values and submits it; empty if it cannot be made.
    TaskPtr addTask(const std::string& mac, const std::string& user, const std::string& password,
                    bool superUser, bool productionMode);
    // Cancels and removes the listed task of the same MAC (ignoring case), gives the task the
    // manager's package and kind when it has no package, makes the manager its listener and lists
    // it. During an active run the task goes to the pool at once. Returns the task.
    TaskPtr submit(TaskPtr task);
    // The listed task of that MAC (ignoring case), or empty.
    TaskPtr findTask(const std::string& mac) const;
    // Cancels every listed task and empties the list.
    void cancelAll();
    size_t taskCount() const;
    // Calls fn on each listed task in order, under the list's lock, until it returns false.
    void forEachTask(const std::function<bool(const TaskPtr&)>& fn);

    // Stops an active run (or lets the idle workers of an ended one go), then hands every listed
    // task to the pool and starts it.
    bool start();
    // Cancels the running tasks, joins the workers and drops the jobs not begun. When the run
    // ended during the join, the run-finished handler is called once more.
    void stop();
    // Cancels the running tasks and asks the pool to stop, without waiting.
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }
    // True while the pool has workers and some task of the run has not ended.
    bool isRunning() const;
    // True while isRunning() and a task of that MAC is listed.
    bool isUpgrading(const std::string& mac) const;

    // ---- the tasks' reports, passed on to the listeners (the start notice is not) ----
    void started(const std::string& mac, int kind) override;
    void stateChanged(const std::string& mac, int kind, int state) override;
    void progress(const std::string& mac, int kind, int progress) override;
    void versionRead(const std::string& mac, int kind, const DeviceInfoPtr& device) override;
    void finished(const std::string& mac, int kind, int result) override;

private:
    template <class F>
    std::shared_ptr<const F> handler(const std::shared_ptr<const F>& slot) const;
    template <class F>
    void install(std::shared_ptr<const F>& slot, F fn);
    void callRunHandler(const std::shared_ptr<const RunHandler>& slot) const;

    void givePackage(const TaskPtr& task) const;
    void runJob(const TaskPtr& task);
    void queueJob(const TaskPtr& task);
    void installExitHook();

    ThreadPool m_pool{0, 32, 0, false};
    std::atomic<bool> m_stopRequested{false};
    LockedList<TaskPtr> m_tasks{true};
    ListenerSet<UpgradeListener> m_listeners;

    mutable std::mutex m_packageMutex; // guards the package pointer and its kind
    std::shared_ptr<const std::string> m_package;
    int m_packageKind = 0;

    mutable std::mutex m_handlerMutex; // guards the three handler slots (not the calls)
    std::shared_ptr<const RunHandler> m_runStarted;
    std::shared_ptr<const RunHandler> m_runFinished;
    std::shared_ptr<const ProgressHandler> m_progress;

    AtomicInt m_running{0}; // tasks handed to the pool and not yet ended
};

} // namespace zyn
