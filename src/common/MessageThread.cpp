#include "common/MessageThread.h"

#include "common/Log.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zyn {

MessageThread::MessageThread() : Thread(Closure{})
{}

MessageThread::~MessageThread()
{
    // Joined here, while the queue and the handler map still exist.
    MessageThread::requestStop();
    join(0);
}

void MessageThread::prepareStart()
{
    // The queue opens before the thread exists, so work posted right after start() is kept.
    m_queue.open();
}

bool MessageThread::post(const Closure& closure, bool autoStart)
{
    std::shared_ptr<Closure> heap;
    try {
        heap = std::make_shared<Closure>(closure);
    } catch (...) {
        return false;
    }
    if (autoStart && !isRunning() && !m_queue.isOpen())
        start(500);
    platform::ThreadMessage msg;
    msg.id = kClosureMessage;
    msg.payload = std::move(heap);
    return postMessage(std::move(msg));
}

bool MessageThread::postMessage(uint32_t id, uintptr_t wParam, intptr_t lParam)
{
    platform::ThreadMessage msg;
    msg.id = id;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return postMessage(std::move(msg));
}

bool MessageThread::postMessage(platform::ThreadMessage msg)
{
    return m_queue.post(std::move(msg));
}

void MessageThread::registerHandler(uint32_t id, const Handler& handler)
{
    m_handlers.insert(id, handler);
}

void MessageThread::unregisterHandler(uint32_t id)
{
    m_handlers.erase(id);
}

void MessageThread::requestStop()
{
    Thread::requestStop();
    platform::ThreadMessage quit;
    quit.id = platform::kMsgQuit;
    m_queue.post(std::move(quit)); // refused when the loop has already ended
}

void MessageThread::run()
{
    m_started.set();
    platform::ThreadMessage msg;
    while (m_queue.get(msg)) {
        if (msg.id == platform::kMsgQuit || m_stop.load())
            break;
        try {
            dispatch(msg);
        } catch (...) {}
        msg = platform::ThreadMessage{};
    }
    // Closures still queued are released without running.
    m_queue.close();
}

void MessageThread::dispatch(platform::ThreadMessage& msg)
{
    if (msg.id == kClosureMessage) {
        auto closure = std::static_pointer_cast<Closure>(msg.payload);
        if (closure)
            runClosureGuarded(*closure, "message thread");
        return;
    }
    Handler handler;
    if (m_handlers.get(msg.id, handler) && handler)
        handler(msg.wParam, msg.lParam);
}

} // namespace zyn

namespace zyn {

void keepToProcessExit(const std::shared_ptr<MessageThread>& thread)
{
    static std::mutex* const lock = new std::mutex;
    static auto* const kept = new std::vector<std::shared_ptr<MessageThread>>;
    std::lock_guard<std::mutex> guard(*lock);
    kept->push_back(thread);
    thread->detach(); // never joined: it ends on its own, or with the process
}

bool stopWithinLimit(std::shared_ptr<MessageThread>& thread, int64_t limitMs, const char* what)
{
    thread->requestStop();
    if (thread->join(std::max<int64_t>(limitMs, 1))) // join(0) would wait without limit
        return true;
    ZYN_LOGE("%s thread did not stop within %lld ms: left to the process exit", what,
             static_cast<long long>(limitMs));
    keepToProcessExit(thread);
    thread = std::make_shared<MessageThread>();
    return false;
}

} // namespace zyn
