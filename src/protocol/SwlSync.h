#pragma once

// Small synchronisation objects of the protocol layer, over the runtime's lock and event.
//
// CSWL_Lock: one re-entrant lock. CSWL_AutoLock: holds a lock for its scope.
// CSWL_Semaphore: count 0 or 1 (starts at 0); Release adds one up to 1, Wait takes one.
// CSWL_Event: manual reset, created not signalled.
//
// Threading: each object may be used from any thread; Create and Close are not to race with
// other calls on the same object.

#include "common/Event.h"
#include "common/Mutex.h"

#include <cstdint>
#include <memory>

class CSWL_Lock final
{
public:
    CSWL_Lock() = default;
    CSWL_Lock(const CSWL_Lock&) = delete;
    CSWL_Lock& operator=(const CSWL_Lock&) = delete;

    void Lock() { m_section.lock(); }
    void Unlock() { m_section.unlock(); }
    zyn::CriticalSection* Section() { return &m_section; }

private:
    zyn::CriticalSection m_section;
};

class CSWL_AutoLock final
{
public:
    explicit CSWL_AutoLock(zyn::CriticalSection* section) : m_guard(section) {}
    explicit CSWL_AutoLock(CSWL_Lock& lock) : m_guard(lock.Section()) {}
    CSWL_AutoLock(const CSWL_AutoLock&) = delete;
    CSWL_AutoLock& operator=(const CSWL_AutoLock&) = delete;

private:
    zyn::CriticalSectionGuard m_guard;
};

class CSWL_Semaphore final
{
public:
    // Creates the semaphore (count 0), replacing any earlier one. True on success.
    bool Create();
    void Close();
    // Waits without limit for a count and takes it: 0, or -1 without a semaphore.
    int Wait();
    // Adds one to the count (at most 1). False without a semaphore.
    bool Release();

private:
    std::unique_ptr<zyn::Event> m_event; // an auto-reset event is a semaphore of maximum 1
};

class CSWL_Event final
{
public:
    // Creates the event (manual reset, not signalled), replacing any earlier one. True on success.
    bool Create();
    // Waits up to `ms` (negative: no limit), then resets the event; the wait's result
    // (zyn::Event::kSignalled, kTimeout, or kFailed without an event).
    int WaitAndReset(int64_t ms);
    bool Set();
    // Sets and at once resets the event: only a waiter that sees the short signal is released,
    // so it is no substitute for Set.
    bool Pulse();
    // Releases the event; later calls fail until the next Create.
    void Close();

private:
    std::unique_ptr<zyn::Event> m_event;
};
