/*
 * An event built from a flag, a mutex and a condition variable: set() raises the flag and wakes
 * waiters, and wait() rechecks it under the mutex, so a signal set before the wait is not lost.
 */
#include "platform/EventImpl.h"

#include <chrono>

namespace zyn::platform {

EventImpl::EventImpl(bool manualReset, bool initialState)
    : m_manualReset(manualReset)
    , m_signalled(initialState)
{}

void EventImpl::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void EventImpl::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

int EventImpl::wait(int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return m_signalled; };
    if (ms < 0) {
        m_cond.wait(lock, ready);
    } else if (ms == 0) {
        if (!m_signalled)
            return kWaitTimeout;
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
        return kWaitTimeout;
    }
    // Cleared while the mutex is still held, so one set() releases one waiter; repeated sets
    // before a wait count once.
    if (!m_manualReset)
        m_signalled = false;
    return kWaitSignalled;
}

} // namespace zyn::platform
