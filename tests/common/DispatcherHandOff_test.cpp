// The hand-off paths under stress: closures behind a modal loop on the GUI thread, throwing
// closures, and stopping the dispatcher's threads while they work, stick or call back in.

#include "common/MainThread.h"
#include "common/ThreadDispatcher.h"
#include "platform/Logger.h"
#include "platform/ThreadId.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkKey = 1;
constexpr int kPageKey = 17;
constexpr int kOuterKey = 5; // a thread the dispatcher does not own

// Waits on the calling thread (no event loop) until the condition holds or the time runs out.
bool waitFor(const std::function<bool()>& f, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return f();
}

// A closure for a worker that never returns.
void stickForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

using zyn::test::msSince;

// Plays the main window's part (key 0 the GUI thread, key 1 a worker) and sends the process log to
// a file the test can read. The dispatcher and the GUI thread's queue live for the whole process:
// each case leaves them as it found them, so the cases hold in one process as well as alone.
class HandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "handoff_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_TRUE(m_logDir.isValid());
        GetLogInstance()->setDirectory(m_logDir.path().toStdString());
        zyn::MainThread::instance();
        ASSERT_TRUE(d().registerThread(0, &zyn::MainThread::postClosure, -1));
        ASSERT_TRUE(d().createThread(kWorkKey));
    }

    // A wake-up of the GUI thread's queue still waiting in this application's event loop would
    // die with it, and the queue would wait for it for ever: what was handed over is run first.
    // The keys a case added go too.
    void TearDown() override
    {
        std::atomic<bool> drained{false};
        std::thread([&] { d().postToMain([&] { drained = true; }); }).join();
        EXPECT_TRUE(pumpUntil([&] { return drained.load(); }));
        for (const int key : {kPageKey, kOuterKey})
            d().unregisterThread(key);
    }

    static ThreadDispatcher& d() { return ThreadDispatcher::instance(); }

    // Runs the GUI event loop until the condition holds or the time runs out.
    static bool pumpUntil(const std::function<bool()>& f, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!f() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return f();
    }

    static std::string logText()
    {
        Logger* logger = GetLogInstance();
        logger->flush();
        std::ifstream in(logger->filePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<QCoreApplication> m_app;
    QTemporaryDir m_logDir;
};

} // namespace

// A closure that opens a modal loop (as a message box or a wait dialog does) while others wait
// behind it: they run inside that loop, in order, and so does one posted later that closes it.
TEST_F(HandOffTest, ClosuresBehindAModalLoopRunInsideIt)
{
    std::vector<std::string> seen; // GUI thread only
    bool inLoop = false; // GUI thread only
    std::atomic<bool> loopOpen{false};
    std::atomic<bool> queued{false};
    QEventLoop* modal = nullptr;
    auto mark = [&](const char* name) {
        seen.push_back(std::string(name) + (inLoop ? " inside" : " outside"));
    };

    std::thread producer([&] {
        d().postToMain([&] {
            mark("A");
            QEventLoop loop;
            modal = &loop;
            QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a broken drain fails, not hangs
            inLoop = true;
            loopOpen = true;
            loop.exec();
            inLoop = false;
            modal = nullptr;
            mark("A ends");
        });
        d().postToMain([&] { mark("B"); });
        d().postToMain([&] { mark("C"); });
        queued = true;
        if (waitFor([&] { return loopOpen.load(); }))
            d().postToMain([&] {
                mark("D closes");
                if (modal)
                    modal->quit();
            });
    });
    ASSERT_TRUE(waitFor([&] { return queued.load(); })); // all three wait before the GUI drains
    EXPECT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back() == "A ends outside"; }, 8000));
    producer.join();
    const std::vector<std::string> expected{"A outside", "B inside", "C inside", "D closes inside",
                                            "A ends outside"};
    EXPECT_EQ(seen, expected);
}

// Per producer order holds while a modal loop drains: many closures from two threads.
TEST_F(HandOffTest, OrderPerProducerHoldsAcrossNestedDrains)
{
    constexpr int kCount = 300;
    std::vector<int> fromFirst; // GUI thread only
    std::vector<int> fromSecond;
    std::atomic<int> producersDone{0};
    auto produce = [&](std::vector<int>& into, bool openLoops) {
        for (int i = 0; i < kCount; ++i)
            d().postToMain([&into, i, openLoops] {
                into.push_back(i);
                if (openLoops && i % 50 == 0) { // a short modal loop now and then
                    QEventLoop loop;
                    QTimer::singleShot(5, &loop, &QEventLoop::quit);
                    loop.exec();
                }
            });
        ++producersDone;
    };
    std::thread first(produce, std::ref(fromFirst), true);
    std::thread second(produce, std::ref(fromSecond), false);
    EXPECT_TRUE(pumpUntil([&] {
        return producersDone.load() == 2 && fromFirst.size() == kCount && fromSecond.size() == kCount;
    }));
    first.join();
    second.join();
    ASSERT_EQ(fromFirst.size(), static_cast<size_t>(kCount));
    ASSERT_EQ(fromSecond.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(fromFirst[i], i);
        EXPECT_EQ(fromSecond[i], i);
    }
}

