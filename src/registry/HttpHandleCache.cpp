#include "registry/HttpHandleCache.h"

#include <curl/curl.h>

#include <atomic>
#include <utility>

namespace zyn {

namespace {

// The process-wide cache while it exists (null before its first use and after its end at exit).
std::atomic<HttpHandleCache*> g_instance{nullptr};

} // namespace

HttpHandleCache& HttpHandleCache::instance()
{
    static HttpHandleCache cache;
    static const bool registered = [] {
        g_instance.store(&cache);
        return true;
    }();
    (void)registered;
    return cache;
}

void HttpHandleCache::closeIdleOfInstance()
{
    if (HttpHandleCache* cache = g_instance.load())
        cache->closeIdle();
}

HttpHandleCache::~HttpHandleCache()
{
    HttpHandleCache* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    std::thread sweeper;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        sweeper = std::move(m_sweeper);
    }
    m_wake.notify_all();
    if (sweeper.joinable())
        sweeper.join();
    closeIdle();
}

void HttpHandleCache::close(void* handle)
{
    if (handle)
        curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpHandleCache::take(const HttpHandleKey& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->key == key) {
            void* handle = it->handle;
            m_idle.erase(std::next(it).base());
            return handle;
        }
    }
    return nullptr;
}

void HttpHandleCache::give(const HttpHandleKey& key, void* handle)
{
    if (!handle)
        return;
    std::list<void*> surplus;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            surplus.push_back(handle);
        } else {
            m_idle.push_back(Idle{key, handle, Clock::now()});
            std::size_t sameKey = 0;
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it)
                sameKey += it->key == key ? 1 : 0;
            // The oldest go first: of this key beyond its share, then of any key beyond the bound.
            for (auto it = m_idle.begin(); it != m_idle.end() && sameKey > kMaxIdlePerKey;) {
                if (!(it->key == key)) {
                    ++it;
                    continue;
                }
                surplus.push_back(it->handle);
                it = m_idle.erase(it);
                --sameKey;
            }
            while (m_idle.size() > kMaxIdle) {
                surplus.push_back(m_idle.front().handle);
                m_idle.pop_front();
            }
            if (!m_sweeper.joinable())
                m_sweeper = std::thread([this] { sweep(); });
        }
        // A sweeper waiting on an empty list has a deadline again. Under the lock: a request still
        // running while the cache ends at exit must not touch the condition once the lock is free.
        m_wake.notify_all();
    }
    for (void* h : surplus)
        close(h);
}

std::list<void*> HttpHandleCache::expire(Clock::time_point now, bool all)
{
    std::list<void*> doomed;
    while (!m_idle.empty() && (all || now - m_idle.front().since >= std::chrono::milliseconds(kIdleMs))) {
        doomed.push_back(m_idle.front().handle);
        m_idle.pop_front();
    }
    return doomed;
}

// The sweeper: closes handles as they pass their idle time, waits while none is idle, and ends
// only with the cache. It never ends on its own: a thread ended but never joined stays behind when
// the program leaves by _exit, and is reported as a leak under ThreadSanitizer.
void HttpHandleCache::sweep()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_idle.empty()) {
            m_wake.wait(lock, [&] { return m_stopping || !m_idle.empty(); });
            continue;
        }
        const Clock::time_point due = m_idle.front().since + std::chrono::milliseconds(kIdleMs);
        m_wake.wait_until(lock, due, [&] { return m_stopping || m_idle.empty() || Clock::now() >= due; });
        std::list<void*> doomed = expire(Clock::now(), false);
        if (doomed.empty())
            continue;
        lock.unlock();
        for (void* h : doomed)
            close(h);
        lock.lock();
    }
}

void HttpHandleCache::closeIdle()
{
    std::list<void*> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        doomed = expire(Clock::now(), true);
    }
    m_wake.notify_all();
    for (void* h : doomed)
        close(h);
}

std::size_t HttpHandleCache::idleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

} // namespace zyn
