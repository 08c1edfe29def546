#pragma once

// Measures elapsed time on the steady clock, in whole milliseconds.
//
// Threading: one object is used by one thread at a time.

#include <chrono>
#include <cstdint>

class CTimeInterval
{
public:
    CTimeInterval() = default;
    virtual ~CTimeInterval() = default;

    // Starts an interval now.
    void Begin();
    // Milliseconds since Begin (the stop time is kept); -1 when no interval was begun.
    int64_t GetElapsed();
    // GetElapsed, then Begin again.
    int64_t GetElapsedAndRestart();

private:
    using Clock = std::chrono::steady_clock;
    bool m_started = false;
    Clock::time_point m_start{};
    Clock::time_point m_stop{};
};
