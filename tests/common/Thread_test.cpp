/*
 * Checks events, threads, message loops, periodic timers and the tick count against real threads
 * and real time. Each test starts a thread, holds or releases its closure through an Event, and
 * then looks at return codes, thread ids and counters. Sleeps before a negative check give a wrong
 * action time to happen, and eventually() polls for things that must happen. Lower time bounds are
 * a few milliseconds short of the nominal wait to allow for timer rounding.
 */
#include "common/Event.h"
#include "common/MessageThread.h"
#include "common/Thread.h"
#include "common/TimedThread.h"
#include "platform/Tick.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace zyn;
using namespace std::chrono_literals;

namespace {

using zyn::test::eventually;

// A thread whose run never signals the started event.
class SilentThread : public Thread
{
public:
    // The stop has to happen in this destructor: by the time the base destructor runs, the flag
    // and the run() override that the thread uses are gone.
    ~SilentThread() override { stop(false); }
    std::atomic<bool> ran{false};

protected:
    void run() override
    {
        ran = true;
        // Polls for the stop request, so the thread ends within a millisecond or so of being
        // asked, and not before.
        while (!isStopRequested())
            std::this_thread::sleep_for(1ms);
    }
};

// Linux lists one entry per live thread of the process in this directory, so the count also shows
// threads that no object refers to any more.
size_t threadsOfThisProcess()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

} // namespace

TEST(Event, WaitCodes)
{
    // The first argument selects manual reset, the second the initial state. A wait of 0 polls and
    // a negative one has no limit.
    Event manual(true, false);
    EXPECT_EQ(manual.wait(0), Event::kTimeout);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(manual.wait(30), Event::kTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 25ms);
    EXPECT_TRUE(manual.set());
    EXPECT_EQ(manual.wait(0), Event::kSignalled);
    EXPECT_EQ(manual.wait(-1), Event::kSignalled); // stays signalled
    EXPECT_TRUE(manual.reset());
    EXPECT_EQ(manual.wait(0), Event::kTimeout);

    Event automatic(false, true);
    EXPECT_EQ(automatic.wait(0), Event::kSignalled);
    EXPECT_EQ(automatic.wait(0), Event::kTimeout); // reset itself

    Event shared = automatic; // copies share the event
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        shared.set();
    });
    // The set() went through the copy, yet it wakes a wait on the original.
    EXPECT_EQ(automatic.wait(-1), Event::kSignalled);
    t.join();

    automatic.close();
    EXPECT_EQ(automatic.wait(0), Event::kFailed);
    EXPECT_FALSE(automatic.set());
}

TEST(Thread, StartRunsClosureAndRefusesSecondStart)
{
    std::atomic<int> calls{0};
    Event release(true, false);
    Thread t([&] {
        ++calls;
        release.wait(-1);
    });
    EXPECT_TRUE(t.start(-1));
    EXPECT_NE(t.threadId(), 0);
    EXPECT_TRUE(eventually([&] { return t.isRunning(); }));
    // The closure is still held by the event, so the thread is attached and a second start must be
    // refused without running it again.
    EXPECT_FALSE(t.start(0));
    release.set();
    // Here 0 cannot mean a poll as it does for Event::wait: the closure may still be on its way
    // out, and the join must see it end.
    EXPECT_TRUE(t.join(0));
    EXPECT_EQ(t.threadId(), 0);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(calls.load(), 1);
    // Joined: it may start again.
    release.reset();
    EXPECT_TRUE(t.start(0));
    release.set();
    t.stop();
    EXPECT_EQ(calls.load(), 2);
}

TEST(Thread, PositiveWaitOnSilentRunReturnsTrueAfterTheWait)
{
    SilentThread t;
    const auto t0 = std::chrono::steady_clock::now();
    // No started signal ever comes, so the whole 50 ms pass. Running out of a positive wait still
    // counts as a successful start.
    EXPECT_TRUE(t.start(50));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
    EXPECT_TRUE(t.ran.load());
}

TEST(Thread, StopRequestedDuringStartWaitMakesStartFail)
{
    SilentThread t;
    // start(-1) blocks this thread waiting for a signal that never comes, so the request that ends
    // it must come from another one. The 20 ms let it enter the wait first.
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        t.requestStop();
    });
    EXPECT_FALSE(t.start(-1));
    stopper.join();
    t.join(0);
}

