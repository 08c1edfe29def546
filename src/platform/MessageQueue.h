#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace zyn::platform {

constexpr uint32_t kMsgQuit = 0x0012; // ends a message loop
constexpr uint32_t kMsgUser = 0x0400; // first id free for the program

struct ThreadMessage
{
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    // Owned data travelling with the message (for example a heap closure); released with the
    // message, also when the queue is closed before it is taken.
    std::shared_ptr<void> payload;
};

// The message queue of one message thread. Posting works between open() and close(); get()
// blocks until a message arrives. A quit message is delivered in posting order like any other.
class MessageQueue
{
public:
    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void open();
    // Refuses further posts and drops every queued message (its payload is released).
    void close();
    bool isOpen() const;

    // False when the queue is not open.
    bool post(ThreadMessage msg);
    // Takes the next message, waiting without limit; returns false only when the queue was closed.
    bool get(ThreadMessage& out);
    size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<ThreadMessage> m_queue;
    bool m_open = false;
};

} // namespace zyn::platform
