// The dispatcher's bounded stop of all its own threads, as the shell's shutdown uses it.

#include "common/ThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(DispatcherStopAll, AStuckKeyHoldsTheStopNoLongerThanTheLimit)
{
    ThreadDispatcher& d = ThreadDispatcher::instance();
    ASSERT_TRUE(d.registerThread(
        ThreadDispatcher::kMainKey, [](const Closure&) { return true; }, -1));
    ASSERT_TRUE(d.createThread(1));
    ASSERT_TRUE(d.createThread(17));
    // The stuck closure outlives this test's frame (its thread is left behind): it owns its flags.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    const auto stuckFlag = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& stuck = *stuckFlag;
    ASSERT_TRUE(d.post(1, [release, stuckFlag] {
        stuckFlag->store(true);
        while (!release->load())
            std::this_thread::sleep_for(1ms);
    }));
    std::atomic<int> ran{0};
    ASSERT_TRUE(d.post(17, [&] { ran.fetch_add(1); }));
    // A stop drops closures that have not begun: wait until both have.
    const auto begun = std::chrono::steady_clock::now() + 5s;
    while ((!stuck.load() || ran.load() < 1) && std::chrono::steady_clock::now() < begun)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(stuck.load());

    const auto start = std::chrono::steady_clock::now();
    d.stopAll();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(ThreadDispatcher::kStopLimitMs) + 2s);
    EXPECT_GE(took, std::chrono::milliseconds(ThreadDispatcher::kStopLimitMs) - 100ms) << "key 1 was stuck";

    EXPECT_FALSE(d.post(1, [] {})) << "the key is gone";
    EXPECT_FALSE(d.post(17, [] {}));
    EXPECT_EQ(d.threadIdOf(1), -1);
    EXPECT_TRUE(d.post(ThreadDispatcher::kMainKey, [] {})) << "a key with a poster of its own stays";

    d.stopAll(); // again: nothing left to stop
    ASSERT_TRUE(d.createThread(17)) << "new threads can be made afterwards";
    ASSERT_TRUE(d.post(17, [&] { ran.fetch_add(1); }));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (ran.load() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), 2);
    release->store(true); // the kept thread may end now
    d.stopAll();
}

} // namespace
