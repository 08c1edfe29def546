// Whatever layout a decoder gives (4:2:2, 10-bit) comes out as 8-bit packed YUY2.

#include "TestStreams.h"
#include "liveview/VideoDecoder.h"

#include <gtest/gtest.h>

#include <ostream>

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace zyn;
using namespace zyn::test;

namespace {

// Encodes one quadrant picture in the layout of each case, passes it through a VideoDecoder and
// compares the mean colour of each quadrant with the source. The decoder is told that YUY2 is
// accepted and given the picture size before the record is pushed; decodeNext then returns the
// converted picture.
struct LayoutCase
{
    const char* name;
    const char* encoder;
    int pixelFormat;
    int decodeType;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
    return os << c.name;
}

class DecoderLayouts : public testing::TestWithParam<LayoutCase>
{};

TEST_P(DecoderLayouts, GiveTheQuadrantsAsYuy2)
{
    const LayoutCase& c = GetParam();
    const auto frames = encodeQuadrants(c.encoder, 1, 10, c.pixelFormat);
    if (frames.empty())
        GTEST_SKIP() << c.encoder << " cannot encode this layout here";
    VideoDecoder decoder;
    decoder.setAcceptsYuy2(true);
    decoder.setInputFormat(PictureFormat{40, kStreamWidth, kStreamHeight, 1, 16});
    ASSERT_TRUE(decoder.push(pictureRecord(frames[0], c.decodeType)));
    _decode_frameInfo out;
    ASSERT_TRUE(decoder.decodeNext(out));
    // Two bytes for each pixel whatever the source layout, with no padding at the ends of rows.
    ASSERT_EQ(out.data.size(), size_t{kStreamWidth} * kStreamHeight * 2);
    for (int q = 0; q < 4; ++q) {
        const Yuv mean = quadrantMean(out.data, out.width, out.height, q);
        // Means even out coding noise, so small tolerances are enough. A 10-bit sample left
        // unscaled would be about four times its 8-bit value and fail clearly.
        EXPECT_NEAR(mean.y, kQuadrantColours[q].y, 4) << "quadrant " << q;
        EXPECT_NEAR(mean.u, kQuadrantColours[q].u, 6) << "quadrant " << q;
        EXPECT_NEAR(mean.v, kQuadrantColours[q].v, 6) << "quadrant " << q;
    }
}

const LayoutCase kLayouts[] = {
    {"Mjpeg422", "mjpeg", AV_PIX_FMT_YUVJ422P, kDecodeTypeMjpeg},
    {"H264_422", "libx264", AV_PIX_FMT_YUV422P, kDecodeTypeH264},
    {"H265_10bit", "libx265", AV_PIX_FMT_YUV420P10LE, kDecodeTypeH265},
};

// GoogleTest allows only letters, digits and underscores in these names, which the names in the
// table keep to.
INSTANTIATE_TEST_SUITE_P(Layouts, DecoderLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
