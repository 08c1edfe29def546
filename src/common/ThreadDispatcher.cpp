/*
 * Routes closures to threads by integer key. m_posters maps a key to a thread id and a posting
 * function, for threads made here or registered from outside; m_threads holds only those
 * createThread() made, which the dispatcher also stops. post(), invoke() and postIfOtherThread()
 * differ in what they do when the caller is already on the target thread. Creating and removing
 * owned threads changes both maps under the m_threads lock, and joins happen after it is released.
 */
#include "common/ThreadDispatcher.h"

#include "common/Log.h"
#include "common/MessageThread.h"
#include "platform/ThreadId.h"

#include <algorithm>
#include <chrono>
#include <mutex>

ThreadDispatcher& ThreadDispatcher::instance()
{
    static ThreadDispatcher dispatcher;
    return dispatcher;
}

ThreadDispatcher::ThreadDispatcher() : m_mainThreadId(zyn::platform::currentThreadId())
{}

ThreadDispatcher::~ThreadDispatcher()
{
    stopAll();
}

void ThreadDispatcher::stopAll()
{
    std::vector<OwnedThread> owned;
    {
        std::lock_guard<const zyn::Mutex> guard(m_threads);
        m_threads.forEach([&](const int& key, const OwnedThread& thread) {
            owned.push_back(thread);
            // Only keys with an owned thread lose their poster; threads registered from outside
            // stay reachable.
            m_posters.erase(key);
            return true;
        });
        m_threads.clear();
    }
    // Stopped with no lock held: a closure still running there may call the dispatcher.
    stopThreads(owned);
}

bool ThreadDispatcher::registerThread(int key, const Poster& poster, int32_t threadId)
{
    if (key == kMainKey) {
        // For the main key, -1 means the id already known, at first that of the thread that
        // constructed the dispatcher; any other id replaces it.
        if (threadId == -1)
            threadId = m_mainThreadId.load();
        else
            m_mainThreadId.store(threadId);
    }
    Entry entry;
    entry.threadId = threadId;
    if (poster)
        entry.poster = std::make_shared<Poster>(poster);
    m_posters.insert(key, entry);
    return true;
}

bool ThreadDispatcher::createThread(int key)
{
    if (key == kMainKey)
        return false;
    // Held from the look-up to the registration, so two creations for one key make one thread.
    std::lock_guard<const zyn::Mutex> guard(m_threads);
    // A key registered from outside counts too, so a new thread never takes over its poster.
    if (m_threads.contains(key) || m_posters.contains(key)) {
        ZYN_LOGW("key %d already has a thread: it keeps it, no second one is made", key);
        return true;
    }
    auto thread = std::make_shared<zyn::MessageThread>();
    if (!thread->start(0))
        return false;
    m_threads.set(key, thread, true);
    return registerThread(key, posterOf(thread), thread->threadId());
}

ThreadDispatcher::Poster ThreadDispatcher::posterOf(const OwnedThread& thread)
{
    // A weak reference, so a poster still held by a caller does not keep a removed thread alive;
    // once the thread object is gone, posting returns false.
    std::weak_ptr<zyn::MessageThread> weak = thread;
    return [weak](const Closure& c) {
        auto t = weak.lock();
        return t && t->post(c, true);
    };
}

void ThreadDispatcher::unregisterThread(int key)
{
    OwnedThread thread;
    {
        std::lock_guard<const zyn::Mutex> guard(m_threads);
        m_threads.get(key, thread);
        // Checked before either map changes, so a refused call leaves the key working.
        if (thread && thread->threadId() == zyn::platform::currentThreadId()) {
            ZYN_LOGE("the thread of key %d cannot stop itself: the key stays registered", key);
            return;
        }
        m_posters.erase(key);
        m_threads.erase(key);
    }
    // Stopped with no lock held: a closure still running there may call the dispatcher.
    if (thread)
        stopThreads({thread});
}

void ThreadDispatcher::stopThreads(const std::vector<OwnedThread>& threads)
{
    const int32_t self = zyn::platform::currentThreadId();
    std::vector<OwnedThread> stopping;
    for (const OwnedThread& thread : threads) {
        if (!thread)
            continue;
        if (thread->threadId() == self) {
            ZYN_LOGE("thread %d cannot stop itself: left to the process exit", self);
            zyn::keepToProcessExit(thread);
            continue;
        }
        // Every thread is asked to stop before the first join, so they wind down side by side.
        thread->requestStop();
        stopping.push_back(thread);
    }
    // One deadline for the whole group: with a limit of 1000 ms and a first join taking 400, the
    // second gets 600. Past the deadline, each remaining thread still gets 1 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopLimitMs);
    for (const OwnedThread& thread : stopping) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        const int32_t id = thread->threadId();
        if (!thread->join(std::max<int64_t>(left, 1))) { // join(0) would wait without limit
            ZYN_LOGE("thread %d did not stop within %lld ms: left to the process exit", id,
                     static_cast<long long>(kStopLimitMs));
            zyn::keepToProcessExit(thread);
        }
    }
}

int32_t ThreadDispatcher::threadIdOf(int key) const
{
    Entry entry;
    if (m_posters.get(key, entry))
        return entry.threadId;
    std::shared_ptr<zyn::MessageThread> owned;
    if (m_threads.get(key, owned) && owned)
        return owned->threadId();
    return -1;
}

bool ThreadDispatcher::post(int key, const Closure& closure)
{
    if (!closure)
        return false;
    Entry entry;
    if (!m_posters.get(key, entry) || !entry.poster || !*entry.poster)
        return false;
    return (*entry.poster)(closure);
}

bool ThreadDispatcher::postIfOtherThread(int key, const Closure& closure)
{
    if (!closure)
        return false;
    Entry entry;
    const bool registered = m_posters.get(key, entry);
    const int32_t target = threadIdOf(key);
    // Here false means the caller is already on the target thread: nothing was posted, and it can
    // run the closure directly.
    if (zyn::platform::currentThreadId() == target)
        return false;
    if (!registered || !entry.poster || !*entry.poster) {
        ZYN_LOGE("no thread for key %d: work dropped", key);
        // True although the work is dropped, because false would read as already being on the
        // target thread.
        return true;
    }
    if (!(*entry.poster)(closure))
        ZYN_LOGE("thread of key %d refused the work", key);
    return true;
}

bool ThreadDispatcher::invoke(int key, const Closure& closure)
{
    if (!closure)
        return false;
    Entry entry;
    if (!m_posters.get(key, entry))
        return false;
    if (zyn::platform::currentThreadId() == entry.threadId) {
        // Runs at once, ahead of closures still queued for this thread. The result is true even if
        // it threw, as the exception is only logged.
        zyn::runClosureGuarded(closure, "inline invoke");
        return true;
    }
    if (!entry.poster || !*entry.poster)
        return false;
    return (*entry.poster)(closure);
}