TEST(Thread, JoinTimeOutKeepsTheThreadAndALaterJoinReleasesIt)
{
    Event release(true, false);
    Thread t([&] { release.wait(-1); });
    ASSERT_TRUE(t.start(0));
    EXPECT_FALSE(t.join(20));
    // The id survives the timed-out join, which shows that the thread is still attached and can be
    // joined again.
    EXPECT_NE(t.threadId(), 0);
    release.set();
    EXPECT_TRUE(t.join(0));
    EXPECT_EQ(t.threadId(), 0);
    EXPECT_TRUE(t.join(0)); // nothing attached
}

TEST(Thread, ForcedStopBehavesAsOrderlyStop)
{
    SilentThread t;
    ASSERT_TRUE(t.start(0));
    t.stop(true);
    EXPECT_EQ(t.threadId(), 0);
}

TEST(MessageThread, PostAutoStartsAndRunsInOrder)
{
    MessageThread mt;
    std::mutex m;
    std::vector<int> order;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(mt.post([&, i] {
            std::lock_guard<std::mutex> g(m);
            order.push_back(i);
        }));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return order.size() == 200;
    }));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MessageThread, PostWithoutAutoStartOnIdleThreadIsRefused)
{
    MessageThread mt;
    std::atomic<bool> ran{false};
    EXPECT_FALSE(mt.post([&] { ran = true; }, false));
    EXPECT_FALSE(mt.postMessage(2000, 0, 0));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
}

