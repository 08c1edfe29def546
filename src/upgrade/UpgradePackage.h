#pragma once

// Firmware package files: the forms a package can take, the checks that decide whether a package
// may be sent to a device and how many of its bytes go out, and the split of those bytes into the
// 100 blocks of a transfer.
//
// What a package is: one file the user picks, read whole into memory. Its kind is chosen by the
// caller, never read from the file (PackageKind). Software packages are either gzip streams (older
// devices) or start with the new-format head; either may end in a 64-byte trailer naming the
// product type. Kernel, boot-loader and intelligent-library packages end in a 16-byte trailer.
// All numbers in a package are little-endian 32-bit words unless noted.
//
// What is never done: reading outside (data, size) — a package too short for a test is simply
// not of that form, and a word that lies outside it reads as 0; verifying a checksum or signature
// (the device judges the contents); throwing.
//
// Threading: no state; every function is reentrant. The package bytes are only read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zyn {

// The kind of a package, as the caller chose it.
enum PackageKind : int {
    PackageSoftware = 0,
    PackageKernel = 1,
    PackageBootLoader = 2,
    PackageIntelligentLibrary = 3,
};

// The first word of a new-format software package.
inline constexpr uint32_t kPackageHeadFlag = 0x20220118;
// The first word of a package trailer: the bytes of the text "head".
inline constexpr uint32_t kPackageTailTag = 0x64616568;
// Size of the trailer of a software package and of a component package.
inline constexpr std::size_t kSoftwareTrailerSize = 64;
inline constexpr std::size_t kComponentTrailerSize = 16;
// Bytes of the new-format head that the checks read (up to the 16-bit production field at 22).
inline constexpr std::size_t kPackageHeadSize = 24;
// A software package shorter than this is refused.
inline constexpr std::size_t kMinSoftwarePackageSize = 10;

// True when data holds at least 10 bytes, starts 1F 8B 08 00 (gzip, deflate, no flags) and has
// 00 03 at bytes 8 and 9 (no extra flags, Unix).
bool isGzipData(const void* data, std::size_t size);
// True when data holds at least 64 bytes and the word at size - 64 is the trailer tag.
bool hasPackageTail(const void* data, std::size_t size);
// True when data holds at least 4 bytes and its first word is the new-format head flag.
bool isNewFormatPackage(const void* data, std::size_t size);
// True when the head holds at least 24 bytes, starts with the head flag and its 16-bit production
// field at offset 22 is 0: a factory package.
bool isNewPackageHeader(const void* head, std::size_t size);

inline bool isGzipData(std::string_view bytes)
{
    return isGzipData(bytes.data(), bytes.size());
}
inline bool hasPackageTail(std::string_view bytes)
{
    return hasPackageTail(bytes.data(), bytes.size());
}
inline bool isNewFormatPackage(std::string_view bytes)
{
    return isNewFormatPackage(bytes.data(), bytes.size());
}
inline bool isNewPackageHeader(std::string_view bytes)
{
    return isNewPackageHeader(bytes.data(), bytes.size());
}

// The check made before a package goes to one device: the package of `kind`, the product type
// from the device's hello, its software version word from the login reply (most significant
// byte: major version) and the super-user flag, which skips only the product-type comparison.
// Gives the number of leading bytes to send (the trailer is never sent), or nothing when the
// package is refused. `mac` only labels the log lines.
std::optional<std::size_t> checkPackage(std::string_view package, int kind, uint32_t productType,
                                        uint32_t softwareVersion, bool superUser,
                                        const std::string& mac = std::string());

// "%d.%d.%d.%d" of a software version word, most significant byte first.
std::string softwareVersionText(uint32_t softwareVersion);

// How `total` bytes travel in 100 blocks: block 1 carries total % 100 + total / 100 bytes, blocks
// 2 to 100 carry total / 100 bytes each (empty when total is below 100).
struct BlockPlan final
{
    static constexpr int kBlockCount = 100;

    std::size_t total = 0;
    std::size_t blockSize = 0;
    std::size_t firstBlockSize = 0;

    // Offset and length of block `number` (1 to 100) in the package; 0 for other numbers.
    std::size_t offset(int number) const;
    std::size_t length(int number) const;
};

BlockPlan splitBlocks(std::size_t total);

} // namespace zyn
