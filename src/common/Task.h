#pragma once

#include "common/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zyn {

// A per-device background job with a name, the device's MAC, a state and callbacks. Subclasses
// do their work in doTask(); the owner sets the callbacks before the task runs.
class Task : public Runnable
{
public:
    using StartedFn = std::function<void(const std::string& name, const std::string& mac)>;
    using ResultFn = std::function<int(const std::string& name, const std::string& mac, int state)>;

    Task(std::string name, std::string mac) : Runnable(false), m_name(std::move(name)), m_mac(std::move(mac))
    {}

    // state := -1; started; setState(doTask()); finished. Returns the finished callback's result,
    // or -1 without one.
    int run() override;

    // Stores the state and notifies only when it differs from the stored one.
    void setState(int state);
    int state() const { return m_state.load(); }

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    const std::string& name() const { return m_name; }
    const std::string& mac() const { return m_mac; }

    void setStartedCallback(StartedFn fn) { m_started = std::move(fn); }
    void setStateChangedCallback(ResultFn fn) { m_stateChanged = std::move(fn); }
    void setFinishedCallback(ResultFn fn) { m_finished = std::move(fn); }

protected:
    virtual int doTask() { return -1; }

private:
    StartedFn m_started;
    ResultFn m_finished;
    ResultFn m_stateChanged;
    const std::string m_name;
    const std::string m_mac;
    std::atomic<int> m_state{-1};
    std::atomic<bool> m_cancelled{false};
};

} // namespace zyn
