// The picture size of H.264 sequence parameter sets: libx264's at three sizes, hand-made ones
// with scaling lists and the other picture-order syntax, cut-short and oversized ones, and the
// Exp-Golomb readers under them.

#include "../support/NamedRows.h"
#include "RtpPackets.h"
#include "liveview/H264Bits.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace zyn;
using namespace zyn::test;

namespace {

// Writes bits most significant first, and Exp-Golomb values.
class BitWriter
{
public:
    // Emits the low `count` bits of `value`, so u(4, 0xA) appends 1, 0, 1, 0. A count of 0 writes
    // nothing, which ue(0) relies on.
    void u(int count, uint32_t value)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(uint32_t value)
    {
        // Widened to 64 bits because value + 1 would wrap to 0 for 0xFFFFFFFF.
        const uint64_t v = uint64_t(value) + 1;
        // Ends as the index of v's highest set bit. For value 7, v is 8 and length is 3, so the
        // code is 000 followed by 1000.
        int length = 0;
        while ((v >> (length + 1)) != 0)
            ++length;
        u(length, 0);
        for (int i = length; i >= 0; --i)
            bit((v >> i) & 1);
    }
    // Folds signed values onto the unsigned codes: 1, -1, 2, -2 become 1, 2, 3, 4, and 0 stays 0.
    void se(int32_t value) { ue(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * int64_t(value))); }
    Bytes finish()
    {
        bit(1); // rbsp_stop_one_bit
        while (m_count % 8)
            bit(0);
        return m_bytes;
    }

private:
    void bit(uint32_t b)
    {
        // Each new byte starts as zero, so the OR below only ever has to set bits.
        if (m_count % 8 == 0)
            m_bytes.push_back(0);
        m_bytes.back() |= static_cast<uint8_t>(b << (7 - m_count % 8));
        ++m_count;
    }
    Bytes m_bytes;
    size_t m_count = 0;
};

// An SPS header up to and including seq_parameter_set_id.
void spsStart(BitWriter& w, uint32_t profile)
{
    // NAL header byte: the low five bits are 7, the type of a sequence parameter set.
    w.u(8, 0x67);
    w.u(8, profile);
    w.u(8, 0);
    w.u(8, 40);
    w.ue(0);
}

// From log2_max_frame_num_minus4 to the size; `pocType` 0 or 1.
void spsRest(BitWriter& w, uint32_t pocType, uint32_t widthMbsMinus1, uint32_t heightUnitsMinus1)
{
    w.ue(0);
    w.ue(pocType);
    if (pocType == 0) {
        w.ue(2);
    } else {
        // The picture-order type 1 fields: a flag, two signed offsets, a count of 2, then that
        // many signed offsets. The reader has to step over all of them to find the size.
        w.u(1, 0);
        w.se(-3);
        w.se(5);
        w.ue(2);
        w.se(7);
        w.se(-7);
    }
    w.ue(1);
    w.u(1, 0);
    w.ue(widthMbsMinus1);
    w.ue(heightUnitsMinus1);
    w.u(1, 1); // frame_mbs_only_flag, not read
}

Bytes highProfileWithScalingLists()
{
    BitWriter w;
    spsStart(w, 100);
    // Profile 100 carries chroma format, bit depths and scaling lists before the common fields;
    // profile 66 goes straight on to spsRest.
    w.ue(1); // 4:2:0
    w.ue(0);
    w.ue(0);
    w.u(1, 0);
    w.u(1, 1); // scaling matrix present
    for (int list = 0; list < 8; ++list) {
        const bool present = list == 0 || list == 6;
        w.u(1, present);
        if (list == 0) {
            // Scales are coded as differences from a starting value of 8: 8 + 4 = 12, then 12 - 12
            // = 0. A reader that went on to take all 16 entries would lose its place in the bits.
            w.se(4); // 12
            w.se(-12); // next scale 0: the list ends here
        } else if (list == 6) {
            // The scale alternates between 7 and 8 and never reaches 0, so all 64 differences are
            // present.
            for (int j = 0; j < 64; ++j)
                w.se(j % 2 ? 1 : -1);
        }
    }
    // (79 + 1) * 16 = 1280 wide and (44 + 1) * 16 = 720 high.
    spsRest(w, 0, 79, 44);
    return w.finish();
}

Bytes pictureOrderTypeOne()
{
    BitWriter w;
    spsStart(w, 66);
    spsRest(w, 1, 39, 29);
    return w.finish();
}

Bytes oversized()
{
    BitWriter w;
    spsStart(w, 66);
    // The height, 11 * 16 = 176, is in range, so the width alone causes the refusal.
    spsRest(w, 0, 1024, 10); // 16400 pixels wide
    return w.finish();
}

