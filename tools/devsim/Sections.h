#pragma once

// The settings documents a device serves and accepts: the video streams, image (per channel),
// on-screen display, date and time, and security questions. A Get answers the device's current
// document; a Set merges the leaf values of the posted document into it after checking each one
// against the stored element's type (numbers and their range, booleans, enumerations declared
// under config/types, string lengths). Elements the device does not know are refused.

#include "devsim/Device.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace devsim {

// The current document of a section (the factory one until a Set), without the declaration.
std::string sectionText(const DeviceState& d, const std::string& name);

// Merges `body`'s config into the section. Empty result: merged and stored; otherwise the reason
// for refusing (nothing is changed then).
std::string mergeSection(DeviceState& d, const std::string& name, const pugi::xml_node& bodyConfig);

// Writes the `questionID` and `answer` of each `item` under `securityQuestion`/`question` (as an
// activation carries them) into the stored security document's items, by position. Empty result:
// stored; otherwise the reason for refusing (more items than the device holds, nothing changed).
std::string storeSecurityAnswers(DeviceState& d, const pugi::xml_node& securityQuestion);

// Checks the envelope of a posted document's root: "config", either without attributes or with
// version "1.0" or "1.7" and the devices' namespace. Empty when acceptable, else the reason.
std::string checkEnvelope(const pugi::xml_node& root);

// Read-only answers.
std::string streamCapsText();
std::string specialProtocolProductText();

// The bit rates offered for a stream, resolution and encode type; false when one of them is not
// offered by the device.
bool bitRatesFor(int streamId, const std::string& resolution, const std::string& encodeType,
                 std::vector<int>* rates);

} // namespace devsim
