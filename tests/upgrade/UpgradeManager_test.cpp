// The upgrade manager's runs, task list, package and listeners, with tasks whose body waits for
// the test. No network: the tasks never reach a device.
#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zyn;
using namespace std::chrono_literals;

namespace {

template <class F>
bool eventually(F f, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return f();
}

// What the test saw, in order: run handlers, task bodies and listener reports.
class Journal final
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    int count(const std::string& entry) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& e : m_entries)
            n += e == entry ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Holds task bodies until the test opens it.
class Gate final
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until the gate is open, or until `stop` answers true when the task honours it.
    void wait(const std::function<bool()>& stop)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_open && !(stop && stop()))
            m_changed.wait_for(lock, 2ms);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A task whose body records itself and waits at the gate; it leaves early when cancelled unless
// told to ignore the cancellation.
class GatedTask final : public UpgradeTask
{
public:
    GatedTask(const std::string& mac, Gate& gate, Journal& journal, bool honourCancel = true)
        : UpgradeTask(mac)
        , m_gate(gate)
        , m_journal(journal)
        , m_honourCancel(honourCancel)
    {}

    std::atomic<int> entered{0};
    std::atomic<int> left{0};

protected:
    int doTask() override
    {
        ++entered;
        m_journal.add("task " + mac());
        m_gate.wait([this] { return m_honourCancel && isCancelled(); });
        m_journal.add("done " + mac());
        ++left;
        return 0;
    }

private:
    Gate& m_gate;
    Journal& m_journal;
    const bool m_honourCancel;
};

class ThrowingTask final : public UpgradeTask
{
public:
    using UpgradeTask::UpgradeTask;

protected:
    int doTask() override { throw std::runtime_error("broken task"); }
};

// A manager of the test's own with its run handlers writing into the journal.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.setRunStartedHandler([this] { journal.add("run-started"); });
        manager.setRunFinishedHandler([this] { journal.add("run-finished"); });
    }
    void TearDown() override
    {
        gate.open();
        manager.stop();
    }

    std::shared_ptr<GatedTask> gated(const std::string& mac, bool honourCancel = true)
    {
        auto task = std::make_shared<GatedTask>(mac, gate, journal, honourCancel);
        manager.submit(task);
        return task;
    }

    Gate gate;
    Journal journal;
    UpgradeManager manager;
};

constexpr const char* kMac1 = "02:5A:00:00:00:01";
constexpr const char* kMac2 = "02:5A:00:00:00:02";
constexpr const char* kMac3 = "02:5A:00:00:00:03";

} // namespace

TEST(UpgradeTaskTest, BuiltForProductionWithoutPackageOrListener)
{
    UpgradeTask task(kMac1);
    EXPECT_EQ(task.mac(), kMac1);
    EXPECT_TRUE(task.productionMode());
    EXPECT_FALSE(task.superUser());
    EXPECT_EQ(task.packageKind(), 0);
    EXPECT_EQ(task.lastProgress(), -1);
    EXPECT_EQ(task.listener(), nullptr);
    EXPECT_FALSE(task.hasPackage());
}

TEST_F(ManagerTest, SecondTaskForTheSameMacReplacesTheFirst)
{
    auto first = gated("02:5a:00:00:00:01");
    auto other = gated(kMac2);
    auto second = gated(kMac1);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(other->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    EXPECT_EQ(manager.taskCount(), 2u);
    EXPECT_EQ(manager.findTask("02:5a:00:00:00:01"), second);
    EXPECT_EQ(second->listener(), &manager);
}

TEST_F(ManagerTest, AddTaskCarriesTheValuesAndTheManagersPackage)
{
    char path[] = "/tmp/zyn_pkg_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(writeFile(std::string(path), "firmware", 8));
    ASSERT_TRUE(manager.loadPackage(path, 1));
    std::remove(path);

    auto task = manager.addTask(kMac1, "admin", "secret", true, false);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->user(), "admin");
    EXPECT_EQ(task->password(), "secret");
    EXPECT_TRUE(task->superUser());
    EXPECT_FALSE(task->productionMode());
    EXPECT_EQ(task->package(), manager.package()); // the same bytes, not a copy
    EXPECT_EQ(task->packageKind(), 1);
    EXPECT_EQ(task->listener(), &manager);

    // A task that brings its own package keeps it.
    auto own = std::make_shared<UpgradeTask>(kMac2);
    auto bytes = std::make_shared<const std::string>("own");
    own->setPackage(bytes, 3);
    manager.submit(own);
    EXPECT_EQ(own->package(), bytes);
    EXPECT_EQ(own->packageKind(), 3);
}

