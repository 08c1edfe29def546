#pragma once

#include "common/Closure.h"
#include "common/LockedContainers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zyn {
class MessageThread;
}

// Maps a small integer key to a thread and the poster that hands closures to it: key 0 is the GUI
// thread, the others are message threads the dispatcher creates. Closures handed to one key from
// one thread run in that order, one at a time, on the key's thread.
class ThreadDispatcher
{
public:
    using Poster = std::function<bool(const Closure&)>;

    static constexpr int kMainKey = 0;

    static ThreadDispatcher& instance();

    // For key 0 a thread id of -1 stands for the remembered main thread, and any other id
    // replaces it. A key that is already registered keeps its first entry. Returns true.
    bool registerThread(int key, const Poster& poster, int32_t threadId);
    // Creates, starts and registers a message thread under the key; key 0 is refused.
    bool createThread(int key);
    void unregisterThread(int key);

    bool post(int key, const Closure& closure);
    // True when the caller is not on the key's thread: the closure was handed to that thread
    // (or could not be, which is logged) and the caller must not do the work itself.
    bool postIfOtherThread(int key, const Closure& closure);
    // Runs the closure at once when the caller is on the key's thread, else posts it.
    bool invoke(int key, const Closure& closure);

    bool postToMainIfOtherThread(const Closure& closure) { return postIfOtherThread(kMainKey, closure); }
    bool invokeOnMain(const Closure& closure) { return invoke(kMainKey, closure); }
    bool postToMain(const Closure& closure) { return post(kMainKey, closure); }

    int32_t mainThreadId() const { return m_mainThreadId.load(); }
    // The thread id registered under the key, -1 when none.
    int32_t threadIdOf(int key) const;

    ~ThreadDispatcher();

private:
    ThreadDispatcher();

    struct Entry
    {
        int32_t threadId = -1;
        std::shared_ptr<Poster> poster;
    };

    std::atomic<int32_t> m_mainThreadId;
    zyn::LockedMap<int, Entry> m_posters{true};
    zyn::LockedMap<int, std::shared_ptr<zyn::MessageThread>> m_threads{true};
};
