/*
 * Drives the worker pool and its task types with closures that bump atomic counters, and reads
 * those counters back to judge what ran. Where a closure has to stay busy, it waits on a
 * manual-reset Event, so a test decides when workers are occupied and when they are let go.
 * Results that arrive on another thread are polled with eventually(), while a fixed sleep gives
 * something unwanted the time to show up. The later tests call run() or exec() directly on the
 * test thread and check return values, callbacks and object lifetime.
 */
#include "common/Task.h"
#include "common/ThreadPool.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace zyn;
using namespace std::chrono_literals;

namespace {

using zyn::test::eventually;

} // namespace

TEST(ThreadPool, NoWorkerBeforeStartAndAtMost32AtOnce)
{
    // The pool is built stopped, so the 40 closures pile up first. That is 8 more than the limit
    // of 32, which leaves a backlog while 32 are held at the gate.
    ThreadPool pool(0, 32, 0, false);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    // Manual reset matters here: one set() must release the 32 waiting closures and also let the 8
    // later ones straight through.
    Event gate(true, false);
    for (int i = 0; i < 40; ++i)
        pool.addTask([&] {
            const int now = ++running;
            int p = peak.load();
            // A failed exchange reloads p with the current peak. With now = 5 and p = 3, if
            // another closure stores 6 first, p becomes 6 and the loop ends without lowering the
            // peak.
            while (now > p && !peak.compare_exchange_weak(p, now)) {}
            gate.wait(-1);
            --running;
            ++done;
        });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_EQ(done.load(), 0);
    pool.start();
    EXPECT_TRUE(eventually([&] { return running.load() == 32; }));
    // Reaching 32 is not enough; this pause gives a 33rd closure time to slip in before the count
    // is read again.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(running.load(), 32);
    EXPECT_LE(pool.workerCount(), 32);
    gate.set();
    EXPECT_TRUE(eventually([&] { return done.load() == 40; }));
    // The peak also covers the time after the gate opened, when the last 8 closures took over from
    // finished ones.
    EXPECT_EQ(peak.load(), 32);
    // Idle time-out 0: workers retire as soon as the queue is empty.
    EXPECT_TRUE(eventually([&] { return pool.workerCount() == 0; }));
}

TEST(ThreadPool, PriorityOneGoesFirst)
{
    // One worker and a delayed start make the order observable: the six closures are queued before
    // the first is taken.
    ThreadPool pool(0, 1, 0, false);
    std::mutex m;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        pool.addTask([&, i] {
            std::lock_guard<std::mutex> g(m);
            order.push_back(i);
        });
    // Added last, so it can come first only if priority 1 overrides the order of arrival.
    pool.addTask(
        [&] {
            std::lock_guard<std::mutex> g(m);
            order.push_back(99);
        },
        1);
    pool.start();
    // The predicate takes the same mutex as the closures because the vector may still be growing.
    // A failure must end the test, since front() on an empty vector is undefined.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return order.size() == 6;
    }));
    EXPECT_EQ(order.front(), 99);
}

TEST(ThreadPool, IdleWorkerTakesNewWorkWithoutANewWorker)
{
    ThreadPool pool(1, 8, -1, true); // one worker that never retires
    // Each closure is added once the worker is back in its idle wait (a starting or busy worker
    // would rightly leave it to a new one).
    const auto idle = [&] { return pool.idleWorkerCount() == 1; };
    ASSERT_TRUE(eventually(idle));
    std::atomic<int> done{0};
    for (int i = 0; i < 21; ++i) {
        pool.addTask([&] { ++done; });
        // The counter rises inside the closure, before the worker is back in its idle wait, so the
        // next line has to wait for that separately.
        ASSERT_TRUE(eventually([&] { return done.load() == i + 1; }));
        ASSERT_TRUE(eventually(idle));
        EXPECT_EQ(pool.workerCount(), 1);
    }
}

TEST(ThreadPool, StopWaitsForRunningAndDropsTheBacklog)
{
    // With two workers at most, eight of the ten closures are still queued when stop() is called.
    ThreadPool pool(0, 2, 0, true);
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    Event gate(true, false);
    for (int i = 0; i < 10; ++i)
        pool.addTask([&] {
            ++started;
            gate.wait(-1);
            ++finished;
        });
    // Both closures must be inside before the stop; one still queued would be dropped and finished
    // would stay below 2.
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
    // stop() blocks until the two running closures return, so the gate has to be opened from
    // another thread.
    std::thread opener([&] {
        std::this_thread::sleep_for(30ms);
        gate.set();
    });
    pool.stop();
    opener.join();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(pool.queuedCount(), 0u);
    EXPECT_FALSE(pool.isRunning());
    // Restartable.
    std::atomic<bool> again{false};
    pool.start();
    EXPECT_TRUE(pool.start()); // already running: nothing more
    pool.addTask([&] { again = true; });
    EXPECT_TRUE(eventually([&] { return again.load(); }));
}