TEST_F(ManagerTest, LoadPackageWithKindMinusOneKeepsTheKind)
{
    char path[] = "/tmp/zyn_pkg_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(writeFile(std::string(path), "abc", 3));
    ASSERT_TRUE(manager.loadPackage(path, 1));
    ASSERT_TRUE(manager.loadPackage(path, -1));
    EXPECT_EQ(manager.packageKind(), 1);
    ASSERT_TRUE(manager.package());
    EXPECT_EQ(*manager.package(), "abc");

    // An empty file leaves no package and keeps the kind.
    ASSERT_TRUE(writeFile(std::string(path), "", 0));
    EXPECT_FALSE(manager.loadPackage(path, 0));
    EXPECT_FALSE(manager.package());
    EXPECT_EQ(manager.packageKind(), 1);
    std::remove(path);
}

struct UnreadableCase
{
    const char* name;
    std::string path;
};

void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadablePackage : public ::testing::TestWithParam<UnreadableCase>
{};

TEST_P(UnreadablePackage, GivesFalseAndNoPackage)
{
    UpgradeManager manager;
    EXPECT_FALSE(manager.loadPackage(GetParam().path, 0));
    EXPECT_FALSE(manager.package());
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadablePackage,
                         ::testing::Values(UnreadableCase{"Missing", "/tmp/zyn_no_such_package_file"},
                                           UnreadableCase{"Folder", "/tmp"}, UnreadableCase{"EmptyPath", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, OneTaskOnOneWorkerStartsAndFinishesTheRunOnce)
{
    auto task = gated(kMac1);
    gate.open();
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return journal.count("run-finished") == 1; }));
    const std::vector<std::string> expected = {"run-started", "task " + std::string(kMac1),
                                               "done " + std::string(kMac1), "run-finished"};
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_FALSE(manager.isRunning());
}

TEST_F(ManagerTest, ThreeTasksMayStartTheRunThriceAndFinishItOnce)
{
    auto a = gated(kMac1);
    auto b = gated(kMac2);
    auto c = gated(kMac3);
    ASSERT_TRUE(manager.start());
    // All three begin before any ends: each job sees the whole run still to do.
    ASSERT_TRUE(eventually([&] { return a->entered + b->entered + c->entered == 3; }));
    EXPECT_TRUE(manager.isRunning());
    gate.open();
    ASSERT_TRUE(eventually([&] { return journal.count("run-finished") == 1 && !manager.isRunning(); }));
    EXPECT_EQ(journal.count("run-started"), 3);
    EXPECT_EQ(journal.entries().back(), "run-finished");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(journal.count("run-finished"), 1);
}

TEST_F(ManagerTest, IsUpgradingOnlyWhileTheRunLasts)
{
    auto task = gated(kMac1);
    EXPECT_FALSE(manager.isUpgrading(kMac1)); // listed, not started
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return task->entered == 1; }));
    EXPECT_TRUE(manager.isUpgrading("02:5a:00:00:00:01"));
    EXPECT_FALSE(manager.isUpgrading(kMac2));
    gate.open();
    ASSERT_TRUE(eventually([&] { return journal.count("run-finished") == 1; }));
    EXPECT_FALSE(manager.isUpgrading(kMac1));
    EXPECT_EQ(manager.taskCount(), 1u); // the task stays listed
    EXPECT_EQ(manager.findTask(kMac1), task);
}

TEST_F(ManagerTest, StartWhileARunIsActiveJoinsItFirst)
{
    auto task = gated(kMac1, false); // ignores the cancellation: only the gate ends it
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return task->entered == 1; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        gate.open();
    });
    ASSERT_TRUE(manager.start());
    EXPECT_GE(task->left.load(), 1) << "start returned before the active run's task ended";
    opener.join();
    // The listed task runs again in the new run.
    ASSERT_TRUE(eventually([&] { return task->left == 2 && !manager.isRunning(); }));
}

