#pragma once

// The device requests of the window's batches and of the settings page's import and export jobs
// that a worker holds: posted and not yet ended. An upgrade or a network batch must not meet
// devices that such a request is still changing (a new password, a restore that reboots them, an
// imported configuration), so the window asks here before it starts one.
//
// Each request carries a ticket, taken when it is posted. The ticket is given back when the last
// copy of the work that carries it is destroyed: once the request has ended and its completion has
// run, or when the worker drops the work unrun (a worker that stops, a post it refuses). A lost
// completion therefore never leaves the count up. Tickets are taken on the GUI thread and may be
// given back on any thread, also after the counter is gone.

#include <atomic>
#include <memory>

namespace zyn {

class PendingRequests final
{
public:
    using Ticket = std::shared_ptr<const void>;

    // One request more until the last copy of the ticket is gone.
    Ticket take() const
    {
        m_count->fetch_add(1);
        return Ticket(nullptr, [count = m_count](const void*) { count->fetch_sub(1); });
    }

    // Whether any ticket is still held.
    bool any() const { return m_count->load() > 0; }

private:
    std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
};

} // namespace zyn
