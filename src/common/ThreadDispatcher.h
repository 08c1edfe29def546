#pragma once

#include "common/Closure.h"
#include "common/LockedContainers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zyn {
class MessageThread;
}

// Maps a small integer key to a thread and the poster that hands closures to it: key 0 is the GUI
// thread, the others are message threads the dispatcher creates. Closures handed to one key from
// one thread run in that order, one at a time, on the key's thread.
//
// Threading: every operation may be called from any thread; no lock is held while a poster, a
// closure or a join runs, so a closure may call the dispatcher while its thread is being stopped.
// Stopping is bounded: a thread that has not ended kStopLimitMs after its stop was asked is logged
// and left running to the process exit (its object is kept alive, never joined). A thread never
// stops itself: unregisterThread from the key's own thread is refused and logged.
class ThreadDispatcher final
{
public:
    using Poster = std::function<bool(const Closure&)>;

    static constexpr int kMainKey = 0;
    // How long a stop waits for the dispatcher's own threads to end.
    static constexpr int64_t kStopLimitMs = 3000;

    static ThreadDispatcher& instance();

    // For key 0 a thread id of -1 stands for the remembered main thread, and any other id
    // replaces it. A key that is already registered keeps its first entry. Returns true.
    bool registerThread(int key, const Poster& poster, int32_t threadId);
    // Creates, starts and registers a message thread under the key; key 0 is refused (false), and
    // so is a thread that does not start. A key that already has a thread or an entry keeps it:
    // nothing is created, the call is logged and returns true, as a second registration does.
    bool createThread(int key);
    // Removes the key's entry and stops and joins the key's own thread, if any (bounded, see
    // above). Called from that thread itself, it is refused: logged, the key stays registered.
    void unregisterThread(int key);
    // Removes every key that has a thread of the dispatcher's own and stops those threads within
    // one shared kStopLimitMs (what the destructor does, for a shutdown that cannot wait for the
    // process's static destructors). Keys registered with a poster of their own (key 0) stay.
    // Safe to call again; createThread makes new threads afterwards.
    void stopAll();

    bool post(int key, const Closure& closure);
    // True when the caller is not on the key's thread: the closure was handed to that thread
    // (or could not be, which is logged) and the caller must not do the work itself.
    bool postIfOtherThread(int key, const Closure& closure);
    // Runs the closure at once when the caller is on the key's thread (an exception it throws is
    // logged and goes no further), else posts it.
    bool invoke(int key, const Closure& closure);

    bool postToMainIfOtherThread(const Closure& closure) { return postIfOtherThread(kMainKey, closure); }
    bool invokeOnMain(const Closure& closure) { return invoke(kMainKey, closure); }
    bool postToMain(const Closure& closure) { return post(kMainKey, closure); }

    int32_t mainThreadId() const { return m_mainThreadId.load(); }
    // The thread id registered under the key, -1 when none.
    int32_t threadIdOf(int key) const;

    // Stops every thread the dispatcher created, within one shared kStopLimitMs.
    ~ThreadDispatcher();

private:
    using OwnedThread = std::shared_ptr<zyn::MessageThread>;

    ThreadDispatcher();

    static Poster posterOf(const OwnedThread& thread);
    // Asks each thread to stop, then joins each until one shared deadline; threads that do not
    // end in time, and one that is the caller's own, are logged and left to the process exit.
    static void stopThreads(const std::vector<OwnedThread>& threads);

    struct Entry
    {
        int32_t threadId = -1;
        std::shared_ptr<Poster> poster;
    };

    std::atomic<int32_t> m_mainThreadId;
    zyn::LockedMap<int, Entry> m_posters{true};
    zyn::LockedMap<int, OwnedThread> m_threads{true}; // lock order: m_threads, then m_posters
};
