// The set commands that travel through the device-search library (restore defaults, network
// settings, Telnet switch) and their asynchronous forms.
#include "registry/DeviceManager.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/MacAddress.h"
#include "common/StringUtil.h"
#include "platform/CMarkupSTL.h"
#include "platform/PindleSearch.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zyn {

namespace {

// The encryptType a set command carries for a record: "Sabrel" when the program settings say so
// ([CONFIG] EnabledSabrel), else the record's own value.
std::string encryptTypeOf(const DeviceInfo& device, const char* method)
{
    if (IniFile::programIni().getBool("EnabledSabrel", false, "CONFIG")) {
        ZYN_LOG_AS(LogInfo, method, "encryptType:Sabrel");
        return "Sabrel";
    }
    ZYN_LOG_AS(LogInfo, method, "encryptType:%s", device.encryptType.c_str());
    return device.encryptType;
}

// The six bytes of a MAC in one of MacAddress's text forms; invalid for anything else, which is
// refused rather than zero-filled so that no other device is addressed.
MacAddress commandMac(const std::string& mac, const char* method)
{
    // Lower-case input is accepted because it is upper-cased first. An invalid result is only
    // logged here; callers must test isValid() before they use the bytes.
    const MacAddress parsed = MacAddress::fromText(toUpperCopy(mac));
    if (!parsed.isValid())
        ZYN_LOG_AS(LogWarning, method, "invalid mac %.40s", mac.c_str());
    return parsed;
}

} // namespace

// Returns what the library call returned. The device's own answer comes later as a search report,
// which onSearchResult hands to notifySetReply.
bool DeviceManager::restoreFactorySettings(const std::string& mac)
{
    std::string digits = toUpperCopy(mac);
    // Colons are stripped so that both spellings parse without a separator: "aa:bb:cc:01:02:03"
    // and "aabbcc010203" both become "AABBCC010203".
    digits.erase(std::remove(digits.begin(), digits.end(), ':'), digits.end());
    const MacAddress parsed = MacAddress::fromText(digits, 0);
    if (!parsed.isValid()) {
        ZYN_LOGW("invalid mac %.40s", mac.c_str());
        return false;
    }
    const bool sent = PINDLE_SET_DevRestoreDefault(parsed.bytes().data());
    if (sent)
        ZYN_LOGI("restore factory settings succeed, mac: %s", mac.c_str());
    else
        ZYN_LOGW("restore factory settings failed, mac: %s", mac.c_str());
    return sent;
}

// Needs a registered record, because the DNS servers, encryptType, devtype and software attributes
// are copied from it; an unknown MAC is refused before a document is built. An empty address, mask
// or gateway, or a port of 0, leaves its attribute out.
bool DeviceManager::setNetworkConfig(const std::string& mac, const std::string& password,
                                     const std::string& address, const std::string& mask,
                                     const std::string& gateway, uint16_t dataPort, uint16_t httpPort,
                                     bool dhcp)
{
    const DeviceInfoPtr device = getDevice(mac);
    if (!device) {
        ZYN_LOGW("not found device, mac: %.40s", mac.c_str());
        return false;
    }
    // Attributes in this order, the optional ones only when given.
    CMarkupSTL doc;
    doc.AddElem("searchSetIP");
    doc.SetAttrib("password", password);
    if (!address.empty())
        doc.SetAttrib("ipAddr", address);
    if (!mask.empty())
        doc.SetAttrib("maskAddr", mask);
    if (!gateway.empty())
        doc.SetAttrib("route", gateway);
    if (dataPort != 0)
        doc.SetAttrib("dataPort", dataPort);
    if (httpPort != 0)
        doc.SetAttrib("httpPort", httpPort);
    // Written in both cases. Turning DHCP on does not suppress the address attributes above if the
    // caller supplied them.
    doc.SetAttrib("dhcpSwitch", dhcp ? "true" : "false");
    // There is no DNS parameter, so the command carries the values the record already holds.
    doc.SetAttrib("dns1", device->dns1);
    doc.SetAttrib("dns2", device->dns2);
    doc.SetAttrib("encryptType", encryptTypeOf(*device, __func__));
    doc.SetAttrib("devtype", device->productSeries);
    doc.SetAttrib("software", device->softwareVer);

    const MacAddress target = commandMac(mac, __func__);
    // The validity test comes first, so the library is not called with the bytes of a MAC that
    // failed to parse.
    return target.isValid() && PINDLE_SET_CONFIG(target.bytes().data(), doc.GetDoc().c_str());
}

// Unlike setNetworkConfig, this works without a registered record: the command is then sent
// without the encryptType attribute.
bool DeviceManager::switchTelnet(const std::string& mac, const std::string& password, bool on)
{
    CMarkupSTL doc;
    doc.AddElem("searchSetTelnet");
    doc.SetAttrib("telnet", on ? "on" : "off");
    doc.SetAttrib("password", password);
    if (const DeviceInfoPtr device = getDevice(mac))
        doc.SetAttrib("encryptType", encryptTypeOf(*device, __func__));

    const MacAddress target = commandMac(mac, __func__);
    return target.isValid() && PINDLE_SET_Telnet(target.bytes().data(), doc.GetDoc().c_str());
}

// ---- asynchronous forms ----------------------------------------------------------------------

void DeviceManager::setNetworkConfig(const std::string& mac, const std::string& password,
                                     const std::string& address, const std::string& mask,
                                     const std::string& gateway, uint16_t dataPort, uint16_t httpPort,
                                     bool dhcp, ResultCallback done)
{
    // All arguments are captured by value, since the references may be gone when the job runs. The
    // inner call has no callback argument, so it picks the synchronous overload and does not queue
    // again.
    postWork([this, mac, password, address, mask, gateway, dataPort, httpPort, dhcp, done = std::move(done)] {
        const bool sent = setNetworkConfig(mac, password, address, mask, gateway, dataPort, httpPort, dhcp);
        if (done)
            done(sent);
    });
}

void DeviceManager::restoreFactorySettings(const std::string& mac, SentCallback done)
{
    // Spelling out the vector type selects the overload that takes a list of MACs.
    restoreFactorySettings(std::vector<std::string>{mac}, std::move(done));
}

// The whole list is one job, handled in order. `done` is called once for each entry, and a failed
// entry does not stop the ones after it. An empty list queues nothing and makes no callback.
void DeviceManager::restoreFactorySettings(const std::vector<std::string>& macs, SentCallback done)
{
    if (macs.empty())
        return;
    postWork([this, macs, done = std::move(done)] {
        for (const std::string& mac : macs) {
            const bool sent = restoreFactorySettings(mac);
            if (done)
                done(mac, sent);
        }
    });
}

void DeviceManager::restoreFactorySettings(const std::vector<DeviceInfoPtr>& devices, SentCallback done)
{
    std::vector<std::string> macs;
    macs.reserve(devices.size());
    // A null record becomes an empty MAC instead of being skipped, so the callbacks match the
    // input list in number and order.
    for (const DeviceInfoPtr& device : devices)
        macs.push_back(device ? device->mac : std::string());
    restoreFactorySettings(macs, std::move(done));
}

} // namespace zyn
