/*
 * Turns the device type text of a record into a translation key, and compares and classifies
 * records. The comparison decides whether a newly received record counts as a change, so its field
 * list determines which updates become visible. The version test tries the numeric flag first and
 * falls back on the version text.
 */
#include "registry/DeviceInfo.h"

#include <cstring>

namespace zyn {

const char* deviceTypeTranslationKey(const std::string& productSeries)
{
    static const struct
    {
        const char* type;
        const char* key;
    } kTypes[] = {
        {kDeviceTypeIpc, "IDCS_DEVICE_TYPE_IPC"},
        {kDeviceTypeDvr, "IDCS_DEVICE_TYPE_DVR"},
        {kDeviceTypeNvr, "IDCS_DEVICE_TYPE_NVR"},
        {kDeviceTypeMdvr, "IDCS_DEVICE_TYPE_MDVR"},
        {kDeviceTypeStorage, "IDCS_DEVICE_TYPE_STORAGE"},
        {kDeviceTypeDecoder, "IDCS_DEVICE_TYPE_DECODER"},
        {kDeviceTypeNetKeyboard, "IDCS_DEVICE_TYPE_NETKEYBOARD"},
        {kDeviceTypeOnvif, "IDS_DEVICE_TYPE_ONVIF"},
        {kDeviceTypeEdgeBox, "IDCS_DEVICE_TYPE_EDGEBOX"},
    };
    // The match is exact, letter case included, and ends at the first hit; a text that only begins
    // like a known type falls through to the empty result.
    for (const auto& t : kTypes)
        if (productSeries == t.type)
            return t.key;
    return "";
}

DeviceInfo::DeviceInfo() = default;

// Delegating sets the defaults first, so a null text leaves mac empty; assigning a null pointer to
// a std::string would be undefined.
DeviceInfo::DeviceInfo(const char* macText) : DeviceInfo()
{
    if (macText)
        mac = macText;
}

void DeviceInfo::reset()
{
    // The member initialisers hold the defaults.
    std::string keep = std::move(encryptType);
    *this = DeviceInfo();
    // The assignment above overwrote every field, so the saved text has to go back last.
    encryptType = std::move(keep);
}

bool DeviceInfo::isDifferent(const std::shared_ptr<const DeviceInfo>& other) const
{
    return isDifferent(other.get());
}

bool DeviceInfo::isDifferent(const DeviceInfo* other) const
{
    if (!other || other == this)
        return false;
    const DeviceInfo& o = *other;
    // Evaluation stops at the first difference. The running time takes part, so two records that
    // differ in nothing else still count as different.
    return devName != o.devName || mac != o.mac || ip1 != o.ip1 || ip2 != o.ip2 || mask1 != o.mask1
           || mask2 != o.mask2 || gateway != o.gateway || dhcpSwitch != o.dhcpSwitch || dns1 != o.dns1
           || dns2 != o.dns2 || dataPort != o.dataPort || httpPort != o.httpPort
           || productSeries != o.productSeries || productModel != o.productModel
           || softwareVer != o.softwareVer || softBuildDate != o.softBuildDate || kernelVer != o.kernelVer
           || hardwareVer != o.hardwareVer || Manufacturery != o.Manufacturery || build != o.build
           || activated != o.activated || passwordLevel != o.passwordLevel || versionFlag != o.versionFlag
           || bootTime != o.bootTime || runningTime != o.runningTime;
}

bool isNewVersion(int32_t versionFlag, const char* versionText)
{
    // Flags outside the range, such as 0 or 255, decide nothing by themselves and leave the answer
    // to the text.
    if (versionFlag >= 1 && versionFlag <= 254)
        return true;
    // For example, "5.2.1" passes because it is longer than the equal prefix "5.2", while "5.1.9"
    // fails at its third character.
    if (!versionText || !*versionText)
        return false;
    // Lexical comparison as unsigned bytes, as strcmp does.
    return std::strcmp(versionText, "5.2") >= 0;
}

bool isNewVersionDevice(const DeviceInfoPtr& device)
{
    return device && isNewVersion(device->versionFlag, device->softwareVer.c_str());
}

bool hasSecondAddress(const std::string& ip2)
{
    return !ip2.empty() && ip2 != "0.0.0.0";
}

} // namespace zyn
