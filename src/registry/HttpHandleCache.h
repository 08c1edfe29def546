#pragma once

// Idle libcurl easy handles kept for the next request to the same device, so that consecutive
// requests reuse the device's open connection (and TLS session) and libcurl's Digest state: the
// second request to a device sends its answer at once instead of taking a 401 first.
//
// What the cache promises:
// - A handle is keyed by (scheme, host, port, user, password): it never serves another device,
//   another port or other credentials.
// - take() hands a handle out of the cache: the taker has it alone (one request at a time per
//   handle). Requests to one device in parallel take different handles.
// - give() is for handles whose request ended with a complete answer; the caller closes every
//   other handle (failed, timed-out, reset, refused credentials) instead of giving it back.
// - Idle handles close kIdleMs after they were given back (a background thread, started by the
//   first give() and joined when the cache ends, sweeps them), at
//   closeIdle() (the registry calls it when it stops) and at exit. At most kMaxIdlePerKey idle
//   handles per key and kMaxIdle in all are kept; beyond that the oldest closes.
// Limits: the cache holds no request options; the taker sets every option it needs (see
// HttpCurl.cpp). It never opens a connection itself.
//
// Threading: every member may be called from any thread. Handles are closed outside the lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace zyn {

struct HttpHandleKey
{
    std::string scheme;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;

    bool operator==(const HttpHandleKey& other) const = default;
};

class HttpHandleCache final
{
public:
    static constexpr int kIdleMs = 5000;
    static constexpr std::size_t kMaxIdlePerKey = 2;
    static constexpr std::size_t kMaxIdle = 64;

    // The process-wide cache (closed at exit).
    static HttpHandleCache& instance();

    HttpHandleCache() = default;
    ~HttpHandleCache();
    HttpHandleCache(const HttpHandleCache&) = delete;
    HttpHandleCache& operator=(const HttpHandleCache&) = delete;

    // The most recently given idle handle of that key, now the caller's; null when there is none.
    void* take(const HttpHandleKey& key);
    // Keeps `handle` (a libcurl easy handle) idle for the key; null is ignored.
    void give(const HttpHandleKey& key, void* handle);
    // Closes every idle handle now.
    void closeIdle();
    // closeIdle() of the process-wide cache when it exists (never builds it; safe at exit).
    static void closeIdleOfInstance();
    std::size_t idleCount() const;

    // Closes one libcurl easy handle (null is ignored).
    static void close(void* handle);

private:
    using Clock = std::chrono::steady_clock;
    struct Idle
    {
        HttpHandleKey key;
        void* handle = nullptr;
        Clock::time_point since;
    };

    void sweep();
    // Moves the handles to close out of the list (under the lock); `all`: every one.
    std::list<void*> expire(Clock::time_point now, bool all);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Idle> m_idle; // oldest first
    std::thread m_sweeper; // started by the first give(), ends with the cache
    bool m_stopping = false;
};

} // namespace zyn
