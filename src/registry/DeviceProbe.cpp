/*
 * Asks one device address over HTTP what it is and turns the answers into a registry record. The
 * probe first requests the load info without credentials, then the device info with them, and goes
 * on only while each step returns kProbeAdded; the first other code ends it and is the result. The
 * two reply readers send nothing themselves, they only parse a document already received. The
 * caller's record is set only at the very end, so it is either complete or empty.
 */
#include "registry/DeviceProbe.h"

#include "common/Log.h"
#include "common/XmlFields.h"
#include "platform/CMarkupSTL.h"
#include "platform/TextCore.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "registry/SearchResult.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zyn {

namespace {

// Logs under the name passed in, so the lines carry the probe's caller instead of the helper that
// failed. Everything goes out as a warning, the progress line included.
#define PROBE_LOG(function, ...) ZYN_LOG_AS(LogWarning, function, __VA_ARGS__)

// Text fields of deviceInfo, each looked up among all its children.
struct TextField
{
    // Pairs an element name with a pointer to the member it fills; a further text field needs only
    // a new row in the table.
    const char* element;
    std::string DeviceInfo::*field;
};
constexpr TextField kTextFields[] = {
    {"deviceName", &DeviceInfo::devName},          {"softwareVersion", &DeviceInfo::softwareVer},
    {"hardwareVersion", &DeviceInfo::hardwareVer}, {"mac", &DeviceInfo::mac},
    {"kernelVersion", &DeviceInfo::kernelVer},
};

// Number fields of deviceInfo: the decimal rule, after removing every dash where marked (a date
// written with dashes becomes an eight-digit number).
struct NumberField
{
    // Same pairing as TextField, for integer members.
    const char* element;
    int32_t DeviceInfo::*field;
    bool dropDashes;
};
constexpr NumberField kNumberFields[] = {
    {"updateType", &DeviceInfo::updateType, true},
    {"softwareBuildDate", &DeviceInfo::softBuildDate, true},
    {"passwordLevel", &DeviceInfo::passwordLevel, false},
};

// The model and the recorder test; 0 or kProbeRecorder.
int readModel(CMarkupSTL& doc, DeviceInfo& record, const char* function)
{
    std::string model;
    // A device that names no model is still accepted; its model and series keep their defaults.
    if (!xmlChildText(doc, model, "model"))
        return kProbeAdded;
    record.productModel = model;
    if (isRecorderModel(model)) {
        PROBE_LOG(function, "STATUS::NOT_IPC");
        return kProbeRecorder;
    }
    record.productSeries = kDeviceTypeIpc;
    return kProbeAdded;
}

} // namespace

// A model counts as a recorder when it starts with the prefix, unless its fourth character is '9'.
// The length is tested first so that index 3 is not read from a shorter name, and such a short
// name with the prefix is a recorder.
bool isRecorderModel(const std::string& model)
{
    const size_t prefix = std::strlen(kRecorderModelPrefix);
    if (model.compare(0, prefix, kRecorderModelPrefix) != 0)
        return false;
    return model.size() < 4 || model[3] != '9';
}

// Takes the text by value so as to edit its own copy. "2023-05-17" becomes "20230517" and is then
// read as one number; a leading minus sign is lost in the same way.
int32_t probeDecimalWithoutDashes(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return searchResultInt(text);
}

// Tells whether the answer comes from a device of this kind: status 200 and a loadInfo inside
// config. `out` is written only once these checks pass.
int readLoadInfo(int status, CMarkupSTL& reply, LoadInfoReading& out, const char* function,
                 const std::string& address)
{
    if (status != 200) {
        PROBE_LOG(function, "device no zyn type or off, ip: %s, httpStatus: %d", address.c_str(), status);
        return kProbeNotOurs;
    }
    reply.ResetPos();
    if (!xmlEnter(reply, "config")) {
        PROBE_LOG(function, "device no zyn type, ip: %s", address.c_str());
        return kProbeNotOurs;
    }
    if (!xmlEnter(reply, "loadInfo")) {
        PROBE_LOG(function, "device no zyn type no loadInfo, ip: %s", address.c_str());
        return kProbeNotOurs;
    }
    out = LoadInfoReading{};
    reply.ResetMainPos();
    // The search for deviceActivated goes on from the position this one leaves, so another reset
    // between the two would change which replies yield an activation state.
    if (reply.FindElem("netPort")) {
        out.hasNetPort = true;
        out.netPort = searchResultPort(reply.GetData());
    }
    // From the element after netPort on (from the first when there is none).
    if (reply.FindElem("deviceActivated"))
        out.activated = platform::equalsIgnoreCase(reply.GetData(), "true") ? 1 : 0;
    return kProbeAdded;
}

