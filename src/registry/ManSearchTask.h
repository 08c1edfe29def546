#pragma once

#include "common/Task.h"
#include "registry/ManSearchListener.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zyn {

class DeviceManager;

// The probe of one address of a manual range search (see DeviceProbe.h). Its Task name is " "
// and its Task MAC the address. doTask gives the probe's result code (ProbeResult): 0 when the
// camera's record went to the registry's manual table (which may still refuse it), 4 without any
// request when the registry's active table already holds 2000 devices.
//
// The listener hears onTaskStarted, onTaskStateChanged(state 1), onTaskRunning, and for a result
// other than 0 onTaskResult, all on the thread that runs the task. The cancelled flag does not
// stop a probe under way: both requests complete (at most about 10 s).
//
// The fields are set before the task is queued and not changed while it runs.
class ManSearchTask final : public Task
{
public:
    // The registry receives the records and is asked for its size.
    ManSearchTask(const std::string& address, DeviceManager& registry);

    const std::string& address() const { return m_address; }
    // The MAC the device reported; empty until a probe succeeded.
    std::string macAddress() const;

    void setPort(uint16_t port) { m_port = port; }
    uint16_t port() const { return m_port; }
    void setListener(ManSearchListener* listener) { m_listener.store(listener); }
    ManSearchListener* listener() const { return m_listener.load(); }
    void setUser(const std::string& user) { m_user = user; }
    const std::string& user() const { return m_user; }
    void setPassword(const std::string& password) { m_password = password; }
    void setHttps(bool https) { m_https = https; }
    bool https() const { return m_https; }
    // Stored and read by nothing.
    void setReserved(bool reserved) { m_reserved = reserved; }
    bool reserved() const { return m_reserved; }

protected:
    int doTask() override;

private:
    int result(int code);

    const std::string m_address;
    mutable std::mutex m_macMutex; // guards m_mac (written by the worker, read by anyone)
    std::string m_mac;
    uint16_t m_port = 80;
    std::atomic<ManSearchListener*> m_listener{nullptr};
    std::string m_user;
    std::string m_password;
    bool m_https = false;
    bool m_reserved = false;
    DeviceManager& m_registry;
};

} // namespace zyn
