// Package files the user picks, through the form tests and the per-device package check. The
// first 9 bytes choose the package kind, the device's software version word and product type and
// the super-user flag; the rest is the package, copied to a buffer of exactly its size.
#include "upgrade/UpgradePackage.h"
#include "QuietLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

uint32_t word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const int kind = static_cast<int>(data[0] & 0x7F) % 6 - 1; // -1 to 4: every kind and two unknown
    const bool superUser = (data[0] & 0x80) != 0;
    const uint32_t softwareVersion = word(data + 1);
    const uint32_t productType = word(data + 5);
    const size_t length = size - 9;
    std::unique_ptr<char[]> package(new char[length ? length : 1]);
    if (length)
        std::memcpy(package.get(), data + 9, length);

    const bool gzip = zyn::isGzipData(package.get(), length);
    const bool newFormat = zyn::isNewFormatPackage(package.get(), length);
    const bool factory = zyn::isNewPackageHeader(package.get(), length);
    const bool tail = zyn::hasPackageTail(package.get(), length);
    if ((gzip && newFormat) || (factory && !newFormat))
        std::abort();

    const auto send = zyn::checkPackage(std::string_view(package.get(), length), kind, productType,
                                        softwareVersion, superUser, "02:5A:00:00:00:01");
    if (send) {
        if (*send > length)
            std::abort();
        if (kind == zyn::PackageSoftware && *send != (tail ? length - zyn::kSoftwareTrailerSize : length))
            std::abort();
        if (kind != zyn::PackageSoftware && *send != length - zyn::kComponentTrailerSize)
            std::abort();
        if (kind < zyn::PackageSoftware || kind > zyn::PackageIntelligentLibrary)
            std::abort();
    }

    const zyn::BlockPlan plan = zyn::splitBlocks(length);
    if (plan.offset(zyn::BlockPlan::kBlockCount) + plan.length(zyn::BlockPlan::kBlockCount) != length)
        std::abort();
    return 0;
}