int readDeviceInfo(CMarkupSTL& reply, DeviceInfo& record, const char* function)
{
    reply.ResetPos();
    if (!xmlEnter(reply, "config") || !xmlEnter(reply, "deviceInfo"))
        return kProbeAdded; // every field keeps its default
    std::string text;
    // An absent element leaves its member untouched, so gaps in the reply do not fail the probe.
    for (const TextField& f : kTextFields) {
        if (xmlChildText(reply, text, f.element))
            record.*f.field = text;
    }
    for (const NumberField& f : kNumberFields) {
        if (xmlChildText(reply, text, f.element))
            record.*f.field = f.dropDashes ? probeDecimalWithoutDashes(text) : searchResultInt(text);
    }
    reply.ResetMainPos();
    // Only the presence of UIStyle matters, not its content. The reset before it makes the search
    // start from the first child again after the lookups above.
    record.versionFlag = reply.FindElem("UIStyle") ? 1 : 0;
    return readModel(reply, record, function);
}

namespace {

// "GetLoadInfo" without credentials: the checks' code.
int askLoadInfo(const ProbeTarget& target, const char* function, LoadInfoReading& reading)
{
    // Needs no registry entry: the API object is built straight from address and port, with empty
    // credentials.
    const DeviceApiPtr api =
        DeviceManager::getDeviceApi("", "", target.address, target.port, target.https, kProbeTimeoutMs);
    if (!api) {
        PROBE_LOG(function, "invalid deviceApi, ip: %s", target.address.c_str());
        return kProbeNoApi;
    }
    CMarkupSTL reply;
    const int status = api->GetLoadInfo(reply);
    return readLoadInfo(status, reply, reading, function, target.address);
}

// "GetDeviceInfo" with the credentials: its status checked, the reply in `reply`.
int askDeviceInfo(const ProbeTarget& target, const char* function, CMarkupSTL& reply)
{
    const DeviceApiPtr api = DeviceManager::getDeviceApi(target.user, target.password, target.address,
                                                         target.port, target.https, kProbeTimeoutMs);
    if (!api) {
        PROBE_LOG(function, "invalid deviceApi, ip: %s", target.address.c_str());
        return kProbeNoApi;
    }
    const int status = api->GetDeviceInfo(reply);
    // Wrong credentials get a code of their own, so a caller can tell them from a device that
    // fails for another reason.
    if (status == 401) {
        PROBE_LOG(function, "getDeviceInfo error: user or pwd error, ip: %s, httpStatus: %d",
                  target.address.c_str(), status);
        return kProbeUnauthorized;
    }
    if (status != 200) {
        PROBE_LOG(function, "getDeviceInfo error, ip: %s, httpStatus: %d", target.address.c_str(), status);
        return kProbeDeviceInfoFailed;
    }
    return kProbeAdded;
}

// Turns a failed allocation into a null pointer, which probeDevice reports as kProbeNoApi instead
// of letting the exception through.
std::shared_ptr<DeviceInfo> newRecord(const char* function)
{
    try {
        return std::make_shared<DeviceInfo>();
    } catch (const std::bad_alloc&) {
        PROBE_LOG(function, "deviceInfo ptr error");
        return nullptr;
    }
}

} // namespace

int probeDevice(const ProbeTarget& target, const char* function, std::shared_ptr<DeviceInfo>& record)
{
    // Cleared first, so a failed probe cannot leave the record of an earlier one in the caller's
    // hands.
    record.reset();
    PROBE_LOG(function, "deviceApi, ip: %s", target.address.c_str());
    LoadInfoReading reading;
    // Asked first so that an address with some other kind of device behind it is turned away
    // before the user name and password are used.
    int code = askLoadInfo(target, function, reading);
    if (code != kProbeAdded)
        return code;
    CMarkupSTL reply;
    code = askDeviceInfo(target, function, reply);
    if (code != kProbeAdded)
        return code;
    std::shared_ptr<DeviceInfo> fresh = newRecord(function);
    if (!fresh)
        return kProbeNoApi;
    fresh->httpPort = static_cast<uint16_t>(target.port);
    fresh->ip1 = target.address;
    fresh->https = target.https;
    fresh->activated = reading.activated;
    // Without a netPort in the load info the record keeps its default data port.
    if (reading.hasNetPort)
        fresh->dataPort = reading.netPort;
    // A recorder model ends the probe here, and the half-filled `fresh` is discarded on return.
    code = readDeviceInfo(reply, *fresh, function);
    if (code != kProbeAdded)
        return code;
    record = std::move(fresh);
    return kProbeAdded;
}

} // namespace zyn