TEST(MessageThread, ThrowingClosureDoesNotEndTheLoop)
{
    MessageThread mt;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(mt.post([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(mt.post([] { throw 7; }));
    // Runs only if the loop has survived both a standard exception and a thrown int.
    ASSERT_TRUE(mt.post([&] { ran = true; }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(MessageThread, HandlersAndUnknownMessages)
{
    MessageThread mt;
    std::atomic<intptr_t> got{0};
    // Adding both parameters shows that each arrives: 40 + 2 = 42.
    mt.registerHandler(2000, [&](uintptr_t w, intptr_t l) { got = static_cast<intptr_t>(w) + l; });
    mt.registerHandler(2000, [&](uintptr_t, intptr_t) { got = -1; }); // the first one stays
    ASSERT_TRUE(mt.start(-1));
    EXPECT_TRUE(mt.postMessage(2001, 1, 1)); // no handler: taken and ignored
    EXPECT_TRUE(mt.postMessage(2000, 40, 2));
    EXPECT_TRUE(eventually([&] { return got.load() == 42; }));
    mt.unregisterHandler(2000);
    got = 0;
    EXPECT_TRUE(mt.postMessage(2000, 1, 1));
    std::atomic<bool> done{false};
    // Posted after the message, so by the in-order rule the message has been dealt with once done
    // is true. Without this marker the zero below could be read too early.
    mt.post([&] { done = true; });
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(got.load(), 0);
}

TEST(MessageThread, ClosuresQueuedAtStopAreDestroyedWithoutRunning)
{
    // Each queued closure holds a copy of this pointer, so the weak pointer tells when the last of
    // them has been destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::atomic<int> ran{0};
    {
        MessageThread mt;
        Event gate(true, false);
        std::atomic<bool> entered{false};
        ASSERT_TRUE(mt.post([&] {
            entered = true;
            gate.wait(-1);
            ++ran;
        }));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(mt.post([&ran, alive] { ++ran; }));
        // Drops the test's own reference; from here the queued closures alone keep the value
        // alive.
        alive.reset();
        // The first closure must be running, not queued, or the stop would drop it too and ran
        // would stay 0.
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        std::thread opener([&] {
            std::this_thread::sleep_for(30ms);
            gate.set();
        });
        mt.stop(false); // the running closure finishes, the queued ones are dropped
        opener.join();
        EXPECT_EQ(ran.load(), 1);
        EXPECT_FALSE(mt.post([] {}, false));
    }
    EXPECT_TRUE(watch.expired());
}

TEST(MessageThread, FinishedThreadMustBeJoinedBeforeAutoStartAgain)
{
    MessageThread mt;
    std::atomic<int> ran{0};
    ASSERT_TRUE(mt.post([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran.load() == 1; }));
    // Ends the loop without joining, which leaves a finished thread still attached; that is the
    // state in which auto-start has to refuse.
    mt.requestStop();
    EXPECT_TRUE(eventually([&] { return !mt.isRunning(); }));
    EXPECT_FALSE(mt.post([&] { ++ran; })); // finished, not joined
    EXPECT_TRUE(mt.join(0));
    EXPECT_TRUE(mt.post([&] { ++ran; })); // joined: auto-start works again
    EXPECT_TRUE(eventually([&] { return ran.load() == 2; }));
}

// A thread past its stop limit is kept and replaced; it must still end on its own, and it must not
// be left attached (the thread checker reports a thread that ended unjoined at exit as a leak).
TEST(MessageThread, AThreadPastItsStopLimitIsReplacedAndEndsOnItsOwn)
{
    auto thread = std::make_shared<MessageThread>();
    // Keeps the first object reachable after stopWithinLimit has put a new one into thread.
    const std::shared_ptr<MessageThread> original = thread;
    auto release = std::make_shared<Event>(true, false);
    auto inside = std::make_shared<Event>(true, false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The closure copies the shared pointers, since it may outlive this function if an assertion
    // ends the test early.
    ASSERT_TRUE(thread->post([inside, release, done] {
        inside->set();
        release->wait(30000); // bounded: a failed assertion below must not leave it waiting for ever
        done->store(true);
    }));
    // Inside it, not queued: a closure still queued at the stop would be dropped.
    ASSERT_EQ(inside->wait(10000), platform::kWaitSignalled);
    // Taken while the closure is known to be inside, so the count includes its thread and must
    // fall by exactly one later.
    const size_t threadsWithIt = threadsOfThisProcess();
    // The closure waits for release, so the 20 ms limit passes and the call reports false.
    EXPECT_FALSE(stopWithinLimit(thread, 20, "test"));
    EXPECT_NE(thread.get(), original.get());
    EXPECT_FALSE(thread->isRunning()); // the replacement is not started
    EXPECT_TRUE(original->isRunning());
    release->set();
    // done is stored before the thread has really ended, so the thread count is checked as well.
    EXPECT_TRUE(eventually([&] { return done->load() && threadsOfThisProcess() == threadsWithIt - 1; }));
    // Not joined here: the shutdown that keeps such a thread never joins it either.
}

TEST(TimedThread, RunsPeriodicallyUntilStopped)
{
    std::atomic<int> ticks{0};
    // The arguments are the period in milliseconds, the closure, the initial delay and whether to
    // start at once.
    TimedThread t(
        10, [&] { ++ticks; }, 0, true);
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }));
    t.stop();
    const int after = ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), after);
}

TEST(TimedThread, StopDuringInitialDelayNeverRunsTheClosure)
{
    std::atomic<int> ticks{0};
    TimedThread t(
        10, [&] { ++ticks; }, 10000, false);
    ASSERT_TRUE(t.start(-1));
    std::this_thread::sleep_for(20ms);
    const auto t0 = std::chrono::steady_clock::now();
    t.stop();
    // The delay is 10 seconds, so returning within 2 shows that stop() cuts the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(ticks.load(), 0);
}

TEST(TimedThread, ThrowingClosureKeepsTheTimerGoing)
{
    std::atomic<int> ticks{0};
    TimedThread t(
        5,
        [&] {
            ++ticks;
            throw std::runtime_error("tick");
        },
        0, true);
    // Three ticks mean that at least two came after a closure had thrown.
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }));
}

TEST(Tick, DifferencesAreRightAcrossTheWrap)
{
    // Puts the count 21 ms before the wrap to 0, so the 60 ms sleep below is sure to cross it.
    platform::setTickCountForTesting(0xFFFFFFFFu - 20);
    const uint32_t before = platform::tickCount();
    EXPECT_GE(before, 0xFFFFFFFFu - 25);
    std::this_thread::sleep_for(60ms);
    const uint32_t after = platform::tickCount();
    EXPECT_LT(after, before); // wrapped
    // Unsigned subtraction works modulo 2^32: from 0xFFFFFFEB to 39 gives 60, although the later
    // count is the smaller one.
    const uint32_t elapsed = after - before;
    EXPECT_GE(elapsed, 55u);
    EXPECT_LT(elapsed, 5000u);
}
