// The play controller's connect: through the registry's connection builder.
#include "liveview/PlayController.h"

#include "common/TickTimer.h"
#include "protocol/NetDVSDevice.h"
#include "registry/DeviceManager.h"

#include <chrono>
#include <thread>

namespace zyn {

// Stand-in until the registry's builder lands: connect, then log in, within the budget.
std::shared_ptr<CNetDVSDevice> PlayController::connectDevice(const DeviceInfoPtr& record, int* result)
{
    std::string user;
    std::string password;
    {
        std::lock_guard<std::mutex> small(m_smallLock);
        user = m_user;
        password = m_password;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectBudgetMs);
    auto cancel = [this] { return m_stopRequested.load(); };
    while (!cancel() && std::chrono::steady_clock::now() < deadline) {
        int created = 0;
        auto device =
            CNetDVSDevice::CreateServerObject(record->mac, record->ip1, record->ip2, record->dataPort, "", 0,
                                              &PlayController::eventThunk, this, &created, 1000, cancel);
        if (!device) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        *result = device->Login(user.c_str(), password.c_str(), nullptr, 0);
        if (*result == 0 && device->loginState() == kLoginStateLoggedIn)
            return device;
        return nullptr;
    }
    return nullptr;
}

} // namespace zyn
