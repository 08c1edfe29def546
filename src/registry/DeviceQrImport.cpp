// Importing QR-code texts into devices over the private protocol, one device at a time on the
// registry's worker.
#include "registry/DeviceManager.h"

#include "common/Log.h"
#include "protocol/NetDVSDevice.h"
#include "registry/QrCode.h"

#include <algorithm>
#include <cstring>

namespace zyn {

namespace {

// Applies to each of the two address attempts separately, so it bounds one attempt and not the
// pair.
constexpr uint32_t kQrConnectMs = 5000;
constexpr int kQrDataBytes = 64;
// Stays as the logged value when ImportQrCode succeeds without writing a reply value.
constexpr int kQrNoReplyValue = 15;
constexpr const char* kModelNotSupported = "Device model not supported!";

// Connects to the record's ip2, then its ip1.
NetDevicePtr connectForQrCode(const DeviceInfo& device, void* userData)
{
    // The call wants somewhere to put an error, but a null connection is the only failure sign
    // used here.
    int error = -1;
    NetDevicePtr connection =
        createNetDeviceByIp(device.mac, device.ip2, device.dataPort, nullptr, userData, &error, kQrConnectMs);
    if (!connection)
        connection = createNetDeviceByIp(device.mac, device.ip1, device.dataPort, nullptr, userData, &error,
                                         kQrConnectMs);
    return connection;
}

// Sends the text (cut to 64 bytes, zero-filled) and logs the device's reply value.
int sendQrCode(CNetDVSDevice& connection, const std::string& text, const std::string& mac)
{
    // A 20-byte text leaves 44 zero bytes behind it. A text of 64 bytes or more fills the buffer
    // without a terminator, which is why the length is passed along.
    uint8_t data[kQrDataBytes] = {};
    std::memcpy(data, text.data(), std::min(text.size(), sizeof data));
    int value = kQrNoReplyValue;
    const int code = connection.ImportQrCode(data, kQrDataBytes, &value);
    if (code != kNetOk)
        ZYN_LOG_AS(LogWarning, "_importQrCode", "set qrcode failed %d, mac: %s", code, mac.c_str());
    else
        ZYN_LOG_AS(LogInfo, "_importQrCode", "set qrcode succeed %d, qrcode: %s, mac: %s", value,
                   text.c_str(), mac.c_str());
    // The caller gets the call's result code; the device's reply value goes no further than the
    // log.
    return code;
}

} // namespace

// Returns the number of jobs queued, not of imports that succeeded; outcomes arrive through
// `done`. MACs are compared exactly, and one that matches no record yields neither a job nor a
// callback.
int DeviceManager::importQrCode(const std::vector<std::string>& macs, const std::string& user,
                                const std::string& password, QrCodeCallback done)
{
    std::vector<DeviceInfoPtr> chosen;
    forEachDevice([&](const DeviceInfoPtr& device) {
        if (device && std::find(macs.begin(), macs.end(), device->mac) != macs.end())
            chosen.push_back(device);
        return true;
    });
    int queued = 0;
    for (const DeviceInfoPtr& device : chosen) {
        // The job runs after this call may have returned, so it captures copies. The shared
        // pointer keeps the record alive even if the registry drops it meanwhile.
        if (postWork([this, device, user, password, done] { _importQrCode(device, user, password, done); }))
            ++queued;
    }
    return queued;
}

void DeviceManager::_importQrCode(const DeviceInfoPtr& device, const std::string& user,
                                  const std::string& password, const QrCodeCallback& done)
{
    const auto report = [&](int code, const char* message) {
        if (done)
            done(device, code, message);
    };
    if (!device)
        return report(-1, "");
    // Worked out before connecting, so an unsupported model costs no network traffic.
    const std::string text = qrCodeText(device->mac, device->productModel);
    if (text.empty())
        return report(-1, kModelNotSupported);
    const NetDevicePtr connection = connectForQrCode(*device, this);
    if (!connection)
        return report(-1, "");
    int code = loginNetDevice(*connection, user, password);
    if (code != kNetOk)
        ZYN_LOG_AS(LogWarning, "_importQrCode", "login failed %d, mac: %s", code, device->mac.c_str());
    else
        code = sendQrCode(*connection, text, device->mac);
    report(code, "");
}

} // namespace zyn
