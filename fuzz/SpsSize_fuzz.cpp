// Untrusted sequence parameter sets through the size parser and the Exp-Golomb readers.
#include "liveview/H264Bits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int width = 0;
    int height = 0;
    // Sizes count only on success; a height of 1088 passes the multiple-of-16 test, 1080 leaves 8
    // and aborts.
    if (zyn::parseSpsSize(data, size, width, height)
        && (width <= 0 || height <= 0 || width > zyn::kMaxSpsSide || height > zyn::kMaxSpsSide || width % 16
            || height % 16))
        std::abort();
    size_t bit = 0;
    uint32_t value = 0;
    int32_t signedValue = 0;
    // Both readers advance the same position, which may equal size * 8: for 2 bytes, 16 passes and
    // 17 aborts.
    while (zyn::readUe(data, size, bit, value) && zyn::readSe(data, size, bit, signedValue))
        if (bit > size * 8)
            std::abort();
    return 0;
}
