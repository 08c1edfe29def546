/*
 * Forwards event operations to an implementation that copies share; once an Event has none, set
 * and reset return false and wait returns kFailed.
 */
#include "common/Event.h"

#include "platform/EventImpl.h"

namespace zyn {

Event::Event(bool manualReset, bool initialState, const char* name)
{
    create(manualReset, initialState, name);
}

Event::~Event() = default;

bool Event::set()
{
    auto impl = m_impl;
    if (!impl)
        return false;
    impl->set();
    return true;
}

bool Event::reset()
{
    auto impl = m_impl;
    if (!impl)
        return false;
    impl->reset();
    return true;
}

int Event::wait(int64_t ms)
{
    auto impl = m_impl;
    if (!impl)
        return kFailed;
    return impl->wait(ms);
}

bool Event::create(bool manualReset, bool initialState, const char* name)
{
    // Copies made earlier stay attached to the old event.
    m_impl = std::make_shared<platform::EventImpl>(manualReset, initialState);
    m_name = name ? name : "";
    return true;
}

void Event::close()
{
    // Drops this object's reference only; copies keep theirs.
    m_impl.reset();
}

} // namespace zyn
