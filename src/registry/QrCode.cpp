/*
 * Builds a device's QR-code text from the position of its model in a fixed list and a digest of
 * its MAC.
 */
#include "registry/QrCode.h"

#include "common/Digest.h"
#include "common/StringUtil.h"

#include <cstdio>

namespace zyn {

// The position is part of the code, so inserting or reordering entries changes the text of the
// models behind them.
const std::array<const char*, 21> kQrCodeModels = {
    "ZC-2200", "ZC-2201", "ZC-2202", "ZC-2203", "ZC-2204", "ZC-2205", "ZC-2206",
    "ZC-2207", "ZC-2208", "ZC-2209", "ZC-2210", "ZC-2211", "ZC-2212", "ZC-2213",
    "ZC-2214", "ZC-2215", "ZC-2216", "ZC-2217", "ZC-2218", "ZC-2219", "ZC-2220",
};

namespace {

constexpr size_t kDigestChars = 12;

} // namespace

std::string qrCodeText(const std::string& mac, const std::string& model)
{
    const std::string wanted = toUpperCopy(model);
    for (size_t i = 0; i < kQrCodeModels.size(); ++i) {
        if (wanted != toUpperCopy(kQrCodeModels[i]))
            continue;
        char number[8];
        // "zc-2203" is at index 3, so 12 + 3 gives "015".
        std::snprintf(number, sizeof number, "%03d", kQrCodeFirstNumber + static_cast<int>(i));
        return "SPT" + std::string(number) + md5HexOfString(mac, false).substr(0, kDigestChars);
    }
    return std::string();
}

} // namespace zyn
