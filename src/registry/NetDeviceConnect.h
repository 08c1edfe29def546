#pragma once

// Single private-protocol connections to a device, and the types of the registry's connect and
// login loops (DeviceManager::buildDevice).
//
// createNetDevice is one connection attempt of the protocol layer (CNetDVSDevice::
// CreateServerObject): it tries the second address, then the first (an empty text or "0.0.0.0"
// is skipped), then the second again from each local adapter, with `timeoutMs` for each connect
// and for the device's hello. The result code goes to *error (may be null): 0 connected; 13 or 14
// a device whose protocol version is not ours (below or above); 15 no connection; 0xFFFF out of
// memory. A connection is handed out only with 0; dropping its last pointer closes it.
//
// loginNetDevice logs in once on a connection (the cancel check, when given, ends the wait for the
// reply early) and gives the protocol layer's login code (0
// accepted; 1 wrong user or password; 4 nothing sent or no reply; 5, 6, 19, 30 and others the
// device's refusals), with one addition: a reply the protocol layer accepted without logging in
// (an unexpected reply code leaves the connection logged out) gives 15.
//
// Threading: every call blocks its caller for the attempts it makes; the cancel check runs on
// the caller's thread, between the adapters of one attempt and while a hello or a login reply is
// awaited, so that it cuts a connect or login short within a few milliseconds. Nothing here touches the registry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CNetDVSDevice;

namespace zyn {

using NetDevicePtr = std::shared_ptr<CNetDVSDevice>;
// (user data, connection, event number, length, data): CNetDVSDevice::EventCallback. It runs on
// the connection's own threads (see protocol/NetDVSDevice.h).
using NetEventCallback = void (*)(void* user, CNetDVSDevice* device, int event, int length, const void* data);
// Takes the device's MAC text; true stops the attempts. May be empty.
using NetCancelCheck = std::function<bool(const std::string& mac)>;

// The code of a login that the protocol layer accepted while the connection stayed logged out.
inline constexpr int kLoginNotLoggedIn = 15;

NetDevicePtr createNetDevice(const std::string& mac, const std::string& ip1, const std::string& ip2,
                             uint16_t port, NetEventCallback callback, void* user, int* error,
                             uint32_t timeoutMs, const NetCancelCheck& cancel);
// One address (tried as the second address), no cancel check.
NetDevicePtr createNetDeviceByIp(const std::string& mac, const std::string& address, uint16_t port,
                                 NetEventCallback callback, void* user, int* error, uint32_t timeoutMs);

// One camera login with a zeroed login record (read by nobody) and flag 0; see above.
int loginNetDevice(CNetDVSDevice& device, const std::string& user, const std::string& password,
                   const std::function<bool()>& cancel = {});

} // namespace zyn
