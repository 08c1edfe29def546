/*
 * Builds a wrapping millisecond count from the monotonic clock plus a process-wide offset, which
 * stays 0 until the test hook sets it.
 */
#include "platform/Tick.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

namespace zyn::platform {
namespace {

std::atomic<uint32_t> g_offset{0};

uint64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace

uint32_t tickCount()
{
    return static_cast<uint32_t>(monotonicMs()) + g_offset.load(std::memory_order_relaxed);
}

void setTickCountForTesting(uint32_t value)
{
    // Unsigned wrap also covers a value behind the clock: at 5000, asking for 1000 stores 2^32 -
    // 4000.
    g_offset.store(value - static_cast<uint32_t>(monotonicMs()), std::memory_order_relaxed);
}

void sleepMs(uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace zyn::platform
