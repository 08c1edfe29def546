// Real streams through VideoDecoder: each codec gives the quadrant picture back as YUY2, at the
// announced size whatever the stream's own size, and damaged payloads give no picture.

#include "TestStreams.h"
#include "liveview/VideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>

using namespace zyn;
using namespace zyn::test;

namespace {

// One row of the codec table. The encoder makes the stream and decodeType is stamped on its
// records, so the two have to name the same codec, or the decoder would be handed a stream of
// another kind.
struct CodecCase
{
    const char* name;
    const char* encoder;
    int decodeType;
};

// GoogleTest prints a failing parameter through this; without it the report would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const CodecCase& c)
{
    return os << c.name;
}

// GoogleTest accepts letters, digits and underscores in a parameter name and wants no duplicates,
// so the names in the table have to keep to that.
std::string caseName(const testing::TestParamInfo<CodecCase>& info)
{
    return info.param.name;
}

const CodecCase kCodecs[] = {
    {"H264", "libx264", kDecodeTypeH264},
    {"H265", "libx265", kDecodeTypeH265},
    {"Mjpeg", "mjpeg", kDecodeTypeMjpeg},
};

// Leaves the compression unset: opening a codec fills it in from the decode type, which the decode
// type tests check.
PictureFormat announced(int width, int height)
{
    PictureFormat f;
    f.width = width;
    f.height = height;
    f.planes = 1;
    f.bitCount = 16;
    return f;
}

// Compares the mean of each quadrant and not single pixels, so the noise of lossy coding averages
// out. What is left gets a tolerance of 4 for luma and 6 for chroma.
void expectQuadrants(const _decode_frameInfo& picture)
{
    for (int q = 0; q < 4; ++q) {
        const Yuv mean = quadrantMean(picture.data, picture.width, picture.height, q);
        const Yuv& want = kQuadrantColours[q];
        EXPECT_NEAR(mean.y, want.y, 4) << "quadrant " << q;
        EXPECT_NEAR(mean.u, want.u, 6) << "quadrant " << q;
        EXPECT_NEAR(mean.v, want.v, 6) << "quadrant " << q;
    }
}

// GoogleTest builds a new fixture for each test, so a test starts with a decoder that has seen no
// record and may still change its formats.
class DecoderStreams : public testing::TestWithParam<CodecCase>
{
protected:
    void SetUp() override
    {
        m_frames = encodeQuadrants(GetParam().encoder, 20);
        // The size is asserted before m_frames[0] is read, and a fatal failure here keeps the test
        // body from running on a short stream.
        ASSERT_EQ(m_frames.size(), 20u);
        ASSERT_TRUE(m_frames[0].key);
        m_decoder.setAcceptsYuy2(true);
        m_decoder.setInputFormat(announced(kStreamWidth, kStreamHeight));
    }

    InputFrame record(size_t index) const { return pictureRecord(m_frames.at(index), GetParam().decodeType); }

    std::vector<EncodedFrame> m_frames;
    VideoDecoder m_decoder;
};

TEST_P(DecoderStreams, EveryFrameGivesTheQuadrantPictureAsYuy2)
{
    for (size_t i = 0; i < m_frames.size(); ++i) {
        ASSERT_TRUE(m_decoder.push(record(i)));
        _decode_frameInfo out;
        // One record in, one picture out: a codec that held frames back for reordering or
        // threading would fail here at frame 0.
        ASSERT_TRUE(m_decoder.decodeNext(out)) << "frame " << i;
        ASSERT_EQ(out.width, kStreamWidth);
        ASSERT_EQ(out.height, kStreamHeight);
        // YUY2 takes two bytes a pixel and the rows are packed without padding. Widening the first
        // factor to size_t keeps the product out of int arithmetic.
        ASSERT_EQ(out.data.size(), size_t{kStreamWidth} * kStreamHeight * 2);
        EXPECT_EQ(out.keyFrame, m_frames[i].key ? 1 : 0);
        // The last frame of an inter-coded stream is predicted from earlier ones, so an error that
        // builds up along the way would show there; comparing the first and the last is enough.
        if (i == 0 || i == m_frames.size() - 1)
            expectQuadrants(out);
    }
    const PictureFormat output = m_decoder.outputFormat();
    EXPECT_EQ(output.compression, kFourCcYuy2);
    EXPECT_EQ(output.bitCount, 16);
    EXPECT_EQ(output.sizeImage, uint32_t{kStreamWidth} * kStreamHeight * 2);
}

// The device announces a size the stream does not have: the picture is scaled to the announced
// size, never copied by it.
TEST_P(DecoderStreams, AnnouncedSizeSizesThePicture)
{
    // Replaces the size from SetUp before the first record is pushed, so the codec starts out with
    // the new one.
    m_decoder.setInputFormat(announced(640, 480));
    ASSERT_TRUE(m_decoder.push(record(0)));
    _decode_frameInfo out;
    ASSERT_TRUE(m_decoder.decodeNext(out));
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 480);
    ASSERT_EQ(out.data.size(), size_t{640} * 480 * 2);
    expectQuadrants(out);
}

