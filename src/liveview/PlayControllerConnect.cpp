// The play controller's connect: through the registry's connection builder.
#include "liveview/PlayController.h"

#include "protocol/NetDVSDevice.h"
#include "registry/DeviceManager.h"

namespace zyn {

std::shared_ptr<CNetDVSDevice> PlayController::connectDevice(const DeviceInfoPtr& record, int* result)
{
    std::string user;
    std::string password;
    {
        // Copies the credentials out and lets go of the small lock before the build, which may run
        // for kConnectBudgetMs: setDisplay and mac take the same lock on the GUI thread and would
        // otherwise wait for the connect.
        std::lock_guard<std::mutex> small(m_smallLock);
        user = m_user;
        password = m_password;
    }
    auto cancel = [this](const std::string& /*mac*/) { return superseded(); };
    return DeviceManager::instance().buildDevice(record->mac, user, password, result, cancel,
                                                 kConnectBudgetMs, &PlayController::eventThunk, this);
}

} // namespace zyn
