// The YUY2 to RGB32 conversion of the channel surface: the matrix against BT.601 worked out in
// floating point, every pixel its own colour at the picture's own size, the colours landing where
// they belong at other sizes, and the pictures and outputs it refuses.

#include "../support/NamedRows.h"
#include "PlayerSupport.h"
#include "liveview/Yuy2Scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

using namespace zyn;
using namespace zyn::test;

namespace {

// BT.601 limited range from its definition (Kr 0.299, Kb 0.114), rounded.
QRgb exactBt601(int y, int u, int v)
{
    // Stretches the luma range 16 to 235 onto 0 to 255: 235 gives 255 / 219 * 219 = 255. Chroma
    // spans 224 steps around 128 and so has its own factor.
    const double luma = 255.0 / 219.0 * (y - 16);
    const double chroma = 255.0 / 224.0;
    const double d = u - 128;
    const double e = v - 128;
    // floor(x + 0.5) rounds to the nearest step for negative sums too, where a bare cast would cut
    // towards zero. The clamp is needed because many YUV triples lie outside RGB: luma 0 alone
    // gives about -18.6.
    auto channel = [](double x) { return std::clamp(static_cast<int>(std::floor(x + 0.5)), 0, 255); };
    // Green is what remains of luma after the red and blue shares, hence the division by its own
    // weight, 0.587 = 1 - 0.299 - 0.114.
    return qRgb(channel(luma + chroma * 1.402 * e),
                channel(luma - chroma * (1.772 * 0.114 / 0.587 * d + 1.402 * 0.299 / 0.587 * e)),
                channel(luma + chroma * 1.772 * d));
}

TEST(Yuy2Matrix, EveryColourIsWithinAStepOfBt601AndTheRangeEndsAreBlackAndWhite)
{
    int worst = 0;
    for (int y = 0; y < 256; ++y)
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                const QRgb got = Yuy2Scaler::rgbOf(y, u, v);
                const QRgb want = exactBt601(y, u, v);
                // Keeps one running maximum over all 2^24 triples, so a failure is reported once.
                // Alpha counts as a channel, so a result that is clearly not opaque fails as well.
                worst =
                    std::max({worst, std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                              std::abs(qBlue(got) - qBlue(want)), 255 - qAlpha(got)});
            }
    EXPECT_LE(worst, 1);
    // The ends are compared exactly, since the tolerance above would let a black of 1 or a white
    // of 254 pass.
    EXPECT_EQ(Yuy2Scaler::rgbOf(16, 128, 128), qRgb(0, 0, 0));
    EXPECT_EQ(Yuy2Scaler::rgbOf(235, 128, 128), qRgb(255, 255, 255));
}

// A picture whose every pixel has a luma of its own and every pair a chroma of its own.
_decode_frameInfo distinctPicture(int width, int height)
{
    _decode_frameInfo picture = flatPicture(width, height, kRed);
    // With i * 7 alone the bytes would repeat every 256; i / 5 breaks that period. In the
    // 38-pixel-wide picture below, a byte differs from the one a row beneath by 35 or 36 (mod
    // 256), so reading the wrong row shows.
    for (size_t i = 0; i < picture.data.size(); ++i)
        picture.data[i] = static_cast<uint8_t>(i * 7 + i / 5);
    return picture;
}

TEST(Yuy2Scaler, AtThePicturesOwnSizeEveryPixelShowsItsOwnColour)
{
    const int w = 38;
    const int h = 9;
    const _decode_frameInfo picture = distinctPicture(w, h);
    QImage out(w, h, QImage::Format_RGB32);
    Yuy2Scaler scaler;
    ASSERT_TRUE(scaler.scale(picture.data, w, h, out));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Two pixels share four bytes, Y U Y V. Pixel (5, 1) at width 38 starts at (38 + 4) *
            // 2 = 84: its luma is byte 86, its chroma bytes 85 and 87.
            const uint8_t* pair = &picture.data[(static_cast<size_t>(y) * w + (x & ~1)) * 2];
            const QRgb own = Yuy2Scaler::rgbOf(pair[x % 2 == 0 ? 0 : 2], pair[1], pair[3]);
            ASSERT_TRUE(nearColour(out.pixel(x, y), own, 3))
                << x << ", " << y << std::hex << ": " << out.pixel(x, y) << " for " << own;
        }
}

struct SizeRow
{
    const char* name;
    QSize from;
    QSize to;
};

void PrintTo(const SizeRow& row, std::ostream* os)
{
    *os << row.name;
}

const SizeRow kSizeRows[] = {
    {"1080p to the side panel", {1920, 1080}, {350, 197}},
    {"enlarged", {64, 48}, {640, 360}},
    {"odd sides", {63, 47}, {21, 15}},
    {"same width other height", {320, 240}, {320, 100}},
};

// Indexed as column + 2 * row, both here and in the test's checks. None may convert to pure
// magenta, which the test counts as an unwritten pixel.
const Yuv kQuadrants[4] = {kRed, kBlue, kGreen, {180, 128, 128}};

