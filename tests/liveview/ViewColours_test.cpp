// What the view shows after the renderer converted a decoded picture once, at the view's size:
// the four-colour pattern decoded from real H.264 and H.265 streams lands at the view's size with
// each quadrant's colour exactly the 8-bit BT.601 limited-range conversion of that quadrant's
// decoded YUV (and within a step of what libswscale makes of it); and a switch to the five-region
// view after the picture arrived shows the regions without a new picture.

#include "../support/NamedRows.h"
#include "PlayerSupport.h"
#include "liveview/VideoD3DRender.h"
#include "liveview/VideoDecoder.h"
#include "liveview/VideoSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace zyn;
using namespace zyn::test;

namespace {

const QRect kView(0, 0, 350, 197); // the side panel's video area: smaller than the stream

struct ColourStreamRow
{
    const char* name;
    const char* encoder;
    int decodeType;
};

void PrintTo(const ColourStreamRow& row, std::ostream* os)
{
    *os << row.name;
}

const ColourStreamRow kStreamRows[] = {
    {"H.264", "libx264", kDecodeTypeH264},
    {"H.265", "libx265", kDecodeTypeH265},
};

// The first picture the decoder gives for the pattern stream (its size the stream's).
_decode_frameInfo decodedPattern(const ColourStreamRow& row)
{
    VideoDecoder decoder;
    decoder.setAcceptsYuy2(true).setInputFormat(yuy2Format(kStreamWidth, kStreamHeight));
    _decode_frameInfo picture;
    for (const EncodedFrame& frame : encodeQuadrants(row.encoder, 3)) {
        if (decoder.decodeRecord(pictureRecord(frame, row.decodeType), picture))
            return picture;
    }
    return {};
}

// The YUY2 sample at (x, y): Y of that pixel, U and V of its pair.
Yuv sampleAt(const _decode_frameInfo& picture, int x, int y)
{
    const uint8_t* pair = &picture.data[(static_cast<size_t>(y) * picture.width + (x & ~1)) * 2];
    return {pair[x % 2 == 0 ? 0 : 2], pair[1], pair[3]};
}

// The published 8-bit form of the BT.601 limited-range matrix, worked out here on its own.
QRgb bt601(const Yuv& colour)
{
    const int c = colour.y - 16;
    const int d = colour.u - 128;
    const int e = colour.v - 128;
    auto channel = [](int sum) { return std::clamp((sum + 128) >> 8, 0, 255); };
    return qRgb(channel(298 * c + 409 * e), channel(298 * c - 100 * d - 208 * e), channel(298 * c + 516 * d));
}

// What libswscale makes of a picture of one colour scaled from `from` to `to`, at (x, y).
QRgb swscaleConverted(const Yuv& colour, QSize from, QSize to, int x, int y)
{
    const _decode_frameInfo flat = flatPicture(from.width(), from.height(), colour);
    QImage out(to, QImage::Format_RGB32);
    SwsContext* c = sws_getContext(from.width(), from.height(), AV_PIX_FMT_YUYV422, to.width(), to.height(),
                                   AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* const src[4] = {flat.data.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {from.width() * 2, 0, 0, 0};
    uint8_t* const dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(c, src, srcStride, 0, from.height(), dst, dstStride);
    sws_freeContext(c);
    return out.pixel(x, y);
}

class ViewColours : public testing::TestWithParam<ColourStreamRow>
{
protected:
    void SetUp() override { ensureGuiApp(); }
};

TEST_P(ViewColours, ThePatternShowsWithItsColoursAtTheViewsSize)
{
    const _decode_frameInfo picture = decodedPattern(GetParam());
    ASSERT_EQ(picture.data.size(), static_cast<size_t>(kStreamWidth) * kStreamHeight * 2);
    auto surface = std::make_shared<VideoSurface>();
    VideoD3DRender render;
    render.setDisplay(surface, kView);
    ASSERT_TRUE(render.setChannelFormat(0, yuy2Format(kStreamWidth, kStreamHeight)));
    render.pushFrame(0, picture);
    render.present();
    const QImage shown = surface->picture();
    ASSERT_EQ(shown.size(), kView.size());

    const QSize stream(kStreamWidth, kStreamHeight);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const int qx = quadrant % 2;
        const int qy = quadrant / 2;
        const Yuv decoded =
            sampleAt(picture, (2 * qx + 1) * kStreamWidth / 4, (2 * qy + 1) * kStreamHeight / 4);
        EXPECT_TRUE(nearColour(rgbOf(decoded), rgbOf(kQuadrantColours[quadrant]), 8))
            << "quadrant " << quadrant;
        const int x = (2 * qx + 1) * kView.width() / 4;
        const int y = (2 * qy + 1) * kView.height() / 4;
        EXPECT_EQ(shown.pixel(x, y), bt601(decoded))
            << "quadrant " << quadrant << std::hex << " shows " << shown.pixel(x, y);
        EXPECT_TRUE(nearColour(shown.pixel(x, y), swscaleConverted(decoded, stream, kView.size(), x, y), 2))
            << "quadrant " << quadrant;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ViewColours, testing::ValuesIn(kStreamRows), RowName());

TEST(ViewRegions, TheFiveRegionViewSwitchedOnAfterAPictureShowsItsRegions)
{
    ensureGuiApp();
    const int w = 320;
    const int h = 180;
    auto surface = std::make_shared<VideoSurface>();
    VideoD3DRender render;
    render.setDisplay(surface, QRect(0, 0, 2 * w, 2 * h));
    ASSERT_TRUE(render.setChannelFormat(0, yuy2Format(w, h)));
    // Top half red, bottom half blue.
    _decode_frameInfo picture = flatPicture(w, h, kRed);
    const _decode_frameInfo blue = flatPicture(w, h, kBlue);
    const auto half = static_cast<std::ptrdiff_t>(picture.data.size() / 2);
    std::copy(blue.data.begin() + half, blue.data.end(), picture.data.begin() + half);
    render.pushFrame(0, picture);
    render.present();
    ASSERT_TRUE(nearColour(pixelAt(surface->picture(), 200, 100), rgbOf(kRed))) << "the whole picture first";

    render.setSplitViewAll(true);
    render.present(); // no new picture
    const QImage shown = surface->picture();
    EXPECT_TRUE(nearColour(pixelAt(shown, 5, 5), rgbOf(kRed)));
    EXPECT_TRUE(nearColour(pixelAt(shown, 2 * w - 5, 2 * h - 5), rgbOf(kBlue)));
    EXPECT_EQ(pixelAt(shown, 200, 100), qRgb(0, 0, 0)) << "between the regions stays black";
}

} // namespace
