/*
 * Decides whether a package suits a device and how many of its leading bytes remain once a trailer
 * is cut off, and plans how a byte count is divided into blocks. checkPackage routes the software
 * kind to checkSoftware and other kinds to checkComponent; both return the remaining length, or
 * nothing as a refusal. Tags and type fields are read through wordAt, which gives 0 outside the
 * data, so a short package fails a comparison with a nonzero tag instead of being read past its
 * end. splitBlocks sets the sizes from which BlockPlan::offset and BlockPlan::length compute each
 * block.
 */
#include "upgrade/UpgradePackage.h"

#include "common/Log.h"

namespace zyn {

namespace {

// The little-endian word at `offset`, or 0 when it does not lie wholly inside the data.
uint32_t wordAt(const void* data, std::size_t size, std::size_t offset)
{
    // The size test comes first because size - 4 would wrap around for smaller data. With 10 bytes
    // the last accepted offset is 6.
    if (!data || size < 4 || offset > size - 4)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data) + offset;
    // Each byte is widened before its shift, so a high top byte is not shifted into the sign bit
    // of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t wordAt(std::string_view bytes, std::size_t offset)
{
    return wordAt(bytes.data(), bytes.size(), offset);
}

// The word `back` bytes before the end, or 0 when the data is shorter.
uint32_t wordFromEnd(std::string_view bytes, std::size_t back)
{
    return bytes.size() < back ? 0 : wordAt(bytes, bytes.size() - back);
}

// The component kind that the trailer of each kind of component package must carry; -1 for a
// kind that has no component trailer.
int componentKindOf(int kind)
{
    switch (kind) {
    case PackageKernel: return 2;
    case PackageBootLoader: return 1;
    case PackageIntelligentLibrary: return 5;
    default: return -1;
    }
}

// Devices at major version 3, or 4 below "4.0.2" (compared as text, so 4.0.10 is below), take
// gzip packages only; 4 at or above "4.0.2" takes anything but gzip; other majors take both.
bool versionTakesForm(uint32_t softwareVersion, bool gzip)
{
    const uint32_t major = softwareVersion >> 24;
    if (major != 3 && major != 4)
        return true;
    const bool newer = major == 4 && softwareVersionText(softwareVersion).compare("4.0.2") >= 0;
    return newer ? !gzip : gzip;
}

std::optional<std::size_t> checkSoftware(std::string_view package, uint32_t productType,
                                         uint32_t softwareVersion, bool superUser, const std::string& mac)
{
    // Logged before any test, so a refused package leaves its words in the log too; those beyond a
    // short package show as 0.
    ZYN_LOGI("head info, headFlag: 0x%08X, deviceType: 0x%08X, productType: 0x%08X, mac: %s",
             wordAt(package, 0), wordAt(package, 12), wordAt(package, 16), mac.c_str());
    ZYN_LOGI("tail info, headFlag: 0x%08X, deviceType: 0x%08X, productType: 0x%08X, mac: %s",
             wordFromEnd(package, 64), wordFromEnd(package, 60), wordFromEnd(package, 56), mac.c_str());
    if (package.size() < kMinSoftwarePackageSize)
        return std::nullopt;
    if (!versionTakesForm(softwareVersion, isGzipData(package)))
        return std::nullopt;
    if (superUser)
        ZYN_LOGI("superUser:%s", "1");
    // The trailer is looked for before the head flag, so a package with both is cut at its
    // trailer. A super user skips the product type comparison, not the tests above.
    if (hasPackageTail(package)) {
        if (!superUser && wordFromEnd(package, kSoftwareTrailerSize - 8) != productType)
            return std::nullopt;
        return package.size() - kSoftwareTrailerSize;
    }
    if (!isNewFormatPackage(package))
        return std::nullopt;
    // No trailer was found, so nothing is cut and the whole package counts.
    return package.size();
}

std::optional<std::size_t> checkComponent(std::string_view package, int kind, uint32_t productType,
                                          bool superUser)
{
    const int componentKind = componentKindOf(kind);
    if (componentKind < 0 || package.size() < kComponentTrailerSize)
        return std::nullopt;
    const std::size_t trailer = package.size() - kComponentTrailerSize;
    if (wordAt(package, trailer) != kPackageTailTag)
        return std::nullopt;
    if (!superUser && wordAt(package, trailer + 12) != productType)
        return std::nullopt;
    // The component kind is compared for a super user as well; only the product type test above is
    // waived.
    if (wordAt(package, trailer + 4) != static_cast<uint32_t>(componentKind))
        return std::nullopt;
    return trailer;
}

} // namespace

bool isGzipData(const void* data, std::size_t size)
{
    if (!data || size < 10)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    // Matches one exact gzip header form: deflate, no optional fields, Unix as the system. Bytes 4
    // to 7, the time stamp, are ignored. Gzip data with a stored file name has a nonzero flag byte
    // and gives false.
    return p[0] == 0x1F && p[1] == 0x8B && p[2] == 0x08 && p[3] == 0x00 && p[8] == 0x00 && p[9] == 0x03;
}

bool hasPackageTail(const void* data, std::size_t size)
{
    // The size test must precede the subtraction, which would otherwise wrap around.
    return data && size >= kSoftwareTrailerSize
           && wordAt(data, size, size - kSoftwareTrailerSize) == kPackageTailTag;
}

bool isNewFormatPackage(const void* data, std::size_t size)
{
    return data && size >= 4 && wordAt(data, size, 0) == kPackageHeadFlag;
}

bool isNewPackageHeader(const void* head, std::size_t size)
{
    if (!isNewFormatPackage(head, size) || size < kPackageHeadSize)
        return false;
    const auto* p = static_cast<const unsigned char*>(head);
    return p[22] == 0 && p[23] == 0;
}

std::optional<std::size_t> checkPackage(std::string_view package, int kind, uint32_t productType,
                                        uint32_t softwareVersion, bool superUser, const std::string& mac)
{
    if (kind == PackageSoftware)
        return checkSoftware(package, productType, softwareVersion, superUser, mac);
    return checkComponent(package, kind, productType, superUser);
}

std::string softwareVersionText(uint32_t softwareVersion)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty())
            text += '.';
        text += std::to_string((softwareVersion >> shift) & 0xFF);
    }
    return text;
}

BlockPlan splitBlocks(std::size_t total)
{
    BlockPlan plan;
    plan.total = total;
    plan.blockSize = total / BlockPlan::kBlockCount;
    // The first block takes the remainder, so the blocks add up to the total. For 3 * kBlockCount
    // + 5 bytes, blockSize is 3 and the first block has 8. A total below kBlockCount goes wholly
    // into the first block and leaves the others empty.
    plan.firstBlockSize = total % BlockPlan::kBlockCount + plan.blockSize;
    return plan;
}

std::size_t BlockPlan::offset(int number) const
{
    if (number < 1 || number > kBlockCount)
        return 0;
    // Numbers start at 1. With a first block of 8 and others of 3, block 2 starts at 8 and block 3
    // at 11. A number out of range gives 0, the same as block 1, so the offset alone does not
    // reveal it.
    return number == 1 ? 0 : firstBlockSize + static_cast<std::size_t>(number - 2) * blockSize;
}

std::size_t BlockPlan::length(int number) const
{
    if (number < 1 || number > kBlockCount)
        return 0;
    return number == 1 ? firstBlockSize : blockSize;
}

} // namespace zyn
