/*
 * Exercises the process-wide dispatcher, which maps integer keys to threads and runs closures on
 * them. The fixture creates the Qt application, ties key 0 to MainThread::postClosure and starts a
 * worker for key 1. Closures sent from another thread to the GUI thread run only while that thread
 * processes events, so the tests wait by pumping the event loop instead of blocking. Results cross
 * between threads through atomics or under a mutex.
 */
#include "common/MainThread.h"
#include "common/ThreadDispatcher.h"
#include "platform/ThreadId.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kDispatchKey = 1;

// Each test runs in a process of its own (one per case), so the process-wide dispatcher starts
// fresh. The fixture plays the main window's part: key 0 is the GUI thread, key 1 a worker.
class DispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so both must outlive it; static
        // storage ensures that.
        static int argc = 1;
        static char name[] = "dispatcher_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        zyn::MainThread::instance(); // built on the GUI thread, as the main window does
        auto& d = ThreadDispatcher::instance();
        // A failed assertion here keeps the test body from running without its threads. The id
        // passed is -1, yet threadIdOf(0) has to report the real id of the GUI thread.
        ASSERT_TRUE(d.registerThread(0, &zyn::MainThread::postClosure, -1));
        ASSERT_TRUE(d.createThread(kDispatchKey));
    }

    // Runs the GUI event loop until the condition holds or the time runs out.
    template <class F>
    bool pumpUntil(F f)
    {
        // Each pumping step is limited to 10 ms, so a steady flow of events can't keep the
        // condition from being checked again.
        return zyn::test::eventually(f, std::chrono::seconds(5),
                                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    }

    std::unique_ptr<QCoreApplication> app;
};

} // namespace

TEST_F(DispatcherTest, MainKeyIsTheThreadThatFirstUsedTheDispatcher)
{
    EXPECT_EQ(ThreadDispatcher::instance().threadIdOf(0), zyn::platform::currentThreadId());
    EXPECT_EQ(ThreadDispatcher::instance().mainThreadId(), zyn::platform::currentThreadId());
}

TEST_F(DispatcherTest, PostToMainIfOtherThreadOnGuiThreadDoesNothing)
{
    bool ran = false;
    // False tells the caller that it is already on the GUI thread and must do the work itself.
    // Processing events afterwards shows that the closure was not queued either.
    EXPECT_FALSE(ThreadDispatcher::instance().postToMainIfOtherThread([&] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, PostToMainOnGuiThreadRunsBeforeReturning)
{
    bool ran = false;
    EXPECT_TRUE(ThreadDispatcher::instance().postToMain([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, WorkerHopsToGuiThreadAndBack)
{
    auto& d = ThreadDispatcher::instance();
    const int32_t gui = zyn::platform::currentThreadId();
    std::atomic<int32_t> workerId{0};
    std::atomic<int32_t> guiRunId{0};
    std::atomic<bool> hopped{false};
    ASSERT_TRUE(d.post(kDispatchKey, [&] {
        workerId = zyn::platform::currentThreadId();
        // On key 1: the pattern every widget-touching method uses.
        hopped = d.postToMainIfOtherThread([&] { guiRunId = zyn::platform::currentThreadId(); });
    }));
    // Both values are needed: the GUI closure can run before the worker has stored the return
    // value in hopped, so waiting for guiRunId alone could read hopped too early.
    ASSERT_TRUE(pumpUntil([&] { return guiRunId.load() != 0 && hopped.load(); }));
    EXPECT_TRUE(hopped.load());
    EXPECT_NE(workerId.load(), gui);
    EXPECT_EQ(guiRunId.load(), gui);
}

TEST_F(DispatcherTest, FifoOrderFromOneThreadToEachKey)
{
    auto& d = ThreadDispatcher::instance();
    std::mutex m;
    std::vector<int> onWorker;
    std::vector<int> onGui;
    std::atomic<bool> posted{false};
    std::thread producer([&] {
        for (int i = 0; i < 500; ++i) {
            // The counter is captured by value because the loop moves on before the closure runs;
            // a reference would record later numbers or a dead variable.
            d.post(kDispatchKey, [&, i] {
                std::lock_guard<std::mutex> g(m);
                onWorker.push_back(i);
            });
            // onGui needs no lock, since it is filled and read on the GUI thread only. onWorker is
            // written by the worker while the condition below reads it, hence the mutex.
            d.postToMain([&, i] { onGui.push_back(i); });
        }
        posted = true;
    });
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return posted.load() && onGui.size() == 500 && onWorker.size() == 500;
    }));
    // The producer must be joined before its std::thread object is destroyed, or the program
    // terminates. By now all 500 worker closures have stored their number, so the loop can read
    // onWorker without the lock.
    producer.join();
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(onWorker[i], i);
        EXPECT_EQ(onGui[i], i);
    }
}

TEST_F(DispatcherTest, InvokeRunsInlineOnTheKeysThreadAndPostsOtherwise)
{
    auto& d = ThreadDispatcher::instance();
    std::atomic<int> state{0};
    ASSERT_TRUE(d.post(kDispatchKey, [&] {
        bool inlineRun = false;
        d.invoke(kDispatchKey, [&] { inlineRun = true; });
        // inlineRun is read right after invoke returns, so it is true only if the closure ran
        // within the call. The value -1 marks a wrong result and keeps it apart from 0, which
        // means not run yet.
        state = inlineRun ? 1 : -1;
    }));
    ASSERT_TRUE(pumpUntil([&] { return state.load() != 0; }));
    EXPECT_EQ(state.load(), 1);

    std::atomic<int32_t> ranOn{0};
    // The same call from the GUI thread has to post, so the id is awaited and then compared with
    // that of the worker.
    EXPECT_TRUE(d.invoke(kDispatchKey, [&] { ranOn = zyn::platform::currentThreadId(); }));
    ASSERT_TRUE(pumpUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), d.threadIdOf(kDispatchKey));
    EXPECT_NE(ranOn.load(), zyn::platform::currentThreadId());

    bool onMain = false;
    EXPECT_TRUE(d.invokeOnMain([&] { onMain = true; }));
    EXPECT_TRUE(onMain);
}

