/*
 * Repeats a closure on its own thread with one event as both clock and stop signal: a wait that
 * times out leads to the next run, any other result ends the loop.
 */
#include "common/TimedThread.h"

namespace zyn {

TimedThread::TimedThread(uint32_t periodMs, Closure closure, uint32_t initialDelayMs, bool autoStart)
    : Thread(Closure{})
    , m_task(std::move(closure))
    , m_delayMs(initialDelayMs)
    , m_periodMs(periodMs)
{
    if (autoStart)
        start(0);
}

TimedThread::~TimedThread()
{
    stop(false);
}

void TimedThread::requestStop()
{
    Thread::requestStop();
    m_timer.set();
}

void TimedThread::run()
{
    m_started.set();
    if (m_stop.load())
        return;
    m_timer.reset();
    // A stop requested between the check above and the reset is still seen below.
    if (m_delayMs > 0 && !m_stop.load())
        m_timer.wait(m_delayMs);
    for (;;) {
        if (m_stop.load())
            break;
        try {
            Closure task = m_task;
            if (task)
                task();
        } catch (...) {}
        // The period starts when a run ends: a 200 ms task with a 1000 ms period begins about
        // every 1200 ms.
        if (m_timer.wait(m_periodMs) != Event::kTimeout)
            break;
    }
}

} // namespace zyn