// Four flat quadrants, split at an even column and the middle row.
_decode_frameInfo quadrantPicture(QSize size)
{
    _decode_frameInfo picture = flatPicture(size.width(), size.height(), kRed);
    // Division binds before the mask: width 63 gives 31, then 30. An even split keeps a pair from
    // straddling two colours, which would have to share one chroma.
    const int splitX = size.width() / 2 & ~1;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x + 1 < size.width(); x += 2) {
            const Yuv& c = kQuadrants[(x < splitX ? 0 : 1) + (y < size.height() / 2 ? 0 : 2)];
            uint8_t* pair = &picture.data[(static_cast<size_t>(y) * size.width() + x) * 2];
            pair[0] = static_cast<uint8_t>(c.y);
            pair[1] = static_cast<uint8_t>(c.u);
            pair[2] = static_cast<uint8_t>(c.y);
            pair[3] = static_cast<uint8_t>(c.v);
        }
    return picture;
}

class Yuy2Sizes : public testing::TestWithParam<SizeRow>
{};

TEST_P(Yuy2Sizes, EachQuadrantShowsItsColourAndEveryPixelIsWritten)
{
    const SizeRow& row = GetParam();
    const _decode_frameInfo picture = quadrantPicture(row.from);
    QImage out(row.to, QImage::Format_RGB32);
    out.fill(Qt::magenta);
    Yuy2Scaler scaler;
    ASSERT_TRUE(scaler.scale(picture.data, row.from.width(), row.from.height(), out));
    for (int q = 0; q < 4; ++q) {
        // The quadrant's centre: for q = 3 in 350 x 197 this is (262, 147), far enough from the
        // splits for an exact comparison.
        const int x = (2 * (q % 2) + 1) * row.to.width() / 4;
        const int y = (2 * (q / 2) + 1) * row.to.height() / 4;
        const Yuv& c = kQuadrants[q];
        EXPECT_EQ(out.pixel(x, y), Yuy2Scaler::rgbOf(c.y, c.u, c.v)) << "quadrant " << q;
    }
    // Every pixel was written.
    int kept = 0;
    for (int y = 0; y < row.to.height(); ++y)
        for (int x = 0; x < row.to.width(); ++x)
            kept += out.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
    EXPECT_EQ(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Yuy2Sizes, testing::ValuesIn(kSizeRows), RowName());

TEST(Yuy2Scaler, ThePictureIsReadAgainAfterTheSizesChange)
{
    // One scaler serves both calls, with the source shrinking and the output growing, so anything
    // it keeps for the first sizes must not reach the second result.
    Yuy2Scaler scaler;
    QImage small(10, 10, QImage::Format_RGB32);
    ASSERT_TRUE(scaler.scale(flatPicture(64, 48, kRed).data, 64, 48, small));
    QImage large(100, 80, QImage::Format_RGB32);
    ASSERT_TRUE(scaler.scale(flatPicture(32, 24, kBlue).data, 32, 24, large));
    // The last corner is the pixel most likely to show leftover sizes.
    EXPECT_EQ(large.pixel(99, 79), Yuy2Scaler::rgbOf(kBlue.y, kBlue.u, kBlue.v));
    EXPECT_EQ(small.pixel(9, 9), Yuy2Scaler::rgbOf(kRed.y, kRed.u, kRed.v));
}

struct RefusalRow
{
    const char* name;
    int width;
    int height;
    // Given apart from width and height so that a row can offer a buffer that doesn't match them.
    size_t bytes;
    QImage::Format format;
    QSize out;
};

void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

// Apart from the first row, the buffers hold at least width * height * 2 bytes, so those refusals
// can't be put down to a short buffer.
const RefusalRow kRefusalRows[] = {
    {"a byte short", 64, 48, 64 * 48 * 2 - 1, QImage::Format_RGB32, {32, 24}},
    {"one pixel wide", 1, 48, 1 * 48 * 2, QImage::Format_RGB32, {32, 24}},
    {"no rows", 64, 0, 64, QImage::Format_RGB32, {32, 24}},
    {"wider than any picture",
     kMaxPictureSide + 2,
     1,
     (kMaxPictureSide + 2) * 2,
     QImage::Format_RGB32,
     {32, 24}},
    {"output not RGB32", 64, 48, 64 * 48 * 2, QImage::Format_ARGB32, {32, 24}},
    {"no output", 64, 48, 64 * 48 * 2, QImage::Format_RGB32, {0, 0}},
};

class Yuy2Refusals : public testing::TestWithParam<RefusalRow>
{};

TEST_P(Yuy2Refusals, AreRefusedWithTheOutputUntouched)
{
    const RefusalRow& row = GetParam();
    const std::vector<uint8_t> picture(row.bytes, 128);
    QImage out(row.out, row.format);
    // The all-128 picture would convert to grey, so even one written pixel would differ from
    // magenta. The 0 x 0 image is null and compares equal regardless; there only the return value
    // tells.
    out.fill(Qt::magenta);
    const QImage before = out.copy();
    Yuy2Scaler scaler;
    EXPECT_FALSE(scaler.scale(picture, row.width, row.height, out));
    EXPECT_EQ(out, before);
}

INSTANTIATE_TEST_SUITE_P(Rows, Yuy2Refusals, testing::ValuesIn(kRefusalRows), RowName());

} // namespace