struct SpsRow
{
    const char* name;
    std::function<Bytes()> sps;
    bool parses;
    int width;
    int height;
    // The height the receiver gives, which differs from the parsed one for 1080 lines: those are
    // coded as 68 macroblock rows, 1088 lines.
    int reportedHeight;
};

void PrintTo(const SpsRow& row, std::ostream* os)
{
    *os << row.name;
}

const SpsRow kSpsRows[] = {
    {"x264 320 x 240", [] { return x264Sps(320, 240); }, true, 320, 240, 240},
    {"x264 1280 x 720", [] { return x264Sps(1280, 720); }, true, 1280, 720, 720},
    {"x264 1920 x 1080 codes 1088", [] { return x264Sps(1920, 1080); }, true, 1920, 1088, 1080},
    {"high profile with scaling lists", highProfileWithScalingLists, true, 1280, 720, 720},
    {"picture order type 1", pictureOrderTypeOne, true, 640, 480, 480},
    {"truncated x264 SPS",
     [] {
         Bytes sps = x264Sps(1280, 720);
         // Header, profile, flags and level take four bytes; the eight bits left end before the
         // size fields.
         sps.resize(5);
         return sps;
     },
     false, 0, 0, 0},
    {"side above 16384", oversized, false, 0, 0, 0},
    {"not an SPS",
     [] {
         // The low five bits of 0x68 are 8, a picture parameter set.
         return Bytes{0x68, 0xCE, 0x38, 0x80};
     },
     false, 0, 0, 0},
};

class SpsSize : public testing::TestWithParam<SpsRow>
{};

TEST_P(SpsSize, ParsesAndIsReportedByTheReceiver)
{
    const SpsRow& row = GetParam();
    const Bytes sps = row.sps();
    ASSERT_FALSE(sps.empty());
    int width = -1;
    int height = -1;
    EXPECT_EQ(parseSpsSize(sps.data(), sps.size(), width, height), row.parses);
    if (row.parses) {
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }

    // The same SPS inside an RTP packet: a refused one must leave the receiver's size at 0 x 0.
    RecordingReceiver receiver;
    const Bytes packet = rtpPacket(sps);
    receiver.onRtpPacket(packet.data(), packet.size(), 0);
    EXPECT_EQ(receiver.size(),
              row.parses ? std::make_pair(row.width, row.reportedHeight) : std::make_pair(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Rows, SpsSize, testing::ValuesIn(kSpsRows), RowName());

TEST(ExpGolomb, ReadsValuesAndStopsAtTheEnd)
{
    BitWriter w;
    // 0xFFFFFFFE is the largest value with 31 leading zeros; one more would need 32.
    for (uint32_t v : {0u, 1u, 2u, 7u, 255u, 0xFFFFFFFEu})
        w.ue(v);
    for (int32_t v : {1, -1, 2, -2, 1000, -1000})
        w.se(v);
    const Bytes b = w.finish();
    size_t bit = 0;
    for (uint32_t expected : {0u, 1u, 2u, 7u, 255u, 0xFFFFFFFEu}) {
        uint32_t v = 0;
        ASSERT_TRUE(readUe(b.data(), b.size(), bit, v));
        EXPECT_EQ(v, expected);
    }
    for (int32_t expected : {1, -1, 2, -2, 1000, -1000}) {
        int32_t v = 0;
        ASSERT_TRUE(readSe(b.data(), b.size(), bit, v));
        EXPECT_EQ(v, expected);
    }
    uint32_t v = 0;
    EXPECT_TRUE(readUe(b.data(), b.size(), bit, v)); // the stop bit reads as ue 0
    EXPECT_FALSE(readUe(b.data(), b.size(), bit, v)); // then only zero padding: no 1 bit before the end
}

TEST(ExpGolomb, ThirtyTwoLeadingZerosFail)
{
    // Thirty-two zeros, a 1 bit and 39 more bits: enough for a full suffix, so the prefix length
    // is what fails, not the end of the data.
    const Bytes b{0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    size_t bit = 0;
    uint32_t v = 7;
    EXPECT_FALSE(readUe(b.data(), b.size(), bit, v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(bit, 0u);
}

TEST(ExpGolomb, ReadBitsRefusesToReadPastTheEnd)
{
    const Bytes b{0xA5};
    size_t bit = 0;
    uint32_t v = 0;
    ASSERT_TRUE(readBits(4, b.data(), b.size(), bit, v));
    EXPECT_EQ(v, 0xAu);
    // Only four bits remain. The failed read must not move `bit`, or the next read would miss the
    // 5.
    EXPECT_FALSE(readBits(5, b.data(), b.size(), bit, v));
    EXPECT_TRUE(readBits(4, b.data(), b.size(), bit, v));
    EXPECT_EQ(v, 0x5u);
}

} // namespace
