#pragma once

#include "common/Closure.h"
#include "common/Event.h"
#include "platform/EventImpl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zyn {

// Calls the closure when it is not empty. An exception it throws goes no further: it is logged at
// level 3 under the name `where` (the route the closure took). True when the closure was empty or
// ran to its end, false when it threw.
bool runClosureGuarded(const Closure& closure, const char* where);

// A thread object around one closure. States: idle (no thread), running, finished (ended, not yet
// joined) and joined again (idle). start() works only from idle; a finished thread must be joined
// before it can start again.
//
// Subclasses that override run() must stop and join in their own destructor: by the time this
// base destructor runs, the subclass's members are gone.
class Thread
{
public:
    explicit Thread(Closure closure = {});
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread. With a wait other than 0, waits that long (negative: no limit) for the
    // thread to signal that it runs; returns false only when no thread was created or a stop was
    // requested meanwhile (a time-out alone does not fail).
    virtual bool start(int64_t waitMs = 0);
    // Requests the stop and joins without limit. There is no forced termination: force only logs.
    virtual void stop(bool force = false);
    // Sets the stop flag and releases a start() still waiting.
    virtual void requestStop();
    // Waits for the thread to end (ms below 1: no limit) and releases it. True when it ended or
    // there is no thread; false on time-out (the thread stays attached) or when called from the
    // thread itself.
    bool join(int64_t ms = 0);
    // Lets the thread run on with nothing left to join it. Only for an object that lives to the
    // process exit (keepToProcessExit): its thread must never outlive it. Without this, a thread
    // left attached is never joined, which the thread checker reports at exit as a leak.
    void detach();

    int32_t threadId() const { return m_id.load(); }
    bool isRunning() const { return m_running.load(); }
    bool isStopRequested() const { return m_stop.load(); }

protected:
    // Runs on the new thread: signals the started event, then calls the closure.
    virtual void run();
    // Called by start() before the thread is created, under the start lock.
    virtual void prepareStart() {}

    Event m_started{false, false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};

private:
    void threadMain(std::shared_ptr<platform::EventImpl> idReady);
    bool attached();

    Closure m_closure;
    std::mutex m_handleMutex; // guards m_thread
    std::unique_ptr<std::thread> m_thread;
    std::atomic<int32_t> m_id{0};
    platform::EventImpl m_finished{true, false};
};

} // namespace zyn
