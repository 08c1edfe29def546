#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn::platform {
class EventImpl;
}

namespace zyn {

// An event object; copies share the same underlying event. Wait results: 0 signalled,
// 258 time-out, -1 without an event.
class Event
{
public:
    static constexpr int kSignalled = 0;
    static constexpr int kTimeout = 258;
    static constexpr int kFailed = -1;

    // Events are process-local here: the name is kept for the log only.
    Event(bool manualReset, bool initialState, const char* name = nullptr);
    ~Event();
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    bool set();
    bool reset();
    // ms < 0: no limit; 0: test only.
    int wait(int64_t ms);
    bool create(bool manualReset, bool initialState, const char* name = nullptr);
    void close();

private:
    std::shared_ptr<platform::EventImpl> m_impl;
    std::string m_name;
};

} // namespace zyn
