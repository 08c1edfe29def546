#include "registry/ManSearchManager.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "platform/TextCore.h"
#include "registry/DeviceManager.h"
#include "registry/HttpCurl.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

namespace zyn {

namespace {

// Built before main (and on first use, should another static need it earlier).
[[maybe_unused]] ManSearchManager& g_startupManSearch = ManSearchManager::instance();

// Stops the process-wide search before the registry and the settings store, which its probes
// use, are destroyed at exit; the manager's destructor then finds it stopped.
void stopProcessManSearchAtExit()
{
    ManSearchManager::instance().stop();
}

bool sameAddress(const ManSearchManager::TaskPtr& task, const std::string& address)
{
    return task && platform::equalsIgnoreCase(task->address(), address);
}

} // namespace

ManSearchManager::ManSearchManager(DeviceManager& registry) : m_registry(registry)
{}

ManSearchManager::~ManSearchManager()
{
    stop();
}

ManSearchManager& ManSearchManager::instance()
{
    // The registry is built first, so it is destroyed after the manager.
    static ManSearchManager manager(DeviceManager::instance());
    return manager;
}

void ManSearchManager::installExitHook()
{
    if (this != &instance())
        return;
    static std::once_flag exitHook;
    std::call_once(exitHook, [] {
        // Both exist before the hook, so they are destroyed after it runs.
        (void)DeviceManager::instance();
        (void)IniFile::programIni();
        // The probes' HTTP library: its TLS library registers an exit handler of its own when it
        // starts, which must run after the hook, not under a probe still in flight.
        HttpCurl::globalInit();
        std::atexit(stopProcessManSearchAtExit);
    });
}

// ---- callbacks and listeners ---------------------------------------------------------------

std::shared_ptr<const Closure> ManSearchManager::callback(const std::shared_ptr<const Closure>& slot) const
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    return slot;
}

void ManSearchManager::install(std::shared_ptr<const Closure>& slot, Closure fn)
{
    std::shared_ptr<const Closure> next = fn ? std::make_shared<const Closure>(std::move(fn)) : nullptr;
    std::shared_ptr<const Closure> previous;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        previous = std::exchange(slot, std::move(next));
    }
    // `previous` is released here, outside the lock; a call under way keeps its own copy.
}

void ManSearchManager::call(const std::shared_ptr<const Closure>& slot)
{
    if (!slot)
        return;
    try {
        (*slot)();
    } catch (...) {
        ZYN_LOGE("manual search callback threw");
    }
}

void ManSearchManager::setFinishedCallback(Closure callback)
{
    install(m_finished, std::move(callback));
}

void ManSearchManager::setAllStartedCallback(Closure callback)
{
    install(m_allStarted, std::move(callback));
}

void ManSearchManager::addListener(ManSearchListener* listener)
{
    m_listeners.add(listener);
}

void ManSearchManager::removeListener(ManSearchListener* listener)
{
    m_listeners.remove(listener);
}

void ManSearchManager::onTaskStarted(const std::string& address)
{
    m_listeners.notifyAll([&](ManSearchListener& l) { l.onTaskStarted(address); });
}

void ManSearchManager::onTaskStateChanged(const std::string& mac, const std::string& address, int state)
{
    m_listeners.notifyAll([&](ManSearchListener& l) { l.onTaskStateChanged(mac, address, state); });
}

void ManSearchManager::onTaskProgress(const std::string& mac, const std::string& address, int value)
{
    m_listeners.notifyAll([&](ManSearchListener& l) { l.onTaskProgress(mac, address, value); });
}

void ManSearchManager::onTaskResult(const std::string& mac, const std::string& address, int result)
{
    m_listeners.notifyAll([&](ManSearchListener& l) { l.onTaskResult(mac, address, result); });
}

// ---- tasks ---------------------------------------------------------------------------------

