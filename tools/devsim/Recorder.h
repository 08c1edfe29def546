#pragma once

// The web interface of a simulated recorder (devices of type "Zyn_NVR"), served on its HTTP port
// beside the XML interface: POSTs of a "request" envelope answered with a "response" envelope.
//
//   reqLogin    a new login: content sessionId (in braces unless a knob says otherwise), token,
//               a fresh nonce and softwareVersion
//   doLogin     cookie "sessionId=<id>", the envelope's token, content userName and password (the
//               login digest, recorderLoginDigest); a wrong digest gets HTTP 200 and status "fail"
//   queryNetCfg defaultNic (unless a knob removes it) and nicConfigs of the one interface
//   editNetCfg  content/nicConfigs[type=list]/item[id] with the IPv4 fields (dhcpSwitch, ip,
//               gateway, mask) or the IPv6 fields (dhcpSwitch, ipV6Switch, ipV6, gatewayV6,
//               subLengthV6); an address change moves the listeners as SetNetBasicConfig does
//   doLogout    ends the login
//
// Every request after doLogin needs the cookie, the token and a login that has not expired; a
// refused one gets HTTP 200 with status "fail" and an errorCode. The knobs (RecorderKnobs) choose
// the version, the braces, the defaultNic, the login's lifetime, an unanswered editNetCfg and
// malformed replies (RecorderFault).

#include "devsim/Services.h"

#include <string>

namespace devsim {

// True when the device is a recorder and the path names one of its web-interface requests.
bool isRecorderRequest(const DeviceState& d, const std::string& path);

// Answers one web-interface request of a recorder.
HttpOutcome handleRecorderHttp(DeviceState& d, const Knobs& knobs, const HttpRequest& request);

// The login digest a recorder of `version` expects: H = upper-case MD5 of the password; below
// "1.4.5" (byte-wise text comparison, so "1.10.0" is below) the upper-case SHA-1 of H + nonce,
// otherwise the lower-case SHA-512 of H + "#" + nonce.
std::string recorderLoginDigest(const std::string& password, const std::string& nonce,
                                const std::string& version);

} // namespace devsim
