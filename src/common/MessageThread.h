#pragma once

#include "common/LockedContainers.h"
#include "common/Thread.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zyn {

// A thread that runs the closures posted to its message queue one at a time, in posting order.
class MessageThread : public Thread
{
public:
    static constexpr uint32_t kClosureMessage = platform::kMsgUser + 1; // 1025

    using Handler = std::function<void(uintptr_t wParam, intptr_t lParam)>;

    MessageThread();
    ~MessageThread() override;

    // Queues a copy of the closure; with autoStart, starts the thread first (waiting up to 500 ms)
    // when it does not run. False when the closure could not be queued (it will not run).
    bool post(const Closure& closure, bool autoStart = true);
    // False when the thread's queue is not open (not started, or already ended).
    bool postMessage(uint32_t id, uintptr_t wParam, intptr_t lParam);

    // The first handler registered under an id stays.
    void registerHandler(uint32_t id, const Handler& handler);
    void unregisterHandler(uint32_t id);

    void requestStop() override;

protected:
    void run() override;
    void prepareStart() override;

private:
    bool postMessage(platform::ThreadMessage msg);
    void dispatch(platform::ThreadMessage& msg);

    platform::MessageQueue m_queue;
    LockedMap<uint32_t, Handler> m_handlers{true};
};

// Keeps a thread that would not stop alive until the process ends: never destroyed, and detached,
// so it ends on its own or with the process. Any thread.
void keepToProcessExit(const std::shared_ptr<MessageThread>& thread);

// A bounded stop: asks the thread to stop and joins it for at most `limitMs`. A thread still running
// then is logged under `what`, kept to the process exit and replaced by a new (not started) one.
// False when it had to be kept.
bool stopWithinLimit(std::shared_ptr<MessageThread>& thread, int64_t limitMs, const char* what);

} // namespace zyn
