/*
 * Carries one probe from its start reports to the hand-over of the found record. A full registry
 * and a failed probe both leave doTask through result(), which tells the listener the code and
 * then returns it. Success returns kProbeAdded directly, so the listener hears no result for it.
 */
#include "registry/ManSearchTask.h"

#include "common/Log.h"
#include "registry/DeviceManager.h"
#include "registry/DeviceProbe.h"

namespace zyn {

namespace {

constexpr const char* kDoTaskLogFunction = "zyn::ManSearchTask::doTask";

} // namespace

ManSearchTask::ManSearchTask(const std::string& address, DeviceManager& registry)
    : Task(" ", address)
    , m_address(address)
    , m_registry(registry)
{}

std::string ManSearchTask::macAddress() const
{
    std::lock_guard<std::mutex> lock(m_macMutex);
    return m_mac;
}

int ManSearchTask::result(int code)
{
    if (ManSearchListener* l = listener())
        l->onTaskResult(macAddress(), m_address, code);
    return code;
}

int ManSearchTask::doTask()
{
    ManSearchListener* l = listener();
    if (l)
        l->onTaskStarted(m_address);
    setState(1);
    if (l) {
        l->onTaskStateChanged(macAddress(), m_address, 1);
        l->onTaskRunning(m_address);
    }

    if (m_registry.getDeviceCount() >= kProbeMaxDevices) {
        ZYN_LOG_AS(LogWarning, kDoTaskLogFunction, "device num reaches the maximum. ip %s",
                   m_address.c_str());
        return result(kProbeTableFull);
    }
    const ProbeTarget target{m_address, m_port, m_https, m_user, m_password};
    std::shared_ptr<DeviceInfo> record;
    const int code = probeDevice(target, kDoTaskLogFunction, record);
    if (code != kProbeAdded)
        return result(code);
    {
        // The MAC is copied before the move below, which leaves `record` null. The lock covers
        // only this copy, so addDevice runs without m_macMutex held.
        std::lock_guard<std::mutex> lock(m_macMutex);
        m_mac = record->mac;
    }
    m_registry.addDevice(std::move(record), true);
    return kProbeAdded;
}

} // namespace zyn
