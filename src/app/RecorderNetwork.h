#pragma once

// The network batch's road for recorders (type "Zyn_NVR"): their web interface, not the cameras'
// XML-over-HTTP interface.
//
// Road: log in; query "queryNetCfg" (its content's `defaultNic`, when present, names the
// interface, else "eth0"); send "editNetCfg" with the body below; log out only after a failure.
// Each post is bounded by the client (NVRAPIClient::kDefaultPostTimeoutMs), so a recorder that
// never answers ends as a failure.
//
// Body, inside the request envelope after `token`:
//   content / nicConfigs type="list" / item id=<interface>, holding
//   IPv4: dhcpSwitch, ip, gateway, mask
//   IPv6: dhcpSwitch, ipV6Switch ("true"), ipV6, gatewayV6, subLengthV6
//
// Threading: synchronous, on the calling thread (the batch's key-1 worker).

#include "registry/DeviceInfo.h"

#include <string>

class CMarkupSTL;

namespace zyn {

struct RecorderNetValues
{
    bool ipv6 = false;
    bool dhcp = false;
    std::string address;
    std::string gateway;
    std::string mask; // IPv4
    int prefixLength = 0; // IPv6
};

// Adds the content element of the body at the document's position.
void addRecorderNetContent(CMarkupSTL& xml, const std::string& interfaceName,
                           const RecorderNetValues& values);

// The whole road for the record's ip1 and httpPort; 0 success, else the failing step's result.
int setRecorderNetwork(const DeviceInfo& device, const std::string& user, const std::string& password,
                       const RecorderNetValues& values);

} // namespace zyn
