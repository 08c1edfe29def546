// The registry's builders of the HTTP interface client, and the user and password changes.
#include "registry/DeviceManager.h"

#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "registry/UserRequests.h"

namespace zyn {

// Looks the record up first and leaves the rest to the record overload, so a MAC for which
// getDevice finds nothing yields nullptr rather than a client without an address.
std::shared_ptr<DeviceApi> DeviceManager::getDeviceApi(const std::string& mac, const std::string& user,
                                                       const std::string& password, int timeoutMs) const
{
    return getDeviceApi(getDevice(mac), user, password, timeoutMs);
}

// Builds from the record alone and sends no request, so a non-null result says nothing about
// whether the device can be reached.
std::shared_ptr<DeviceApi> DeviceManager::getDeviceApi(const DeviceInfoPtr& device, const std::string& user,
                                                       const std::string& password, int timeoutMs)
{
    if (!device)
        return nullptr;
    // The second address wins whenever hasSecondAddress accepts it: a record with both gets a
    // client for ip2, and one without a usable ip2 gets ip1.
    const bool useSecond = hasSecondAddress(device->ip2);
    auto api =
        std::make_shared<DeviceApi>(device->mac, useSecond ? device->ip2 : device->ip1, "", device->httpPort);
    api->setUser(user).setPassword(password).setTimeout(timeoutMs).setHttps(device->https);
    api->setStallLimit(stallLimitOverride());
    return api;
}

std::shared_ptr<DeviceApi> DeviceManager::getDeviceApi(const std::string& user, const std::string& password,
                                                       const std::string& address, int port, int timeoutMs)
{
    // Callers that name no scheme get https = false.
    return getDeviceApi(user, password, address, port, false, timeoutMs);
}

std::shared_ptr<DeviceApi> DeviceManager::getDeviceApi(const std::string& user, const std::string& password,
                                                       const std::string& address, int port, bool https,
                                                       int timeoutMs)
{
    // No record is involved here, so the client carries an empty MAC.
    auto api = std::make_shared<DeviceApi>("", address, "", port);
    api->setUser(user).setPassword(password).setTimeout(timeoutMs).setHttps(https);
    api->setStallLimit(stallLimitOverride());
    return api;
}

// A result of -1 can mean that no client could be built for the MAC; otherwise the result is that
// of modifyPassword, with the request limited to 6000 ms.
int DeviceManager::ModifyPassword(const std::string& mac, const std::string& user,
                                  const std::string& password, const std::string& newPassword,
                                  CMarkupSTL& reply)
{
    auto api = getDeviceApi(mac, user, password, 6000);
    if (!api)
        return -1;
    return modifyPassword(*api, password, newPassword, reply);
}

int DeviceManager::ModifyUser(const std::string& mac, const std::string& user, const std::string& password,
                              const std::string& newPassword, bool onvif, CMarkupSTL& reply)
{
    auto api = getDeviceApi(mac, user, password, 6000);
    if (!api)
        return -1;
    // The client does not expose the software version here, so the record is fetched again. It may
    // have left the registry since the first lookup, hence the second null test.
    const DeviceInfoPtr device = getDevice(mac);
    if (!device)
        return -1;
    return modifyUser(*api, device->softwareVer, user, password, newPassword, onvif, reply);
}

int DeviceManager::ModifyIntegrateUser(const std::string& mac, const std::string& user,
                                       const std::string& password, const std::string& userToChange,
                                       const std::string& newPassword, CMarkupSTL& reply)
{
    // This change is given 5000 ms, while the two above get 6000 ms.
    auto api = getDeviceApi(getDevice(mac), user, password, 5000);
    if (!api)
        return -1;
    return modifyIntegrateUser(*api, userToChange, newPassword, reply);
}

} // namespace zyn