TEST_P(DecoderStreams, ASmallerAnnouncedSizeIsScaledDown)
{
    // The size has to come down to 160 * 120 * 2 = 38400 bytes; a picture copied at the stream's
    // own size would not fit that count.
    m_decoder.setInputFormat(announced(160, 120));
    ASSERT_TRUE(m_decoder.push(record(0)));
    _decode_frameInfo out;
    ASSERT_TRUE(m_decoder.decodeNext(out));
    EXPECT_EQ(out.width, 160);
    ASSERT_EQ(out.data.size(), size_t{160} * 120 * 2);
}

// Without YUY2 at the renderer the output format is 24-bit uncompressed and the picture buffer
// has that size; the codec still fills it with YUY2 rows.
TEST_P(DecoderStreams, WithoutYuy2TheOutputFormatIs24Bit)
{
    m_decoder.setAcceptsYuy2(false);
    ASSERT_TRUE(m_decoder.push(record(0)));
    _decode_frameInfo out;
    ASSERT_TRUE(m_decoder.decodeNext(out));
    const PictureFormat output = m_decoder.outputFormat();
    EXPECT_EQ(output.compression, 0u);
    EXPECT_EQ(output.bitCount, 24);
    EXPECT_EQ(out.data.size(), size_t{kStreamWidth} * kStreamHeight * 3);
}

TEST_P(DecoderStreams, AnUnusableAnnouncedSizeGivesNoPicture)
{
    // Three ways to be unusable: nothing to show, an odd width (YUY2 shares one chroma pair
    // between two pixels), and 100000 * 100000 * 2 = 20,000,000,000 bytes, which a 32-bit size
    // cannot hold.
    for (const PictureFormat& f : {announced(0, 0), announced(321, 240), announced(100000, 100000)}) {
        // A new decoder for each size, so that one refusal cannot be the cause of the next. The
        // push still succeeds; it is decodeNext that refuses.
        VideoDecoder decoder;
        decoder.setAcceptsYuy2(true);
        decoder.setInputFormat(f);
        ASSERT_TRUE(decoder.push(record(0)));
        _decode_frameInfo out;
        EXPECT_FALSE(decoder.decodeNext(out)) << f.width << " x " << f.height;
        EXPECT_TRUE(out.data.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderStreams, testing::ValuesIn(kCodecs), caseName);

// Damaged payloads under every decode type: no picture, no crash, and the next good record is
// decoded.
struct DamageCase
{
    const char* name;
    const char* encoder;
    int decodeType;
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c)
{
    return os << c.name;
}

// Types 0 and 1 both get H.264 payloads because both values open the H.264 codec.
const DamageCase kDamage[] = {
    {"Type0", "libx264", 0},
    {"Type1", "libx264", 1},
    {"Type2", "mjpeg", kDecodeTypeMjpeg},
    {"Type3", "libx265", kDecodeTypeH265},
};

// A test sends its damaged and its good payload through the same decoder, so it checks recovery on
// a codec that has already met the damage.
class DamagedPayloads : public testing::TestWithParam<DamageCase>
{
protected:
    void SetUp() override
    {
        m_frames = encodeQuadrants(GetParam().encoder, 2);
        ASSERT_FALSE(m_frames.empty());
        m_decoder.setAcceptsYuy2(true);
        m_decoder.setInputFormat(announced(kStreamWidth, kStreamHeight));
    }

    // Marks each payload as a key frame, so a refusal cannot come from the wait for the first one.
    // The result of push is left aside: what counts is whether a picture comes out.
    bool decode(std::vector<uint8_t> payload)
    {
        EncodedFrame frame{std::move(payload), true};
        m_decoder.push(pictureRecord(frame, GetParam().decodeType));
        _decode_frameInfo out;
        const bool ok = m_decoder.decodeNext(out);
        // The result and the buffer have to agree: a failed decode leaves no stale or half-written
        // picture behind.
        EXPECT_EQ(ok, !out.data.empty());
        return ok;
    }

    std::vector<EncodedFrame> m_frames;
    VideoDecoder m_decoder;
};

TEST_P(DamagedPayloads, RandomBytesGiveNoPicture)
{
    // A fixed seed: the standard defines the output of mt19937, so a failing round can be repeated
    // with the same bytes.
    std::mt19937 random(43);
    for (int round = 0; round < 8; ++round) {
        // Lengths run from 64 to 8255 bytes (64 + 0 to 8191).
        std::vector<uint8_t> noise(64 + random() % 8192);
        for (auto& b : noise)
            b = static_cast<uint8_t>(random());
        EXPECT_FALSE(decode(noise)) << "round " << round;
    }
    EXPECT_TRUE(decode(m_frames[0].data));
}

TEST_P(DamagedPayloads, AKeyFrameCutInHalfGivesNoPicture)
{
    const std::vector<uint8_t>& whole = m_frames[0].data;
    // The braces build a new vector from the iterator pair. The half is rounded down: of 1001
    // bytes the first 500 are sent.
    EXPECT_FALSE(decode({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)}));
    EXPECT_TRUE(decode(whole));
}

TEST_P(DamagedPayloads, AnEmptyPayloadGivesNoPicture)
{
    // The empty braces make a vector without elements, not one holding a single zero byte.
    EXPECT_FALSE(decode({}));
    EXPECT_TRUE(decode(m_frames[0].data));
}

INSTANTIATE_TEST_SUITE_P(Types, DamagedPayloads, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
