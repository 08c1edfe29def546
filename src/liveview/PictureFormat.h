#pragma once

// The picture format the decoders take and give: the eleven fields of a 40-byte bitmap info header
// (size 40, width, height, planes, bit count, compression, image size and four further fields).
// Compression is a four-character code ("H264", "H265", "IJPG", "YUY2") or 0 for uncompressed.

#include <cstddef>
#include <cstdint>

namespace zyn {

constexpr uint32_t makeFourCc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a))
           | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8
           | static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16
           | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kFourCcH264 = makeFourCc('H', '2', '6', '4');
inline constexpr uint32_t kFourCcH265 = makeFourCc('H', '2', '6', '5');
inline constexpr uint32_t kFourCcMjpeg = makeFourCc('I', 'J', 'P', 'G');
inline constexpr uint32_t kFourCcYuy2 = makeFourCc('Y', 'U', 'Y', '2'); // 0x32595559

// Largest width or height a picture may have: a device announcing more gets no picture rather
// than a buffer the size of its claim.
inline constexpr int32_t kMaxPictureSide = 8192;

struct PictureFormat
{
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    bool operator==(const PictureFormat&) const = default;
};

// width x height x bit count / 8 of a format, or 0 when a side is not in 1 .. kMaxPictureSide or
// the bit count is 0.
size_t pictureBytes(const PictureFormat& format);

} // namespace zyn
