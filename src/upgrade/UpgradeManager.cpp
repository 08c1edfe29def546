#include "upgrade/UpgradeManager.h"

#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "common/Log.h"
#include "platform/TextCore.h"
#include "registry/DeviceManager.h"
#include "registry/HttpCurl.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

namespace zyn {

namespace {

// Built before main (and on first use, should another static need it earlier).
[[maybe_unused]] UpgradeManager& g_startupInstance = UpgradeManager::instance();

// Stops the process-wide run before the registry and the settings store, which its tasks read,
// are destroyed at exit; the manager's destructor then finds it stopped.
void stopProcessUpgradesAtExit()
{
    UpgradeManager::instance().stop();
}

} // namespace

UpgradeManager::UpgradeManager() = default;

UpgradeManager::~UpgradeManager()
{
    stop();
}

UpgradeManager& UpgradeManager::instance()
{
    static UpgradeManager manager;
    return manager;
}

void UpgradeManager::installExitHook()
{
    if (this != &instance())
        return;
    static std::once_flag exitHook;
    std::call_once(exitHook, [] {
        // Both exist before the hook, so they are destroyed after it runs.
        (void)DeviceManager::instance();
        (void)IniFile::programIni();
        // The HTTP library of the manual reboot wait: its TLS library registers an exit handler
        // of its own when it starts, which must run after the hook, not under a request in flight.
        HttpCurl::globalInit();
        std::atexit(stopProcessUpgradesAtExit);
    });
}

// ---- handlers and listeners ----------------------------------------------------------------

template <class F>
std::shared_ptr<const F> UpgradeManager::handler(const std::shared_ptr<const F>& slot) const
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    return slot;
}

template <class F>
void UpgradeManager::install(std::shared_ptr<const F>& slot, F fn)
{
    std::shared_ptr<const F> next = fn ? std::make_shared<const F>(std::move(fn)) : nullptr;
    std::shared_ptr<const F> previous;
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        previous = std::exchange(slot, std::move(next));
    }
    // `previous` is released here, outside the lock; a call under way keeps its own copy.
}

void UpgradeManager::setRunStartedHandler(RunHandler handler)
{
    install(m_runStarted, std::move(handler));
}

void UpgradeManager::setRunFinishedHandler(RunHandler handler)
{
    install(m_runFinished, std::move(handler));
}

void UpgradeManager::setProgressHandler(ProgressHandler handler)
{
    install(m_progress, std::move(handler));
}

void UpgradeManager::callRunHandler(const std::shared_ptr<const RunHandler>& slot) const
{
    if (!slot)
        return;
    try {
        (*slot)();
    } catch (...) {
        ZYN_LOGE("run handler threw");
    }
}

void UpgradeManager::addListener(UpgradeListener* listener)
{
    m_listeners.add(listener);
}

void UpgradeManager::removeListener(UpgradeListener* listener)
{
    m_listeners.remove(listener);
}

void UpgradeManager::started(const std::string& mac, int kind)
{
    m_listeners.notifyAll([&](UpgradeListener& l) { l.started(mac, kind); });
}

void UpgradeManager::stateChanged(const std::string& mac, int kind, int state)
{
    m_listeners.notifyAll([&](UpgradeListener& l) { l.stateChanged(mac, kind, state); });
}

void UpgradeManager::progress(const std::string& mac, int kind, int progress)
{
    m_listeners.notifyAll([&](UpgradeListener& l) { l.progress(mac, kind, progress); });
    if (auto fn = handler(m_progress)) {
        try {
            (*fn)(mac, kind, progress);
        } catch (...) {
            ZYN_LOGE("progress handler threw");
        }
    }
}

void UpgradeManager::versionRead(const std::string& mac, int kind, const DeviceInfoPtr& device)
{
    m_listeners.notifyAll([&](UpgradeListener& l) { l.versionRead(mac, kind, device); });
}

void UpgradeManager::finished(const std::string& mac, int kind, int result)
{
    m_listeners.notifyAll([&](UpgradeListener& l) { l.finished(mac, kind, result); });
}

// ---- package -------------------------------------------------------------------------------

bool UpgradeManager::loadPackage(const std::string& path, int kind)
{
    ZYN_LOGI("package: %s, type: %d", path.c_str(), kind);
    errno = 0;
    std::string bytes;
    const bool read = readFile(path, bytes);
    const int error = errno;
    std::shared_ptr<const std::string> loaded;
    if (read && !bytes.empty())
        loaded = std::make_shared<const std::string>(std::move(bytes));
    {
        std::lock_guard<std::mutex> lock(m_packageMutex);
        m_package = loaded;
        if (loaded && kind != -1)
            m_packageKind = kind;
    }
    if (!loaded) {
        ZYN_LOGW("load package failed %d", error);
        return false;
    }
    ZYN_LOGI("load package succeed");
    return true;
}

