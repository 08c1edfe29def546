/*
 * Maps the semaphore and event calls onto a zyn::Event that exists between Create and Close;
 * without one, waiting and signalling report failure at once.
 */
#include "protocol/SwlSync.h"

bool CSWL_Semaphore::Create()
{
    // Auto-reset: a successful wait uses up the signal, and several releases before it count as
    // one.
    m_event = std::make_unique<zyn::Event>(false, false);
    return true;
}

void CSWL_Semaphore::Close()
{
    m_event.reset();
}

int CSWL_Semaphore::Wait()
{
    if (!m_event)
        return -1;
    return m_event->wait(-1) == zyn::Event::kSignalled ? 0 : -1;
}

bool CSWL_Semaphore::Release()
{
    return m_event && m_event->set();
}

bool CSWL_Event::Create()
{
    m_event = std::make_unique<zyn::Event>(true, false);
    return true;
}

int CSWL_Event::WaitAndReset(int64_t ms)
{
    if (!m_event)
        return zyn::Event::kFailed;
    const int result = m_event->wait(ms);
    m_event->reset();
    return result;
}

bool CSWL_Event::Set()
{
    return m_event && m_event->set();
}

bool CSWL_Event::Pulse()
{
    return m_event && m_event->set() && m_event->reset();
}

void CSWL_Event::Close()
{
    m_event.reset();
}
