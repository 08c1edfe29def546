// The codec each decode type picks, reopening on a change of type, the wait for the first key
// frame and H.265 access units that complete no picture.

#include "TestStreams.h"
#include "liveview/CDvrTh246Dec.h"
#include "liveview/CHisi_MJPEGCodec.h"
#include "liveview/CHisi_VideoCodecH265.h"
#include "liveview/VideoDecoder.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zyn;
using namespace zyn::test;

namespace {

// The compression stays unset here, so the value checked after open() can only have come from the
// decode type.
PictureFormat streamFormat()
{
    PictureFormat f;
    f.width = kStreamWidth;
    f.height = kStreamHeight;
    f.planes = 1;
    f.bitCount = 16;
    return f;
}

// isCodec is a plain function pointer, which lets one table hold checks for unrelated codec
// classes: each row stores its own instantiation of isA.
struct TypeCase
{
    const char* name;
    int decodeType;
    uint32_t compression;
    bool (*isCodec)(const CDecodeBase*);
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c)
{
    return os << c.name;
}

// A dynamic_cast of a null pointer gives null, so a decoder without a codec fails the expectation
// and does not crash the test.
template <class T>
bool isA(const CDecodeBase* codec)
{
    return dynamic_cast<const T*>(codec) != nullptr;
}

class DecodeTypes : public testing::TestWithParam<TypeCase>
{};

TEST_P(DecodeTypes, PicksItsCodecAndCompression)
{
    VideoDecoder decoder;
    decoder.setAcceptsYuy2(true);
    decoder.setInputFormat(streamFormat());
    ASSERT_TRUE(decoder.open(GetParam().decodeType));
    EXPECT_TRUE(GetParam().isCodec(decoder.codec().get()));
    EXPECT_EQ(decoder.inputFormat().compression, GetParam().compression);
    EXPECT_EQ(decoder.decodeType(), GetParam().decodeType);
    const auto first = decoder.codec();
    ASSERT_TRUE(decoder.open(GetParam().decodeType));
    EXPECT_EQ(decoder.codec(), first); // the same type keeps the open codec
}

// The types are written as numbers to pin the values themselves. 7 and -1 stand for values without
// a codec of their own, which fall back to H.264. The name spells out the minus because GoogleTest
// allows no sign in it.
const TypeCase kTypes[] = {
    {"Type0H264", 0, kFourCcH264, isA<CDvrTh246Dec>},
    {"Type1H264", 1, kFourCcH264, isA<CDvrTh246Dec>},
    {"Type2Mjpeg", 2, kFourCcMjpeg, isA<CHisi_MJPEGCodec>},
    {"Type3H265", 3, kFourCcH265, isA<CHisi_VideoCodecH265>},
    {"Type7H264", 7, kFourCcH264, isA<CDvrTh246Dec>},
    {"TypeMinus1H264", -1, kFourCcH264, isA<CDvrTh246Dec>},
};

INSTANTIATE_TEST_SUITE_P(Types, DecodeTypes, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             return std::string(info.param.name);
                         });

class DecoderFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        m_decoder.setAcceptsYuy2(true);
        m_decoder.setInputFormat(streamFormat());
    }

    // Drops the picture and the result of push; the callers need to know only whether a picture
    // came out.
    bool decode(const InputFrame& record)
    {
        m_decoder.push(record);
        _decode_frameInfo out;
        return m_decoder.decodeNext(out);
    }

    VideoDecoder m_decoder;
};

TEST_F(DecoderFlow, AlternatingTypesReopenAndKeepTheKeyFrameMark)
{
    const auto h264 = encodeQuadrants("libx264", 2);
    const auto mjpeg = encodeQuadrants("mjpeg", 1);
    ASSERT_EQ(h264.size(), 2u);
    ASSERT_EQ(mjpeg.size(), 1u);

    ASSERT_TRUE(decode(pictureRecord(h264[0], 0)));
    // Holding this copy keeps the first codec alive, so a later codec cannot be given the same
    // address and the EXPECT_NE below compares two distinct objects.
    const auto firstH264 = m_decoder.codec();
    EXPECT_TRUE(m_decoder.keyFrameSeen());

    // Not flagged as a key frame: decoded all the same, the mark survived the reopen.
    InputFrame jpeg = pictureRecord(mjpeg[0], kDecodeTypeMjpeg);
    jpeg.keyFrame = 0;
    EXPECT_TRUE(decode(jpeg));
    EXPECT_TRUE(isA<CHisi_MJPEGCodec>(m_decoder.codec().get()));

    // Type 1 is H.264 like type 0, yet it needs a new codec, because the MJPEG one took the place
    // of the first. The new codec knows no parameter sets or reference pictures, so the key frame
    // is sent again before frame 1, which is predicted from it.
    EXPECT_TRUE(decode(pictureRecord(h264[0], 1)));
    EXPECT_TRUE(isA<CDvrTh246Dec>(m_decoder.codec().get()));
    EXPECT_NE(m_decoder.codec(), firstH264);
    EXPECT_EQ(m_decoder.decodeType(), 1);
    EXPECT_TRUE(decode(pictureRecord(h264[1], 1)));
}

TEST_F(DecoderFlow, StartingAtAPFrameGivesNothingUntilTheNextKeyFrame)
{
    const auto frames = encodeQuadrants("libx264", 20);
    ASSERT_EQ(frames.size(), 20u);
    ASSERT_TRUE(frames[10].key);
    // Starts at 1 to leave out the key frame at 0. Frames 1 to 9 refer to a picture this decoder
    // has not been given.
    for (size_t i = 1; i < 10; ++i) {
        ASSERT_FALSE(frames[i].key);
        EXPECT_FALSE(decode(pictureRecord(frames[i], 0))) << "frame " << i;
        EXPECT_FALSE(m_decoder.keyFrameSeen());
    }
    EXPECT_TRUE(decode(pictureRecord(frames[10], 0)));
    EXPECT_TRUE(m_decoder.keyFrameSeen());
    // Frame 11 is not needed to end the wait; it shows that decoding carries on from the key frame
    // at 10.
    EXPECT_TRUE(decode(pictureRecord(frames[11], 0)));
}

TEST_F(DecoderFlow, AnH265AccessUnitWithoutAPictureGivesFalse)
{
    const auto frames = encodeQuadrants("libx265", 1);
    ASSERT_EQ(frames.size(), 1u);
    // Split the first access unit into its parameter sets (VPS, SPS, PPS) and the rest.
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> slices;
    for (const auto& unit : splitNalUnits(frames[0].data)) {
        // The units keep their start codes. With 00 00 01 the third byte is 1 and the header
        // follows at index 3; with 00 00 00 01 the third byte is 0 and the header is at index 4.
        const size_t header = unit[2] == 1 ? 3 : 4;
        // The type is the six bits below the top bit of the first header byte: 0x42 shifted right
        // by one is 0x21, so type 33, an SPS.
        const int type = (unit[header] >> 1) & 0x3F;
        auto& into = type >= 32 && type <= 34 ? parameters : slices;
        into.insert(into.end(), unit.begin(), unit.end());
    }
    // Were either part empty, the split would have gone wrong and the two decodes below would
    // prove nothing.
    ASSERT_FALSE(parameters.empty());
    ASSERT_FALSE(slices.empty());

    // The order matters: this unit shows nothing, but the codec keeps its parameter sets, and
    // without them the slices in the next record could not be decoded.
    EXPECT_FALSE(decode(pictureRecord({parameters, true}, kDecodeTypeH265)));
    EXPECT_TRUE(decode(pictureRecord({slices, true}, kDecodeTypeH265)));
}

} // namespace
