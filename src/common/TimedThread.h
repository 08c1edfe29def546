#pragma once

#include "common/Thread.h"

#include <cstdint>

namespace zyn {

// Runs a closure every `periodMs`, after an initial delay. A stop request ends the wait at once;
// a stop requested during the initial delay ends the thread before the closure ever runs.
class TimedThread : public Thread
{
public:
    TimedThread(uint32_t periodMs, Closure closure, uint32_t initialDelayMs = 0, bool autoStart = false);
    ~TimedThread() override;

    void requestStop() override;

protected:
    void run() override;

private:
    Closure m_task;
    Event m_timer{false, false};
    const uint32_t m_delayMs;
    const uint32_t m_periodMs;
};

} // namespace zyn
