#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zyn::platform {

// Wait results, the same numbers callers of the event compare against.
constexpr int kWaitSignalled = 0;
constexpr int kWaitTimeout = 258;
constexpr int kWaitFailed = -1;

// A kernel-style event: manual reset (stays signalled until reset, releases every waiter) or
// automatic reset (one waiter is released and the event resets itself).
class EventImpl
{
public:
    EventImpl(bool manualReset, bool initialState);
    EventImpl(const EventImpl&) = delete;
    EventImpl& operator=(const EventImpl&) = delete;

    void set();
    void reset();
    // ms < 0: no limit; ms == 0: test only. Returns kWaitSignalled or kWaitTimeout.
    int wait(int64_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manualReset;
    bool m_signalled;
};

} // namespace zyn::platform
