#pragma once

#include "devsim/Device.h"
#include "devsim/Http.h"

#include <string>

namespace devsim {

// The namespace URI of the devices' configuration envelope.
inline constexpr const char* kConfigNamespace = "http://www.zyn-device.local/ver10";

// The answer to a search request (or, with `command`, to a set command): a
// "multicastSearchResult" document with the MAC as an attribute of its root.
std::string searchResultXml(const DeviceState& d, const std::string& command = "",
                            const std::string& result = "");

// Outcome of one HTTP request for the fleet.
struct HttpOutcome
{
    HttpResponse response;
    bool networkChanged = false; // address or ports changed: the fleet moves the listeners
};

// Answers one request of the XML-over-HTTP interface, changing the device's state as asked.
HttpOutcome handleHttp(DeviceState& d, const Knobs& knobs, const HttpRequest& request,
                       const Authenticator& auth);

// Set commands of the search protocol (`element` is the command's one-element document).
// Each returns the result text sent back in the reply: "ok", "passwordError", "badRequest".
std::string applyRestoreDefault(DeviceState& d);
std::string applySetConfig(DeviceState& d, const Knobs& knobs, const std::string& commandXml,
                           bool* networkChanged);
std::string applySetTelnet(DeviceState& d, const Knobs& knobs, const std::string& commandXml);

// Factory state of device `index`, before options are applied.
void factoryReset(DeviceState& d);

} // namespace devsim
