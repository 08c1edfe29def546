/*
 * Adapts the registry's connect and login calls to CNetDVSDevice: the MAC is bound into the cancel
 * check, and a login's success code is compared with the connection's own state before it is
 * passed on.
 */
#include "registry/NetDeviceConnect.h"

#include "protocol/NetDVSDevice.h"

#include <type_traits>

namespace zyn {

static_assert(std::is_same_v<NetEventCallback, CNetDVSDevice::EventCallback>,
              "the registry hands event callbacks to the connection unchanged");

NetDevicePtr createNetDevice(const std::string& mac, const std::string& ip1, const std::string& ip2,
                             uint16_t port, NetEventCallback callback, void* user, int* error,
                             uint32_t timeoutMs, const NetCancelCheck& cancel)
{
    // Stays empty when no check was given. Wrapping an empty function would give a predicate that
    // looks set and throws when it is called.
    CNetDVSDevice::CancelPredicate stop;
    if (cancel)
        stop = [cancel, mac] { return cancel(mac); };
    return CNetDVSDevice::CreateServerObject(mac, ip1, ip2, port, std::string(), 0, callback, user, error,
                                             timeoutMs, stop);
}

NetDevicePtr createNetDeviceByIp(const std::string& mac, const std::string& address, uint16_t port,
                                 NetEventCallback callback, void* user, int* error, uint32_t timeoutMs)
{
    return createNetDevice(mac, std::string(), address, port, callback, user, error, timeoutMs, {});
}

int loginNetDevice(CNetDVSDevice& device, const std::string& user, const std::string& password,
                   const std::function<bool()>& cancel)
{
    NetDeviceRecord record{};
    const int code = device.Login(user.c_str(), password.c_str(), &record, 0, cancel);
    // This code is not among the final ones of the registry's login loop, so that loop may log in
    // again.
    if (code == kNetOk && device.loginState() != kLoginStateLoggedIn)
        return kLoginNotLoggedIn;
    return code;
}

} // namespace zyn