TEST_F(DispatcherTest, RefusalsAndUnknownKeys)
{
    auto& d = ThreadDispatcher::instance();
    EXPECT_FALSE(d.createThread(0));
    // Keys 0 and 1 have threads, 17 and 99 have none: an empty closure is refused in both cases.
    for (int key : {0, 1, 17, 99}) {
        EXPECT_FALSE(d.post(key, Closure{}));
        EXPECT_FALSE(d.postIfOtherThread(key, Closure{}));
        EXPECT_FALSE(d.invoke(key, Closure{}));
    }
    bool ran = false;
    EXPECT_FALSE(d.post(99, [&] { ran = true; }));
    // True means here that the caller is not on the key's thread and must not go on itself; it
    // does not promise that the closure will run.
    EXPECT_TRUE(d.postIfOtherThread(99, [&] { ran = true; })); // no thread: dropped and logged
    EXPECT_FALSE(d.invoke(99, [&] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    // A key keeps its first registration.
    EXPECT_TRUE(d.registerThread(
        kDispatchKey, [](const Closure&) { return false; }, 1234));
    // The second registration reported success, but its id 1234 must not have replaced that of the
    // running worker.
    EXPECT_NE(d.threadIdOf(kDispatchKey), 1234);
}

TEST_F(DispatcherTest, ThrowingClosureOnGuiThreadIsContained)
{
    auto& d = ThreadDispatcher::instance();
    std::atomic<bool> after{false};
    ASSERT_TRUE(d.post(kDispatchKey, [&] {
        d.postToMain([] { throw std::runtime_error("gui boom"); });
        // This closure is queued behind the throwing one, so it runs only if the exception did not
        // end the event processing.
        d.postToMain([&] { after = true; });
    }));
    EXPECT_TRUE(pumpUntil([&] { return after.load(); }));
    d.postToMain([] { throw 3; }); // inline on the GUI thread: contained as well
}

TEST_F(DispatcherTest, UnregisteredKeyStopsItsThread)
{
    auto& d = ThreadDispatcher::instance();
    ASSERT_TRUE(d.createThread(17));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(d.post(17, [&] { ran = true; }));
    // Waiting here makes sure that the closure has run before its key is removed, so the refusal
    // below is due to the removal and not to a thread that never worked.
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    d.unregisterThread(17);
    EXPECT_FALSE(d.post(17, [] {}));
    EXPECT_EQ(d.threadIdOf(17), -1);
}
