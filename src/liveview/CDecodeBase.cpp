/*
 * Gives the codecs their shared YUY2 output format and turns a finished YUY2 picture into
 * bottom-up BGR. Neither method reads the stored formats, so both work before decBegin has run.
 */
#include "liveview/CDecodeBase.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint8_t clampToByte(double value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Writes one pixel's B, G, R from its luma and the pair's chroma differences.
void storeBgr(uint8_t* out, int y, int d, int e)
{
    out[0] = clampToByte(y + 1.779 * e);
    out[1] = clampToByte(y - 0.3455 * e - 0.7169 * d);
    out[2] = clampToByte(y + 1.4075 * d);
}

} // namespace

int CDecodeBase::outputFormatFor(const zyn::PictureFormat& input, zyn::PictureFormat& output)
{
    output = input;
    output.planes = 1;
    output.bitCount = 16;
    output.compression = zyn::kFourCcYuy2;
    // The 64-bit product keeps a large picture from overflowing int before the division; 1920 x
    // 1080 gives 4147200 bytes.
    output.sizeImage = static_cast<uint32_t>(static_cast<int64_t>(input.width) * input.height * 16 / 8);
    return 0;
}

int CDecodeBase::toBgr24(std::span<const uint8_t> picture, int width, int height, std::span<uint8_t> output)
{
    if (width <= 0 || height <= 0)
        return -1;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Dividing the buffer sizes, rather than multiplying width by height, keeps the check right
    // for sizes whose product would overflow.
    if (picture.size() / 2 / w < h || output.size() / 3 / w < h)
        return -1;
    // Work on a copy, so the output may overlay the picture.
    std::vector<uint8_t> source(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(w * h * 2));
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* in = source.data() + (h - 1 - row) * w * 2;
        uint8_t* out = output.data() + row * w * 3;
        for (size_t pair = 0; pair < w / 2; ++pair, in += 4, out += 6) {
            // Two pixels share one chroma pair centred on 128: with both bytes at 128 the
            // differences are 0, and B, G and R all equal the luma.
            const int e = in[1] - 128;
            const int d = in[3] - 128;
            storeBgr(out, in[0], d, e);
            storeBgr(out + 3, in[2], d, e);
        }
    }
    return 0;
}