TEST(ThreadPool, ThrowingTaskDoesNotKillTheWorker)
{
    ThreadPool pool(0, 1, 50, true);
    std::atomic<bool> ran{false};
    pool.addTask([] { throw std::runtime_error("task"); });
    // An int is not a std::exception, so a handler for that type alone would miss it. An exception
    // that leaves a thread's function ends the whole process.
    pool.addTask([] { throw 1; });
    pool.addTask([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ThreadPool, RequestStopClearsRunningWithoutWaiting)
{
    ThreadPool pool(0, 4, 0, true);
    Event gate(true, false);
    std::atomic<bool> entered{false};
    pool.addTask([&] {
        entered = true;
        gate.wait(-1);
    });
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    // The gate is still shut here. If this call waited for the closure, the test would hang, as
    // the gate is set only afterwards.
    pool.requestStop();
    EXPECT_FALSE(pool.isRunning());
    gate.set();
    // Waits for the closure to return, because gate and entered are destroyed before the pool and
    // the closure refers to both.
    pool.stop();
}

// Workers retire the moment the queue is empty, so an addTask can land just as the last one
// leaves. Every task must still run.
TEST(ThreadPool, NoTaskIsStrandedByARetiringWorker)
{
    ThreadPool pool(0, 32, 0, true);
    // The fixed seed keeps the sequence of gaps the same from run to run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> gapUs(0, 2000);
    constexpr int kTasks = 3000;
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i) {
        pool.addTask([&] { ++done; });
        const int gap = gapUs(rng);
        // About half of the gaps cause no sleep, so tasks also arrive back to back. The others
        // sleep 1 to 1000 microseconds: a gap of 1300 sleeps 300.
        if (gap > 1000)
            std::this_thread::sleep_for(std::chrono::microseconds(gap - 1000));
    }
    EXPECT_TRUE(eventually([&] { return done.load() == kTasks; }, 30s)) << done.load();
}

TEST(ThreadPool, TasksAddingTasksAllRun)
{
    ThreadPool pool(0, 4, 0, true);
    std::atomic<int> done{0};
    // A std::function is used because the closure has to name itself. The tasks reach it by
    // reference but copy depth, whose parameter is gone by the time they run.
    std::function<void(int)> spawn = [&](int depth) {
        ++done;
        if (depth < 6) {
            pool.addTask([&, depth] { spawn(depth + 1); });
            pool.addTask([&, depth] { spawn(depth + 1); });
        }
    };
    pool.addTask([&] { spawn(0); });
    // Depths 0 to 6 double each time: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127.
    EXPECT_TRUE(eventually([&] { return done.load() == 127; }));
}

namespace {

// Its work is to return the number given at construction, so a test picks the state the task ends
// in.
class Fixed : public Task
{
public:
    Fixed(int result) : Task("fixed", "00:11:22:33:44:55"), m_result(result) {}

protected:
    int doTask() override { return m_result; }

private:
    int m_result;
};

// Counts its live instances and its runs in counters owned by the test, which stay readable after
// the object has deleted itself. The true passed to Runnable asks for that deletion.
class Counted : public Runnable
{
public:
    Counted(std::atomic<int>& alive, std::atomic<int>& runs) : Runnable(true), m_alive(alive), m_runs(runs)
    {
        ++m_alive;
    }
    ~Counted() override { --m_alive; }
    int run() override
    {
        EXPECT_TRUE(isRunning());
        return ++m_runs;
    }

private:
    std::atomic<int>& m_alive;
    std::atomic<int>& m_runs;
};

} // namespace

TEST(Task, RunWithoutCallbacksGivesMinusOne)
{
    Fixed t(5);
    // The return value comes from the finished callback, so it is -1 without one, although the
    // state has become 5.
    EXPECT_EQ(t.run(), -1);
    EXPECT_EQ(t.state(), 5);
}

TEST(Task, CallbacksSeeNameMacAndState)
{
    Fixed t(7);
    std::vector<std::string> log;
    t.setStartedCallback(
        [&](const std::string& n, const std::string& m) { log.push_back("start " + n + " " + m); });
    t.setStateChangedCallback([&](const std::string&, const std::string&, int s) {
        log.push_back("state " + std::to_string(s));
        return 0;
    });
    t.setFinishedCallback([&](const std::string&, const std::string&, int s) {
        log.push_back("done " + std::to_string(s));
        return 42;
    });
    // The 42 is what the finished callback returned; neither the state 7 nor the 0 from the state
    // callback comes through.
    EXPECT_EQ(t.run(), 42);
    EXPECT_EQ(log, (std::vector<std::string>{"start fixed 00:11:22:33:44:55", "state 7", "done 7"}));
}

TEST(Task, UnchangedStateNotifiesNobody)
{
    Fixed t(-1);
    int changes = 0;
    t.setStateChangedCallback([&](const std::string&, const std::string&, int) { return ++changes; });
    t.run(); // doTask gives -1, the state it starts with
    EXPECT_EQ(changes, 0);
    t.setState(3);
    t.setState(3);
    // The first setState(3) changes -1 to 3 and notifies; the second finds 3 already there.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(t.isCancelled());
    t.cancel();
    EXPECT_TRUE(t.isCancelled());
}

TEST(Runnable, AutoDeleteDestroysAfterRun)
{
    std::atomic<int> alive{0};
    std::atomic<int> runs{0};
    auto* r = new Counted(alive, runs);
    EXPECT_EQ(alive.load(), 1);
    // The object is gone when exec() returns, so r must be neither used nor deleted after this.
    r->exec();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(alive.load(), 0);
}
