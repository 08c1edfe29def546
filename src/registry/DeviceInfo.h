#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn {

// Device type texts (DeviceInfo::productSeries).
inline constexpr const char* kDeviceTypeIpc = "Zyn_IPC";
inline constexpr const char* kDeviceTypeDvr = "Zyn_DVR";
inline constexpr const char* kDeviceTypeNvr = "Zyn_NVR";
inline constexpr const char* kDeviceTypeMdvr = "Zyn_MDVR";
inline constexpr const char* kDeviceTypeStorage = "Zyn_STORAGE";
inline constexpr const char* kDeviceTypeDecoder = "Zyn_DECODER";
inline constexpr const char* kDeviceTypeNetKeyboard = "Zyn_NETKEYBOARD";
inline constexpr const char* kDeviceTypeOnvif = "ONVIF";
inline constexpr const char* kDeviceTypeEdgeBox = "Zyn_EDGEBOX";

// The translation key under which a device type text is shown; empty for an unknown type.
const char* deviceTypeTranslationKey(const std::string& productSeries);

// What the system knows about one network device, from a multicast search result or an HTTP
// probe. Records live on the heap behind shared pointers; a record that sits in a registry
// table is never written again (a newer result replaces the table's pointer).
//
// Activation flag: 0 means not activated, every other value (the default -1 included) means
// activated.
struct DeviceInfo
{
    DeviceInfo();
    // As the default constructor, then mac = the text (null counts as empty).
    explicit DeviceInfo(const char* macText);

    // Every field back to its default, mac included; encryptType keeps its value.
    void reset();

    // The change test: true as soon as one of the compared fields differs (every field except
    // encryptType, updateType and https; texts byte for byte). False for null or the same record.
    bool isDifferent(const std::shared_ptr<const DeviceInfo>& other) const;
    bool isDifferent(const DeviceInfo* other) const;

    std::string devName;
    std::string mac;
    std::string ip1;
    std::string ip2;
    std::string mask1;
    std::string mask2;
    std::string gateway;
    bool dhcpSwitch = false;
    std::string dns1;
    std::string dns2;
    uint16_t dataPort = 9008;
    uint16_t httpPort = 80;
    std::string productSeries;
    std::string productModel;
    std::string softwareVer;
    int32_t softBuildDate = 0;
    std::string kernelVer;
    std::string hardwareVer;
    std::string Manufacturery;
    int32_t build = -1;
    int32_t activated = -1;
    int32_t passwordLevel = 1;
    std::string encryptType;
    int32_t versionFlag = 0;
    int32_t bootTime = -1;
    int32_t runningTime = -1;
    int32_t updateType = 0;
    bool https = false;
};

// Records as the registry hands them out: shared and read-only.
using DeviceInfoPtr = std::shared_ptr<const DeviceInfo>;

// The new-protocol test: a version flag of 1 to 254, or a version text (may be null) that
// compares, byte by byte as unsigned characters, at or above "5.2".
bool isNewVersion(int32_t versionFlag, const char* versionText);
// The same on a record's versionFlag and softwareVer; false for null.
bool isNewVersionDevice(const DeviceInfoPtr& device);

// Whether a second address (DeviceInfo::ip2) is set: neither empty nor "0.0.0.0".
bool hasSecondAddress(const std::string& ip2);

} // namespace zyn