TEST_F(ManagerTest, StopCallsRunFinishedAgainWhenTheRunEndedDuringItsJoin)
{
    auto task = gated(kMac1); // leaves when stop cancels it
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return task->entered == 1; }));
    manager.stop();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(task->left.load(), 1);
    EXPECT_EQ(journal.count("run-finished"), 2); // the last job's call, then stop's own
    EXPECT_FALSE(manager.isRunning());
}

TEST_F(ManagerTest, CancelAllThenStartRunsNothing)
{
    auto a = gated(kMac1);
    auto b = gated(kMac2);
    manager.cancelAll();
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
    EXPECT_EQ(manager.taskCount(), 0u);
    ASSERT_TRUE(manager.start());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a->entered + b->entered, 0);
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(manager.isRunning());
}

TEST_F(ManagerTest, StopWithQueuedJobsDropsThemWithoutRunFinished)
{
    // The pool has 32 workers: two of the 34 jobs wait in its queue.
    std::vector<std::shared_ptr<GatedTask>> tasks;
    for (int i = 0; i < 34; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:5A:00:00:01:%02X", i);
        tasks.push_back(gated(mac));
    }
    ASSERT_TRUE(manager.start());
    const auto entered = [&] {
        int n = 0;
        for (const auto& t : tasks)
            n += t->entered;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return entered() == 32; }));
    manager.stop();
    EXPECT_EQ(entered(), 32);
    EXPECT_EQ(journal.count("run-finished"), 0);
    EXPECT_FALSE(manager.isRunning());
    // The counter is back at 0: a new run of the listed tasks starts and finishes normally.
    gate.open();
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return journal.count("run-finished") == 1 && !manager.isRunning(); }));
}

TEST_F(ManagerTest, RequestStopCancelsOnlyRunningTasks)
{
    // 33 tasks on at most 32 workers: one stays queued.
    std::vector<std::shared_ptr<GatedTask>> tasks;
    for (int i = 0; i < 33; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:5A:00:00:02:%02X", i);
        tasks.push_back(gated(mac));
    }
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] {
        int n = 0;
        for (const auto& t : tasks)
            n += t->entered;
        return n == 32;
    }));
    manager.requestStop();
    EXPECT_TRUE(manager.stopRequested());
    int cancelled = 0;
    for (const auto& t : tasks)
        cancelled += t->isCancelled() ? 1 : 0;
    EXPECT_EQ(cancelled, 32);
    for (const auto& t : tasks) {
        if (!t->entered) {
            EXPECT_FALSE(t->isCancelled()) << t->mac();
        }
    }
    manager.stop();
    EXPECT_EQ(manager.taskCount(), 33u);
}

// Mend: a task that throws still ends its part of the run, so the run-finished handler comes and
// the manager does not stay "running".
TEST_F(ManagerTest, ThrowingTaskStillEndsTheRun)
{
    manager.submit(std::make_shared<ThrowingTask>(kMac1));
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return journal.count("run-finished") == 1; }));
    EXPECT_TRUE(eventually([&] { return !manager.isRunning(); }));
}

// ---- listeners ---------------------------------------------------------------------------

namespace {

class RecordingListener final : public UpgradeListener
{
public:
    RecordingListener(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}

    void started(const std::string& mac, int kind) override { note("started", mac, kind, 0); }
    void startNotice(const std::string& mac, int kind) override { note("notice", mac, kind, 0); }
    void stateChanged(const std::string& mac, int kind, int state) override
    {
        note("state", mac, kind, state);
    }
    void progress(const std::string& mac, int kind, int value) override
    {
        note("progress", mac, kind, value);
    }
    void finished(const std::string& mac, int kind, int result) override
    {
        note("finished", mac, kind, result);
    }

private:
    void note(const char* what, const std::string& mac, int kind, int value)
    {
        m_journal.add(m_name + " " + what + " " + mac + " " + std::to_string(kind) + " "
                      + std::to_string(value));
    }

    std::string m_name;
    Journal& m_journal;
};

} // namespace

