/*
 * Hands messages from posting threads to the thread that calls get(); one mutex guards the queue
 * and the open flag, and one condition variable wakes the reader.
 */
#include "platform/MessageQueue.h"

namespace zyn::platform {

void MessageQueue::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
}

void MessageQueue::close()
{
    std::deque<ThreadMessage> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        dropped.swap(m_queue);
    }
    // All waiting get() calls must see the close; notify_one would leave the others asleep.
    m_cond.notify_all();
    // `dropped` releases the payloads here, outside the lock: a payload's destructor may post.
}

bool MessageQueue::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

bool MessageQueue::post(ThreadMessage msg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return false;
        m_queue.push_back(std::move(msg));
    }
    m_cond.notify_one();
    return true;
}

bool MessageQueue::get(ThreadMessage& out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_queue.empty() || !m_open; });
    // Empty after the wait means closed, as the wait ends only on a message or a close.
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

size_t MessageQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

} // namespace zyn::platform
