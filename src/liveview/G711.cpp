/*
 * Converts sound samples by formula, without code tables: each byte holds a sign, a three-bit
 * segment and a four-bit step within it. The buffer calls pick the law once and run the matching
 * single-sample function over the buffer.
 */
#include "liveview/G711.h"

#include <algorithm>
#include <iterator>

namespace zyn {

namespace {

// The top of each segment's range of magnitudes (13-bit A-law, 14-bit mu-law with its bias).
constexpr int kAlawSegmentEnds[] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kMulawSegmentEnds[] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kMulawBias = 0x84;
constexpr int kMulawClip = 8159;

int segmentOf(int magnitude, const int (&ends)[8])
{
    // Gives the first segment whose end is not below the magnitude, or 8 past the last; in the
    // A-law table 0x20 is segment 1.
    return static_cast<int>(std::lower_bound(std::begin(ends), std::end(ends), magnitude) - std::begin(ends));
}

} // namespace

int16_t alawToLinear(uint8_t alaw)
{
    const int value = alaw ^ 0x55;
    int magnitude = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

uint8_t linearToAlaw(int16_t pcm)
{
    // For 1000 the magnitude is 125, segment 2 and step 15, so 0x2F ^ 0xD5 gives 0xFA, which
    // decodes to 1008.
    int magnitude = pcm >> 3;
    int mask = 0xD5;
    if (magnitude < 0) {
        mask = 0x55;
        // The minus 1 mirrors the positive range: -1 to -8 give magnitude 0, as 0 to 7 do.
        magnitude = -magnitude - 1;
    }
    const int segment = segmentOf(magnitude, kAlawSegmentEnds);
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    const int step = (magnitude >> (segment < 2 ? 1 : segment)) & 0x0F;
    return static_cast<uint8_t>(((segment << 4) | step) ^ mask);
}

int16_t mulawToLinear(uint8_t mulaw)
{
    const int value = ~mulaw & 0xFF;
    const int magnitude = (((value & 0x0F) << 3) + kMulawBias) << ((value & 0x70) >> 4);
    return static_cast<int16_t>((value & 0x80) ? kMulawBias - magnitude : magnitude - kMulawBias);
}

uint8_t linearToMulaw(int16_t pcm)
{
    int magnitude = pcm >> 2;
    int mask = 0xFF;
    if (magnitude < 0) {
        magnitude = -magnitude;
        mask = 0x7F;
    }
    // The bias is 33 on this 14-bit scale: 1000 becomes 250 + 33 = 283, segment 3, step 1, byte
    // 0xCE, which decodes to 988.
    magnitude = std::min(magnitude, kMulawClip) + (kMulawBias >> 2);
    const int segment = segmentOf(magnitude, kMulawSegmentEnds);
    // The clipped peak plus bias is 8192, just past the last segment end, so the loudest samples
    // land here and give 0x80 or 0x00.
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((segment << 4) | ((magnitude >> (segment + 1)) & 0x0F)) ^ mask);
}

void decodeG711(G711Law law, const uint8_t* bytes, size_t count, int16_t* samples)
{
    const auto decode = law == G711Law::MuLaw ? &mulawToLinear : &alawToLinear;
    std::transform(bytes, bytes + count, samples, decode);
}

void encodeG711(G711Law law, const int16_t* samples, size_t count, uint8_t* bytes)
{
    const auto encode = law == G711Law::MuLaw ? &linearToMulaw : &linearToAlaw;
    std::transform(samples, samples + count, bytes, encode);
}

} // namespace zyn
