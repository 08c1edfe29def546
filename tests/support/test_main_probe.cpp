// Cases for the test main's records of one-threaded and mostly waiting runs
// (common/TestMainRecord_test.cpp starts this program with a filter and reads what it recorded).
// Not registered with CTest.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

namespace {

// Starts `program` with no arguments and no environment; -1 when it could not be started.
pid_t start(const char* program)
{
    char* const argv[] = {const_cast<char*>(program), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = -1;
    return posix_spawn(&child, program, nullptr, nullptr, argv, environment) == 0 ? child : -1;
}

} // namespace

TEST(Probe, StaysInOneThread)
{}

TEST(Probe, AlsoStaysInOneThread)
{}

TEST(Probe, StartsAThread)
{
    std::thread([] {}).join();
}

TEST(Probe, StartsAProcessAndWaitsForIt)
{
    const pid_t child = start("/bin/true");
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

TEST(Probe, LeavesAProcessUnreaped)
{
    ASSERT_GT(start("/bin/true"), 0);
}

// Just over the two seconds from which a run that mostly waited is recorded.
constexpr auto kLongRun = std::chrono::milliseconds(2200);

TEST(Probe, WaitsLong)
{
    std::this_thread::sleep_for(kLongRun);
}

TEST(Probe, ComputesLong)
{
    const auto end = std::chrono::steady_clock::now() + kLongRun;
    volatile unsigned sum = 0;
    while (std::chrono::steady_clock::now() < end)
        sum = sum + 1;
}

TEST(Probe, WaitsLongBesideAThread)
{
    std::thread([] {}).join();
    std::this_thread::sleep_for(kLongRun);
}

TEST(Probe, Fails)
{
    FAIL() << "on purpose";
}

TEST(Probe, Skips)
{
    GTEST_SKIP() << "on purpose";
}
