/*
 * Runs one closure on its own thread and lets other threads start, stop and join it. start()
 * creates the thread and waits until its id is stored; threadMain() then calls run() and sets
 * m_finished last, which is what join() waits for. Stopping is cooperative: requestStop() only
 * raises a flag and releases a waiting start(), so a closure that never returns keeps stop()
 * waiting.
 */
#include "common/Thread.h"

#include "common/Log.h"
#include "platform/SignalStack.h"
#include "platform/ThreadId.h"

#include <exception>
#include <system_error>

namespace zyn {

bool runClosureGuarded(const Closure& closure, const char* where)
{
    if (!closure)
        return true;
    try {
        closure();
        return true;
    } catch (const std::exception& e) {
        ZYN_LOG_AS(3, where, "closure threw: %s", e.what());
    } catch (...) {
        ZYN_LOG_AS(3, where, "closure threw an unknown exception");
    }
    return false;
}

Thread::Thread(Closure closure) : m_closure(std::move(closure))
{}

Thread::~Thread()
{
    Thread::requestStop();
    // The object must not be destroyed by its own thread: join() refuses there, and a std::thread
    // destroyed while joinable ends the process.
    join(0);
}

bool Thread::start(int64_t waitMs)
{
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        // After detach() the handle is gone while the closure may still run, so m_running is
        // tested as well.
        if (m_running.load() || m_thread)
            return false;
        m_stop.store(false);
        m_started.reset();
        m_finished.reset();
        prepareStart();
        // Shared by both sides, because start() may return and drop its copy while the new thread
        // is still inside set().
        auto idReady = std::make_shared<platform::EventImpl>(true, false);
        try {
            m_thread = std::make_unique<std::thread>(&Thread::threadMain, this, idReady);
        } catch (const std::system_error& e) {
            ZYN_LOGE("thread creation failed: %s", e.what());
            return false;
        }
        // The id is known as soon as the thread exists, so callers can register it at once.
        idReady->wait(-1);
    }
    // Waits with the lock released, so another thread can still call stop(); that also sets
    // m_started, and the result is then false.
    if (waitMs != 0)
        m_started.wait(waitMs);
    return !m_stop.load();
}

void Thread::threadMain(std::shared_ptr<platform::EventImpl> idReady)
{
    platform::ensureAltSignalStack(); // so a crash report can still be written on overflow
    m_id.store(platform::currentThreadId());
    idReady->set();
    idReady.reset();
    m_running.store(true);
    try {
        run();
    } catch (const std::exception& e) {
        ZYN_LOGE("thread %d ended by an exception: %s", m_id.load(), e.what());
    } catch (...) {
        ZYN_LOGE("thread %d ended by an unknown exception", m_id.load());
    }
    m_running.store(false);
    m_finished.set();
}

void Thread::run()
{
    m_started.set();
    if (m_closure)
        m_closure();
}

void Thread::requestStop()
{
    m_stop.store(true);
    m_started.set();
}

void Thread::stop(bool force)
{
    if (!attached())
        return;
    if (force)
        ZYN_LOGW("forced stop of thread %d is not available; stopping it in order", threadId());
    requestStop();
    join(0);
}

bool Thread::attached()
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    return m_thread != nullptr;
}

bool Thread::join(int64_t ms)
{
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        if (!m_thread)
            return true;
        // Waiting here would never end, since m_finished is set only after run() returns.
        if (m_thread->get_id() == std::this_thread::get_id()) {
            ZYN_LOGE("thread %d cannot join itself", threadId());
            return false;
        }
    }
    if (m_finished.wait(ms < 1 ? -1 : ms) != platform::kWaitSignalled)
        return false;
    std::unique_ptr<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        // The swap gives the handle to just one of several joiners, and the real join then runs
        // without the lock.
        ended.swap(m_thread);
        if (ended) {
            m_id.store(0);
            m_running.store(false);
        }
    }
    if (ended && ended->joinable())
        ended->join();
    return true;
}

void Thread::detach()
{
    std::unique_ptr<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        running.swap(m_thread);
    }
    if (running && running->joinable())
        running->detach();
}

} // namespace zyn
