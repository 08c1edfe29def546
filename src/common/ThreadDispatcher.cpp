#include "common/ThreadDispatcher.h"

#include "common/Log.h"
#include "common/MessageThread.h"
#include "platform/ThreadId.h"

ThreadDispatcher& ThreadDispatcher::instance()
{
    static ThreadDispatcher dispatcher;
    return dispatcher;
}

ThreadDispatcher::ThreadDispatcher() : m_mainThreadId(zyn::platform::currentThreadId())
{}

ThreadDispatcher::~ThreadDispatcher()
{
    // Each owned message thread stops and is joined as its last reference goes.
    m_threads.clear();
}

bool ThreadDispatcher::registerThread(int key, const Poster& poster, int32_t threadId)
{
    if (key == kMainKey) {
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
    auto thread = std::make_shared<zyn::MessageThread>();
    if (!thread->start(0))
        return false;
    m_threads.set(key, thread, true);
    std::weak_ptr<zyn::MessageThread> weak = thread;
    Poster poster = [weak](const Closure& c) {
        auto t = weak.lock();
        return t && t->post(c, true);
    };
    return registerThread(key, poster, thread->threadId());
}

void ThreadDispatcher::unregisterThread(int key)
{
    m_posters.erase(key);
    m_threads.erase(key);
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
    if (zyn::platform::currentThreadId() == target)
        return false;
    if (!registered || !entry.poster || !*entry.poster) {
        ZYN_LOGE("no thread for key %d: work dropped", key);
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
        closure();
        return true;
    }
    if (!entry.poster || !*entry.poster)
        return false;
    return (*entry.poster)(closure);
}
