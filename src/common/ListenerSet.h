#pragma once

#include "common/LockedContainers.h"

#include <functional>
#include <mutex>

namespace zyn {

// The listeners of a subject, called in registration order. Listeners are not owned; each is
// listed once. Calls run under the set's re-entrant lock, so once remove() returns no other thread
// is inside a call to the removed listener; a listener must not add or remove listeners from
// another thread while it is being called. A listener that throws counts as done and the walk
// goes on with the next one. Any thread.
template <class Listener>
class ListenerSet final
{
public:
    // Appends the listener unless it is listed already; a null listener is ignored.
    void add(Listener* listener)
    {
        if (!listener)
            return;
        std::lock_guard<const Mutex> lock(m_listeners);
        if (!m_listeners.contains(listener))
            m_listeners.pushBack(listener);
    }

    // Removes the listener, waiting for a call to it under way on another thread.
    void remove(Listener* listener)
    {
        m_listeners.removeIf([listener](Listener* l) { return l == listener; });
    }

    // Calls `call` with every listener in registration order.
    void notifyAll(const std::function<void(Listener&)>& call)
    {
        m_listeners.forEach([&call](Listener* l) {
            if (l)
                call(*l);
            return true;
        });
    }

private:
    LockedList<Listener*> m_listeners{true};
};

} // namespace zyn
