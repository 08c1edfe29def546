// Whether a device answers: the TCP probe, the choice between a device's two addresses and its
// web address.
#include "registry/DeviceManager.h"

#include "common/Log.h"
#include "common/SocketUtil.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

namespace zyn {

namespace {

// The probe that decides between two addresses.
constexpr int kAddressProbeMs = 200;

} // namespace

bool DeviceManager::probeTcp(uint32_t address, uint16_t port, int timeoutMs)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in, text, sizeof text))
        return false;
    platform::UniqueFd fd(xop::SocketUtil::CreateSocket(SOCK_STREAM));
    if (!fd)
        return false;
    // Non-blocking connect, poll for writable, then SO_ERROR (a refusal is writable too). A time-out
    // of 0 or less would be a blocking connect there: it waits 1 ms instead.
    return xop::SocketUtil::ConnectWithTimeout(fd.get(), text, port, std::max(timeoutMs, 1));
}

bool DeviceManager::probeTcpText(const char* address, uint16_t port, int timeoutMs)
{
    if (!address || !*address)
        return false;
    in_addr in{};
    if (inet_pton(AF_INET, address, &in) != 1)
        return false;
    return probeTcp(in.s_addr, port, timeoutMs);
}

bool DeviceManager::probeTcpText(const std::string& address, uint16_t port, int timeoutMs)
{
    return probeTcpText(address.c_str(), port, timeoutMs);
}

std::string DeviceManager::pickAddress(const std::string& ip1, const std::string& ip2, uint16_t port,
                                       bool preferSecond)
{
    if (!hasSecondAddress(ip2))
        return ip1;
    // Evaluated in this order and only as far as needed: the flag makes no probe.
    if (preferSecond || probeTcpText(ip2, port, kAddressProbeMs) || !probeTcpText(ip1, port, kAddressProbeMs))
        return ip2;
    return ip1;
}

std::string DeviceManager::getReachableIp(const DeviceInfoPtr& device, uint16_t port, bool preferSecond)
{
    if (!device)
        return {};
    return pickAddress(device->ip1, device->ip2, port != 0 ? port : device->dataPort, preferSecond);
}

std::string DeviceManager::getWebUrl(const std::string& mac) const
{
    const DeviceInfoPtr device = getDevice(mac);
    if (!device) {
        ZYN_LOGW("device is null");
        return {};
    }
    ZYN_LOGW("deviceInfo->ip1:%s, deviceInfo->ip2:%s", device->ip1.c_str(), device->ip2.c_str());
    std::string host = device->ip1;
    if (hasSecondAddress(device->ip2) && !probeTcpText(device->ip1, device->httpPort, kAddressProbeMs))
        host = device->ip2;
    if (device->httpPort == 80)
        return "http://" + host + "/";
    if (device->httpPort == 443)
        return "https://" + host + "/";
    const std::string url = "http://" + host + ":" + std::to_string(device->httpPort) + "/";
    ZYN_LOGW("deviceInfo->ip1:%s, deviceInfo->ip2:%s, getWebUrl:%s", device->ip1.c_str(), device->ip2.c_str(),
             url.c_str());
    return url;
}

std::string DeviceManager::getWebUrl(const char* mac) const
{
    if (!mac)
        return {};
    return getWebUrl(std::string(mac));
}

} // namespace zyn
