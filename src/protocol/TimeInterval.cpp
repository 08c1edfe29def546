/*
 * Stores the start time when an interval begins and subtracts it from the current time on request,
 * leaving the interval running.
 */
#include "protocol/TimeInterval.h"

void CTimeInterval::Begin()
{
    m_start = Clock::now();
    m_started = true;
}

int64_t CTimeInterval::GetElapsed()
{
    if (!m_started)
        return -1;
    m_stop = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_stop - m_start).count();
}

int64_t CTimeInterval::GetElapsedAndRestart()
{
    const int64_t elapsed = GetElapsed();
    Begin();
    return elapsed;
}