TEST(UpgradeManagerListeners, PassedOnInOrderWithoutTheStartNotice)
{
    Journal journal;
    UpgradeManager manager;
    RecordingListener a("a", journal);
    RecordingListener b("b", journal);
    manager.addListener(&a);
    manager.addListener(&b);
    manager.addListener(&a); // listed once
    manager.setProgressHandler([&](const std::string& mac, int kind, int value) {
        journal.add("handler " + mac + " " + std::to_string(kind) + " " + std::to_string(value));
    });

    UpgradeListener& asListener = manager;
    asListener.started("m", 1);
    asListener.startNotice("m", 1);
    asListener.stateChanged("m", 1, 3);
    asListener.progress("m", 1, 44);
    asListener.finished("m", 1, 15);
    const std::vector<std::string> expected = {
        "a started m 1 0",   "b started m 1 0", "a state m 1 3",     "b state m 1 3",     "a progress m 1 44",
        "b progress m 1 44", "handler m 1 44",  "a finished m 1 15", "b finished m 1 15",
    };
    EXPECT_EQ(journal.entries(), expected);

    manager.removeListener(&a);
    manager.setProgressHandler(nullptr);
    asListener.progress("m", 0, 1);
    EXPECT_EQ(journal.entries().back(), "b progress m 0 1");
    EXPECT_EQ(journal.entries().size(), expected.size() + 1);
}

// A task's own reports reach the listeners through the manager (a task for a device the registry
// does not know reports its start and its failure).
TEST(UpgradeManagerListeners, TaskReportsReachTheListeners)
{
    Journal journal;
    UpgradeManager manager;
    RecordingListener a("a", journal);
    manager.addListener(&a);
    manager.addTask(kMac1, "admin", "pw", false, false);
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(eventually([&] { return journal.entries().size() >= 2 && !manager.isRunning(); }));
    const auto entries = journal.entries();
    EXPECT_EQ(entries.front(), "a started " + std::string(kMac1) + " 0 0");
    EXPECT_EQ(entries.back().rfind("a finished " + std::string(kMac1), 0), 0u);
}

// ---- the process-wide manager at exit ------------------------------------------------------

namespace {

std::atomic<bool> g_taskInside{false};

class ExitTask final : public UpgradeTask
{
public:
    using UpgradeTask::UpgradeTask;

protected:
    int doTask() override
    {
        g_taskInside.store(true);
        while (!isCancelled())
            std::this_thread::sleep_for(1ms);
        // What a real task does on its way out: look at the registry and the settings.
        (void)DeviceManager::instance().getDevice(mac());
        (void)IniFile::programIni().getInt("TryUpgradeTimeout", 30, "CONFIG");
        g_taskInside.store(false);
        return -1;
    }
};

// Registered before the manager's first start, so it runs after the manager's exit hook and
// before the registry and the settings store are destroyed.
void checkRunStoppedAtExit()
{
    if (g_taskInside.load())
        std::_Exit(3);
}

} // namespace

TEST(UpgradeManagerExit, RunIsStoppedBeforeTheRegistryAndSettingsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)DeviceManager::instance();
            (void)IniFile::programIni();
            std::atexit(checkRunStoppedAtExit);
            UpgradeManager& manager = UpgradeManager::instance();
            manager.submit(std::make_shared<ExitTask>(kMac1));
            manager.start();
            while (!g_taskInside.load())
                std::this_thread::sleep_for(1ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Mend: a run started right after the last one ended, while that run's worker was still idle,
// ran all its tasks on that one worker in turn (the pool spawns no worker while one is idle).
// start() now lets the idle workers go first, so every task of the new run gets a worker.
TEST_F(ManagerTest, RunStartedRightAfterTheLastEndedGivesEachTaskAWorker)
{
    for (int round = 0; round < 20; ++round) {
        Gate quickGate;
        quickGate.open();
        manager.submit(std::make_shared<GatedTask>(kMac1, quickGate, journal));
        ASSERT_TRUE(manager.start());
        while (manager.isRunning())
            std::this_thread::yield();
        manager.cancelAll();
        Gate held;
        auto a = std::make_shared<GatedTask>(kMac2, held, journal);
        auto b = std::make_shared<GatedTask>(kMac3, held, journal);
        manager.submit(a);
        manager.submit(b);
        ASSERT_TRUE(manager.start());
        const bool both = eventually([&] { return a->entered.load() == 1 && b->entered.load() == 1; }, 2000);
        held.open();
        ASSERT_TRUE(both) << "round " << round << ": the tasks ran one after the other";
        ASSERT_TRUE(eventually([&] { return !manager.isRunning(); }));
        manager.cancelAll();
    }
}
