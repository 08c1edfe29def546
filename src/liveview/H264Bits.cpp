/*
 * Reads the picture size out of an H.264 sequence parameter set. parseSpsSize strips the
 * emulation-prevention bytes, then walks the fields in stream order, because many have variable
 * length and the width is found only by reading everything before it. The fields go through a
 * Reader over readBits, readUe and readSe, whose failure sticks, so the walk can leave most error
 * checking to its end. The three read functions move the caller's bit position only on success.
 */
#include "liveview/H264Bits.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zyn {

namespace {

constexpr uint32_t kSpsType = 7;
constexpr int kMaxLeadingZeros = 31;
constexpr std::array<uint32_t, 4> kHighProfiles = {100, 110, 122, 144};

// A cursor over one RBSP; the first failed read makes every later one fail too.
struct Reader
{
    const uint8_t* bytes;
    size_t length;
    size_t bit = 0;
    bool ok = true;

    uint32_t u(int count)
    {
        uint32_t v = 0;
        ok = ok && readBits(count, bytes, length, bit, v);
        return v;
    }
    uint32_t ue()
    {
        uint32_t v = 0;
        ok = ok && readUe(bytes, length, bit, v);
        return v;
    }
    int32_t se()
    {
        int32_t v = 0;
        ok = ok && readSe(bytes, length, bit, v);
        return v;
    }
};

// The NAL unit without its emulation-prevention bytes.
std::vector<uint8_t> rbspOf(const uint8_t* nal, size_t length)
{
    std::vector<uint8_t> out;
    out.reserve(length);
    int zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        // A 3 after two zeros was inserted by the encoder and would shift the later fields: 00 00
        // 03 01 becomes 00 00 01.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

void skipScalingList(Reader& r, int size)
{
    int32_t last = 8;
    int32_t next = 8;
    // The entries are read only to get past them. A next of 0 ends the list early: a first delta
    // of -8 gives (8 - 8 + 256) % 256 = 0, so nothing more is read.
    for (int j = 0; j < size && next != 0 && r.ok; ++j) {
        next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void skipChromaFormat(Reader& r, uint32_t profile)
{
    if (std::find(kHighProfiles.begin(), kHighProfiles.end(), profile) == kHighProfiles.end())
        return;
    const uint32_t chroma = r.ue();
    if (chroma == 3)
        r.u(1); // separate_colour_plane_flag
    r.ue(); // bit_depth_luma_minus8
    r.ue(); // bit_depth_chroma_minus8
    r.u(1); // qpprime_y_zero_transform_bypass_flag
    if (r.u(1) == 0) // seq_scaling_matrix_present_flag
        return;
    // The first six lists have 16 entries and the rest 64; chroma format 3 has four more of the
    // large ones.
    const int lists = chroma == 3 ? 12 : 8;
    for (int i = 0; i < lists && r.ok; ++i)
        if (r.u(1))
            skipScalingList(r, i < 6 ? 16 : 64);
}

void skipPicOrderCount(Reader& r)
{
    const uint32_t type = r.ue();
    if (type == 0) {
        r.ue(); // log2_max_pic_order_cnt_lsb_minus4
        return;
    }
    if (type != 1)
        return;
    r.u(1); // delta_pic_order_always_zero_flag
    r.se(); // offset_for_non_ref_pic
    r.se(); // offset_for_top_to_bottom_field
    const uint32_t cycle = r.ue();
    // The count comes from the stream; stopping at the first failed read bounds the loop by the
    // data that is there.
    for (uint32_t i = 0; i < cycle && r.ok; ++i)
        r.se();
}

bool sideOf(uint32_t unitsMinus1, int& side)
{
    // Tested before the arithmetic, so a huge value cannot overflow int; 119 gives 120 x 16 =
    // 1920.
    if (unitsMinus1 >= static_cast<uint32_t>(kMaxSpsSide / 16))
        return false;
    side = static_cast<int>(unitsMinus1 + 1) * 16;
    return true;
}

} // namespace

bool readBits(int count, const uint8_t* bytes, size_t length, size_t& bit, uint32_t& value)
{
    // The position is compared with the end first, since the subtraction would otherwise wrap
    // round.
    if (count < 0 || count > 32 || !bytes || bit > length * 8
        || length * 8 - bit < static_cast<size_t>(count))
        return false;
    uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++bit)
        v = v << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    value = static_cast<uint32_t>(v);
    return true;
}

bool readUe(const uint8_t* bytes, size_t length, size_t& bit, uint32_t& value)
{
    size_t at = bit;
    int zeros = 0;
    uint32_t b = 0;
    // For the bits 00101 this counts 2 zeros, the rest is 01, and the value is 4 - 1 + 1 = 4.
    while (readBits(1, bytes, length, at, b) && b == 0)
        if (++zeros > kMaxLeadingZeros)
            return false;
    if (b != 1) // the NAL unit ended before the 1 bit
        return false;
    uint32_t rest = 0;
    if (!readBits(zeros, bytes, length, at, rest))
        return false;
    value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
    bit = at;
    return true;
}

bool readSe(const uint8_t* bytes, size_t length, size_t& bit, int32_t& value)
{
    uint32_t k = 0;
    if (!readUe(bytes, length, bit, k))
        return false;
    // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 give 1, -1, 2, -2.
    value = k % 2 ? static_cast<int32_t>((uint64_t{k} + 1) / 2) : -static_cast<int32_t>(k / 2);
    return true;
}

bool parseSpsSize(const uint8_t* nal, size_t length, int& width, int& height)
{
    if (!nal)
        return false;
    const std::vector<uint8_t> rbsp = rbspOf(nal, length);
    Reader r{rbsp.data(), rbsp.size()};
    r.u(1); // forbidden_zero_bit
    r.u(2); // nal_ref_idc
    // The first byte must be the NAL header; with a start code in front this check fails.
    if (r.u(5) != kSpsType || !r.ok)
        return false;
    const uint32_t profile = r.u(8);
    r.u(4); // constraint flags
    r.u(4); // reserved
    r.u(8); // level_idc
    r.ue(); // seq_parameter_set_id
    skipChromaFormat(r, profile);
    r.ue(); // log2_max_frame_num_minus4
    skipPicOrderCount(r);
    r.ue(); // max_num_ref_frames
    r.u(1); // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthMbs = r.ue();
    const uint32_t heightUnits = r.ue();
    int w = 0;
    int h = 0;
    // width and height are written only when the reads and both bounds succeed. The size is in
    // whole macroblocks, so 68 rows give 1088.
    if (!r.ok || !sideOf(widthMbs, w) || !sideOf(heightUnits, h))
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace zyn
