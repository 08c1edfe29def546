// The decoder's input queue and the kinds it copies through.

#include "liveview/VideoDecoder.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zyn;

namespace {

// Gives each pass-through field its own recognisable value, so a lost or swapped field shows up in
// DecodedKinds.
InputFrame rawRecord(uint8_t kind, std::vector<uint8_t> payload)
{
    InputFrame r;
    r.channel = 3;
    r.kind = kind;
    r.keyFrame = 1;
    r.passA = 0x11223344;
    r.passB = 0x55667788;
    r.timestamp = 0x0102030405060708ull;
    r.payload = std::move(payload);
    return r;
}

TEST(VideoDecoderQueue, FifteenPushesLeaveElevenOldestDropped)
{
    VideoDecoder decoder;
    // The payload is the push number, which tells the records apart. Every push succeeds, even
    // those that make the queue drop a record.
    for (uint8_t i = 0; i < 15; ++i)
        ASSERT_TRUE(decoder.push(rawRecord(kFrameRaw, {i})));
    EXPECT_EQ(decoder.queuedCount(), 11u);
    _decode_frameInfo out;
    ASSERT_TRUE(decoder.decodeNext(out));
    // Of records 0 to 14 the eleven newest are 4 to 14, so 4 comes out first.
    EXPECT_EQ(out.data, std::vector<uint8_t>{4});
    EXPECT_EQ(decoder.queuedCount(), 10u);
}

TEST(VideoDecoderQueue, ThePushedRecordIsAPrivateCopy)
{
    VideoDecoder decoder;
    InputFrame record = rawRecord(kFrameRaw, {1, 2, 3});
    ASSERT_TRUE(decoder.push(record));
    // Overwrites the caller's record after the push; a queue that shared its bytes would give back
    // the nines.
    record.payload.assign({9, 9, 9});
    _decode_frameInfo out;
    ASSERT_TRUE(decoder.decodeNext(out));
    EXPECT_EQ(out.data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(VideoDecoderQueue, ClearEmptiesTheQueue)
{
    VideoDecoder decoder;
    decoder.push(rawRecord(kFrameRaw, {1}));
    decoder.push(rawRecord(kFrameRaw, {2}));
    decoder.clear();
    EXPECT_EQ(decoder.queuedCount(), 0u);
}

// Counts the records handed to decodeRecord: every codec call goes through it.
class CountingDecoder final : public VideoDecoder
{
public:
    // Counts, then hands on to the base class, so decoding itself behaves as in a plain
    // VideoDecoder.
    bool decodeRecord(const InputFrame& in, _decode_frameInfo& out) override
    {
        ++m_calls;
        return VideoDecoder::decodeRecord(in, out);
    }
    int m_calls = 0;
};

TEST(VideoDecoderQueue, AnEmptyQueueGivesFalseWithoutDecoding)
{
    CountingDecoder decoder;
    // The format is set and a codec type opened first, so the empty queue is the reason left for
    // not decoding.
    decoder.setInputFormat(PictureFormat{40, 320, 240, 1, 16});
    decoder.open(kDecodeTypeH265);
    _decode_frameInfo out;
    EXPECT_FALSE(decoder.decodeNext(out));
    EXPECT_EQ(decoder.m_calls, 0);
    EXPECT_TRUE(out.data.empty());
}

// One row per record kind: what goes in, whether it is accepted and how many bytes come out.
// `outBytes` is not checked for refused kinds.
struct KindCase
{
    const char* name;
    uint8_t kind;
    size_t payloadBytes;
    bool decoded;
    size_t outBytes;
};

// Lets GoogleTest print a failing row by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const KindCase& c)
{
    return os << c.name;
}

class DecodedKinds : public testing::TestWithParam<KindCase>
{};

TEST_P(DecodedKinds, PassThroughOrRefused)
{
    const KindCase& c = GetParam();
    std::vector<uint8_t> payload(c.payloadBytes);
    // Counts up from 1, so no input byte in these rows is zero and zero filling cannot be mistaken
    // for copied data.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i + 1);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.push(rawRecord(c.kind, payload)));
    _decode_frameInfo out;
    ASSERT_EQ(decoder.decodeNext(out), c.decoded);
    if (!c.decoded) {
        EXPECT_TRUE(out.data.empty());
        return;
    }
    EXPECT_EQ(out.channel, 3);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.keyFrame, 1);
    EXPECT_EQ(out.passA, 0x11223344u);
    EXPECT_EQ(out.passB, 0x55667788u);
    EXPECT_EQ(out.timestamp, 0x0102030405060708ull);
    ASSERT_EQ(out.data.size(), c.outBytes);
    // Bytes past the end of the payload must be zero: a 10-byte block gives 10 copied bytes and
    // then 30 zeros.
    for (size_t i = 0; i < out.data.size(); ++i)
        EXPECT_EQ(out.data[i], i < payload.size() ? payload[i] : 0) << "byte " << i;
    EXPECT_EQ(decoder.codec(), nullptr); // no codec was opened for data
}

// Raw kinds keep their length, even 0, while a block always comes out as 40 bytes, cut or
// zero-filled.
const KindCase kKinds[] = {
    {"Raw1", kFrameRaw, 100, true, 100},
    {"Raw7", kFrameRaw7, 3, true, 3},
    {"Raw1Empty", kFrameRaw, 0, true, 0},
    {"Block6TakesFirst40", kFrameBlock, 64, true, 40},
    {"Block6ShortIsZeroFilled", kFrameBlock, 10, true, 40},
    {"Kind2Refused", 2, 10, false, 0},
    {"Kind5Refused", 5, 10, false, 0},
    {"Kind255Refused", 255, 10, false, 0},
};

// GoogleTest allows only letters, digits and underscores in these names, so the rows' names have
// no spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, DecodedKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
