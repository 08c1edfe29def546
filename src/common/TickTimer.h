#pragma once

#include <cstdint>

namespace zyn {

// A millisecond time-out over the system tick count (platform::tickCount). Differences are taken
// as unsigned 32-bit values, so the timer is right across the tick counter's wrap.
class TickTimer
{
public:
    explicit TickTimer(int32_t timeoutMs = 0);

    // Milliseconds since the start (or the last restart).
    uint32_t elapsed() const;
    // True when the stored time-out is 0 or less, or when more than it has elapsed.
    bool isExpired() const;
    // The same test against the given time-out.
    bool isExpired(int32_t timeoutMs) const;
    // Starts again now; the stored time-out is replaced unless the argument is -1.
    void restart(int32_t timeoutMs = -1);

    int32_t timeout() const { return m_timeoutMs; }

private:
    uint32_t m_start;
    int32_t m_timeoutMs;
};

} // namespace zyn