ManSearchManager::TaskPtr ManSearchManager::addTask(const std::string& address, uint16_t port,
                                                    const std::string& user, const std::string& password,
                                                    bool https, bool reserved)
{
    TaskPtr task;
    try {
        task = std::make_shared<ManSearchTask>(address, m_registry);
    } catch (const std::bad_alloc&) {
        ZYN_LOG_AS(LogWarning, "zyn::ManSearchManager::addTask", "out of memory");
        return nullptr;
    }
    task->setPort(port);
    task->setUser(user);
    task->setPassword(password);
    task->setHttps(https);
    task->setReserved(reserved);
    return queueTask(std::move(task));
}

ManSearchManager::TaskPtr ManSearchManager::queueTask(TaskPtr task)
{
    if (!task)
        return task;
    removeTask(task->address());
    task->setListener(this);
    m_tasks.pushBack(task);
    if (isRunning())
        queueJob(task);
    return task;
}

ManSearchManager::TaskPtr ManSearchManager::removeTask(const std::string& address)
{
    TaskPtr removed;
    if (!m_tasks.removeFirstIf([&address](const TaskPtr& t) { return sameAddress(t, address); }, removed))
        return nullptr;
    removed->cancel();
    return removed;
}

ManSearchManager::TaskPtr ManSearchManager::findTask(const std::string& address) const
{
    return m_tasks.findIf([&address](const TaskPtr& t) { return sameAddress(t, address); }, nullptr);
}

void ManSearchManager::cancelTasks()
{
    m_tasks.forEachThenClear([](const TaskPtr& t) {
        if (t)
            t->cancel();
    });
}

size_t ManSearchManager::taskCount() const
{
    return m_tasks.size();
}

bool ManSearchManager::forEachTask(const std::function<bool(const TaskPtr&)>& fn)
{
    if (!fn)
        return false;
    m_tasks.forEach(fn);
    return true;
}

// ---- batches -------------------------------------------------------------------------------

void ManSearchManager::queueJob(const TaskPtr& task)
{
    m_running.increment();
    m_pool.addTask([this, task] { runJob(task); });
}

void ManSearchManager::runJob(const TaskPtr& task)
{
    // size() waits while start() still queues the batch under the list's lock, so the first jobs
    // compare against the whole batch's count.
    if (m_running.value() == static_cast<int32_t>(m_tasks.size()))
        call(callback(m_allStarted));
    if (task) {
        try {
            task->exec();
        } catch (const std::exception& e) {
            ZYN_LOGE("manual search task threw: %s, ip: %s", e.what(), task->address().c_str());
        } catch (...) {
            ZYN_LOGE("manual search task threw, ip: %s", task->address().c_str());
        }
    }
    if (m_running.decrement() <= 0)
        finishBatch();
}

void ManSearchManager::finishBatch()
{
    if (m_finishDue.exchange(false))
        call(callback(m_finished));
}

bool ManSearchManager::start()
{
    installExitHook();
    if (isRunning())
        stop();
    {
        std::lock_guard<const Mutex> lock(m_tasks);
        m_tasks.forEach([this](const TaskPtr& t) {
            if (t) {
                m_finishDue = true; // before the job: it may end the batch at once
                queueJob(t);
            }
            return true;
        });
    }
    return m_pool.start();
}

void ManSearchManager::stop()
{
    const bool wasRunning = isRunning();
    m_pool.requestStop();
    m_tasks.forEach([](const TaskPtr& t) {
        if (t && t->isRunning())
            t->cancel();
        return true;
    });
    m_pool.stop();
    if (wasRunning && m_running.value() <= 0)
        finishBatch(); // unless the job that ended the batch gave it already
    m_finishDue = false; // a batch whose jobs were dropped reports no end
    m_running.exchange(0);
}

bool ManSearchManager::isRunning() const
{
    return m_pool.workerCount() > 0 && m_running.value() > 0;
}

bool ManSearchManager::isQueued(const std::string& address) const
{
    return isRunning() && findTask(address) != nullptr;
}

} // namespace zyn
