/*
 * Counts milliseconds from a stored start tick; a positive time-out expires only once more than
 * that many have passed.
 */
#include "common/TickTimer.h"

#include "platform/Tick.h"

namespace zyn {

TickTimer::TickTimer(int32_t timeoutMs) : m_start(platform::tickCount()), m_timeoutMs(timeoutMs)
{}

uint32_t TickTimer::elapsed() const
{
    // A start of 0xFFFFFFF0 and a tick of 0x10 give 32.
    return platform::tickCount() - m_start;
}

bool TickTimer::isExpired() const
{
    return isExpired(m_timeoutMs);
}

bool TickTimer::isExpired(int32_t timeoutMs) const
{
    return timeoutMs <= 0 || elapsed() > static_cast<uint32_t>(timeoutMs);
}

void TickTimer::restart(int32_t timeoutMs)
{
    m_start = platform::tickCount();
    if (timeoutMs != -1)
        m_timeoutMs = timeoutMs;
}

} // namespace zyn
