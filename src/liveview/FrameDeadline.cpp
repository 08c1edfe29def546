/*
 * Measures the time since the last frame on the steady clock, so changes of the wall clock do not
 * move the deadline.
 */
#include "liveview/FrameDeadline.h"

#include <chrono>

namespace zyn {

namespace {

int64_t steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void FrameDeadline::arm(int64_t limitMs)
{
    m_limitMs = 0; // no pass measures against the old frame time meanwhile
    m_lastFrameMs = steadyNowMs();
    m_expired = false;
    m_limitMs = limitMs > 0 ? limitMs : 0;
}

void FrameDeadline::noteFrame()
{
    m_lastFrameMs = steadyNowMs();
}

bool FrameDeadline::expiredOnce()
{
    const int64_t limit = m_limitMs.load();
    // With a limit of 5000 and the last frame at 1000, passes from 6000 on count as expired.
    if (limit <= 0 || steadyNowMs() - m_lastFrameMs.load() < limit)
        return false;
    // The exchange lets only the first such pass return true.
    return !m_expired.exchange(true);
}

} // namespace zyn