std::shared_ptr<const std::string> UpgradeManager::package() const
{
    std::lock_guard<std::mutex> lock(m_packageMutex);
    return m_package;
}

int UpgradeManager::packageKind() const
{
    std::lock_guard<std::mutex> lock(m_packageMutex);
    return m_packageKind;
}

void UpgradeManager::givePackage(const TaskPtr& task) const
{
    if (task->hasPackage())
        return;
    std::lock_guard<std::mutex> lock(m_packageMutex);
    task->setPackage(m_package, m_packageKind);
}

// ---- tasks ---------------------------------------------------------------------------------

UpgradeManager::TaskPtr UpgradeManager::addTask(const std::string& mac, const std::string& user,
                                                const std::string& password, bool superUser,
                                                bool productionMode)
{
    TaskPtr task;
    try {
        task = std::make_shared<UpgradeTask>(mac);
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("out of memory");
        return nullptr;
    }
    task->setUser(user);
    task->setPassword(password);
    task->setSuperUser(superUser);
    task->setProductionMode(productionMode);
    return submit(std::move(task));
}

UpgradeManager::TaskPtr UpgradeManager::submit(TaskPtr task)
{
    if (!task)
        return task;
    const std::string mac = task->mac();
    m_tasks.removeIf([&mac](const TaskPtr& t) { return t && platform::equalsIgnoreCase(t->mac(), mac); },
                     [](const TaskPtr& t) { t->cancel(); });
    givePackage(task);
    task->setListener(this);
    m_tasks.pushBack(task);
    if (isRunning())
        queueJob(task);
    return task;
}

UpgradeManager::TaskPtr UpgradeManager::findTask(const std::string& mac) const
{
    return m_tasks.findIf([&mac](const TaskPtr& t) { return t && platform::equalsIgnoreCase(t->mac(), mac); },
                          nullptr);
}

void UpgradeManager::cancelAll()
{
    m_tasks.forEachThenClear([](const TaskPtr& t) {
        if (t)
            t->cancel();
    });
}

size_t UpgradeManager::taskCount() const
{
    return m_tasks.size();
}

void UpgradeManager::forEachTask(const std::function<bool(const TaskPtr&)>& fn)
{
    if (fn)
        m_tasks.forEach(fn);
}

// ---- runs ----------------------------------------------------------------------------------

void UpgradeManager::queueJob(const TaskPtr& task)
{
    m_running.increment();
    m_pool.addTask([this, task] { runJob(task); });
}

void UpgradeManager::runJob(const TaskPtr& task)
{
    // size() waits while start() still queues the run under the list's lock, so the first jobs
    // compare against the whole run's count.
    const auto listed = static_cast<int32_t>(m_tasks.size());
    if (m_running.value() == listed)
        callRunHandler(handler(m_runStarted));
    if (task) {
        try {
            task->exec();
        } catch (const std::exception& e) {
            ZYN_LOGE("upgrade task threw: %s, mac: %s", e.what(), task->mac().c_str());
        } catch (...) {
            ZYN_LOGE("upgrade task threw, mac: %s", task->mac().c_str());
        }
    }
    if (m_running.decrement() <= 0)
        callRunHandler(handler(m_runFinished));
}

bool UpgradeManager::start()
{
    installExitHook();
    if (isRunning()) {
        stop();
    } else {
        // Mend: the last run's workers may still be idle for a moment after it ended, and the pool
        // makes no worker while one is idle: the new run's tasks would queue behind each other on
        // that one worker. They leave first (with any job a requestStop left behind).
        m_pool.stop();
        m_running.exchange(0);
    }
    m_stopRequested.store(false);
    m_tasks.forEach([this](const TaskPtr& t) {
        if (t) {
            givePackage(t);
            queueJob(t);
        }
        return true;
    });
    return m_pool.start();
}

void UpgradeManager::requestStop()
{
    m_stopRequested.store(true);
    m_pool.requestStop();
    m_tasks.forEach([](const TaskPtr& t) {
        if (t && t->isRunning())
            t->cancel();
        return true;
    });
}

void UpgradeManager::stop()
{
    const bool wasActive = isRunning();
    requestStop();
    m_pool.stop();
    if (wasActive && m_running.value() <= 0)
        callRunHandler(handler(m_runFinished));
    m_running.exchange(0);
}

bool UpgradeManager::isRunning() const
{
    return m_pool.workerCount() > 0 && m_running.value() > 0;
}

bool UpgradeManager::isUpgrading(const std::string& mac) const
{
    return isRunning() && findTask(mac) != nullptr;
}

} // namespace zyn
