// Untrusted replies of a probed host ("GetLoadInfo", then "GetDeviceInfo") through the probe's
// checks and its mapping onto a device record. The input holds both texts, split at the first
// NUL byte (all of it is the first text when there is none, and the second is then empty).
#include "registry/DeviceInfo.h"
#include "registry/DeviceProbe.h"

#include "platform/CMarkupSTL.h"

#include "QuietLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string first = input.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);

    CMarkupSTL loadReply;
    loadReply.SetDoc(first);
    zyn::LoadInfoReading reading;
    const int loadCode = zyn::readLoadInfo(200, loadReply, reading, "fuzz", "127.0.0.2");
    if (loadCode != zyn::kProbeAdded && loadCode != zyn::kProbeNotOurs)
        std::abort();
    if (reading.activated != 0 && reading.activated != 1)
        std::abort();
    if (!reading.hasNetPort && reading.netPort != 9008)
        std::abort();

    CMarkupSTL infoReply;
    infoReply.SetDoc(second.empty() ? first : second);
    zyn::DeviceInfo record;
    const int infoCode = zyn::readDeviceInfo(infoReply, record, "fuzz");
    if (infoCode == zyn::kProbeRecorder) {
        if (!zyn::isRecorderModel(record.productModel))
            std::abort();
    } else if (infoCode != zyn::kProbeAdded) {
        std::abort();
    } else if (!record.productSeries.empty() && record.productSeries != zyn::kDeviceTypeIpc) {
        std::abort();
    }
    if (record.versionFlag != 0 && record.versionFlag != 1)
        std::abort();
    // A text that is only dashes (and blanks) holds no digits.
    if (first.find_first_not_of("- ") == std::string::npos && zyn::probeDecimalWithoutDashes(first) != 0)
        std::abort();
    return 0;
}