// A flood of closures does not hold the GUI thread at a stretch: an event posted behind the
// flood's wake-up runs after one slice of it, and every closure still runs, in order.
TEST_F(HandOffTest, AFloodOfClosuresLetsAnEventBehindItRunBetweenSlices)
{
    constexpr int kCount = 40; // 2 ms each: ten times one drain's slice
    std::vector<int> ran; // GUI thread only
    int ranBeforeTheEvent = -1;
    std::thread([&] {
        for (int i = 0; i < kCount; ++i)
            d().postToMain([&ran, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a closure that takes 2 ms
                ran.push_back(i);
            });
    }).join();
    QTimer::singleShot(0, [&] { ranBeforeTheEvent = static_cast<int>(ran.size()); });
    EXPECT_TRUE(pumpUntil([&] { return ran.size() == kCount && ranBeforeTheEvent >= 0; }));
    EXPECT_LT(ranBeforeTheEvent, kCount) << "the event waited for the whole flood";
    ASSERT_EQ(ran.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(ran[i], i);
}

// The method pattern on the key's thread goes on calling the dispatcher while the key is being
// unregistered: the stop neither waits on a lock that thread needs nor on the limit.
TEST_F(HandOffTest, UnregisterWhileTheKeysThreadCallsTheDispatcher)
{
    ASSERT_TRUE(d().createThread(kPageKey));
    std::atomic<bool> entered{false};
    std::atomic<bool> unregistering{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(d().post(kPageKey, [&] {
        entered = true;
        waitFor([&] { return unregistering.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the stop is under way now
        d().postIfOtherThread(kPageKey, [] {});
        d().postToMainIfOtherThread([] {});
        d().threadIdOf(kPageKey);
        finished = true;
    }));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    unregistering = true;
    const auto start = std::chrono::steady_clock::now();
    d().unregisterThread(kPageKey);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(d().threadIdOf(kPageKey), -1);
    EXPECT_FALSE(d().post(kPageKey, [] {}));
}

// A thread cannot stop itself: the call is refused and logged, the key keeps working.
TEST_F(HandOffTest, UnregisterFromTheKeysOwnThreadIsRefused)
{
    const int32_t worker = d().threadIdOf(kWorkKey);
    std::atomic<bool> after{false};
    ASSERT_TRUE(d().post(kWorkKey, [&] {
        d().unregisterThread(kWorkKey);
        after = true;
    }));
    ASSERT_TRUE(waitFor([&] { return after.load(); }));
    EXPECT_EQ(d().threadIdOf(kWorkKey), worker);
    std::atomic<int32_t> ranOn{0};
    ASSERT_TRUE(d().post(kWorkKey, [&] { ranOn = zyn::platform::currentThreadId(); }));
    ASSERT_TRUE(waitFor([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), worker);
    EXPECT_NE(logText().find("the thread of key 1 cannot stop itself"), std::string::npos) << logText();
}

// A second creation keeps the key's first thread (or first registered poster), so posts still run.
TEST_F(HandOffTest, SecondCreateThreadKeepsTheFirst)
{
    const int32_t worker = d().threadIdOf(kWorkKey);
    EXPECT_TRUE(d().createThread(kWorkKey));
    EXPECT_EQ(d().threadIdOf(kWorkKey), worker);
    std::atomic<int32_t> ranOn{0};
    ASSERT_TRUE(d().post(kWorkKey, [&] { ranOn = zyn::platform::currentThreadId(); }));
    ASSERT_TRUE(waitFor([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), worker);

    int handedOver = 0;
    ASSERT_TRUE(d().registerThread(
        kOuterKey,
        [&](const Closure&) {
            ++handedOver;
            return true;
        },
        4242));
    EXPECT_TRUE(d().createThread(kOuterKey));
    EXPECT_EQ(d().threadIdOf(kOuterKey), 4242);
    EXPECT_TRUE(d().post(kOuterKey, [] {}));
    EXPECT_EQ(handedOver, 1);
    EXPECT_NE(logText().find("key 5 already has a thread"), std::string::npos) << logText();
}

namespace {

// One way a closure reaches the GUI thread; `send` hands it over and returns the call's result.
struct GuiRoute
{
    const char* name;
    bool fromWorker;
    bool (*send)(const Closure&);
};

void PrintTo(const GuiRoute& route, std::ostream* os)
{
    *os << route.name;
}

bool viaPostToMain(const Closure& c)
{
    return ThreadDispatcher::instance().postToMain(c);
}

bool viaInvokeOnMain(const Closure& c)
{
    return ThreadDispatcher::instance().invokeOnMain(c);
}

class GuiRouteTest : public HandOffTest, public ::testing::WithParamInterface<GuiRoute>
{};

} // namespace

// A throwing closure on the GUI thread is logged and stops there: the caller goes on, and so do
// the closures after it.
TEST_P(GuiRouteTest, ThrowingClosureIsLoggedAndContained)
{
    const GuiRoute route = GetParam();
    const std::string marker = std::string("boom via ") + route.name;
    std::atomic<bool> callerWentOn{false};
    std::atomic<bool> nextRan{false};
    auto handOver = [&] {
        route.send([marker] { throw std::runtime_error(marker); });
        route.send([] { throw 7; });
        callerWentOn = true;
        route.send([&] { nextRan = true; });
    };
    if (route.fromWorker)
        ASSERT_TRUE(d().post(kWorkKey, handOver));
    else
        handOver();
    EXPECT_TRUE(pumpUntil([&] { return nextRan.load(); }));
    EXPECT_TRUE(callerWentOn.load());
    const std::string log = logText();
    EXPECT_NE(log.find("closure threw: " + marker), std::string::npos) << log;
    EXPECT_NE(log.find("closure threw an unknown exception"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Routes, GuiRouteTest,
                         ::testing::Values(GuiRoute{"PostToMainFromWorker", true, &viaPostToMain},
                                           GuiRoute{"PostToMainOnGuiThread", false, &viaPostToMain},
                                           GuiRoute{"InvokeOnMainFromWorker", true, &viaInvokeOnMain},
                                           GuiRoute{"InvokeOnMainOnGuiThread", false, &viaInvokeOnMain}),
                         [](const ::testing::TestParamInfo<GuiRoute>& info) { return info.param.name; });

// A worker that never returns holds unregisterThread only for the stop limit; it is logged and
// left running, and the key is gone.
TEST_F(HandOffTest, UnregisterOfAStuckThreadEndsAtTheLimit)
{
    ASSERT_TRUE(d().createThread(kPageKey));
    std::atomic<bool> stuck{false};
    ASSERT_TRUE(d().post(kPageKey, [&] {
        stuck = true;
        stickForever();
    }));
    ASSERT_TRUE(waitFor([&] { return stuck.load(); }));
    const auto start = std::chrono::steady_clock::now();
    d().unregisterThread(kPageKey);
    const int64_t took = msSince(start);
    EXPECT_GE(took, ThreadDispatcher::kStopLimitMs - 50);
    EXPECT_LT(took, ThreadDispatcher::kStopLimitMs + 2000);
    EXPECT_EQ(d().threadIdOf(kPageKey), -1);
    EXPECT_NE(logText().find("did not stop within"), std::string::npos) << logText();
    // The other key is untouched.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(d().post(kWorkKey, [&] { ran = true; }));
    EXPECT_TRUE(waitFor([&] { return ran.load(); }));
}

// The dispatcher is destroyed at process exit: a worker that never returns must not hold the exit
// beyond the stop limit. The child process (a fresh run of this test) makes the worker and exits.
TEST(DispatcherShutdownDeathTest, StuckWorkerDoesNotHoldTheExitBeyondTheLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            auto& d = ThreadDispatcher::instance();
            std::atomic<bool> stuck{false};
            if (!d.createThread(kWorkKey) || !d.post(kWorkKey, [&] {
                    stuck = true;
                    stickForever();
                }))
                std::_Exit(2);
            if (!waitFor([&] { return stuck.load(); }))
                std::_Exit(3);
            std::exit(0); // runs the dispatcher's destructor
        },
        ::testing::ExitedWithCode(0), "did not stop within");
    // The child's start-up (slow under the sanitizers and on a busy machine) comes on top of the
    // limit; without a limit the exit would not end at all.
    EXPECT_LT(msSince(start), ThreadDispatcher::kStopLimitMs + 10000);
}
