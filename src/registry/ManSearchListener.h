#pragma once

#include <string>

namespace zyn {

// Observer of the manual range search. Probe tasks call these on their pool workers (several at a
// time); a listener that touches widgets hops to the GUI thread itself. Every MAC text a probe
// sends is empty: the task learns the MAC only once nothing can fail any more.
class ManSearchListener
{
public:
    virtual ~ManSearchListener() = default;
    // The probe of that address begins.
    virtual void onTaskStarted(const std::string& /*address*/) {}
    // Right after the task's state became 1 (the manager does not pass this one on).
    virtual void onTaskRunning(const std::string& /*address*/) {}
    virtual void onTaskStateChanged(const std::string& /*mac*/, const std::string& /*address*/, int /*state*/)
    {}
    // Never sent by a probe task.
    virtual void onTaskProgress(const std::string& /*mac*/, const std::string& /*address*/, int /*value*/) {}
    // The probe ended with a result other than 0 (ProbeResult in DeviceProbe.h).
    virtual void onTaskResult(const std::string& /*mac*/, const std::string& /*address*/, int /*result*/) {}
};

} // namespace zyn
