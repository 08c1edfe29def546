// The registry's probe of one manually added device over HTTP.
#include "registry/DeviceManager.h"

#include "registry/DeviceProbe.h"

namespace zyn {

int DeviceManager::RefreshManualDevice(const std::string& /*mac*/, const std::string& address, int port,
                                       bool https, const std::string& user, const std::string& password)
{
    const ProbeTarget target{address, port, https, user, password};
    std::shared_ptr<DeviceInfo> record;
    if (probeDevice(target, "zyn::DeviceManager::RefreshManualDevice", record) != kProbeAdded)
        return -1;
    // The registry's verdict does not matter: a record it refuses (no mac) still counts as found.
    addDevice(std::move(record), true);
    return 0;
}

} // namespace zyn
