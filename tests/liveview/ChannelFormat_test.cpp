// Which channel formats give a channel target its picture surface: YUY2 does; other
// four-character codes and uncompressed formats are accepted without one; compressions 1 to 3
// and odd bit counts are refused and change nothing; an equal format keeps the surface.

#include "../support/NamedRows.h"
#include "PlayerSupport.h"
#include "liveview/VideoD3DChannelRender.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zyn;
using namespace zyn::test;

namespace {

// Checks how VideoD3DChannelRender::setFormat decides about the surface, and how draw uses it.
// Each table row starts from a target that holds a 320 by 240 YUY2 surface, applies one format and
// compares the result, the stored format and the surface with the row. The return value alone is
// not enough: false comes both when a format is stored without a surface (None) and when it is
// refused and nothing changes (Kept). The last two tests cover drawing.
enum class Surface { Kept, Replaced, None };

struct FormatRow
{
    const char* name;
    PictureFormat format;
    bool result;
    Surface surface;
};

void PrintTo(const FormatRow& row, std::ostream* os)
{
    *os << row.name;
}

// Only the compression and the bit count differ from the format the target already holds, so the
// outcome of a row depends on these two alone.
PictureFormat withCompression(uint32_t compression, uint16_t bitCount = 16)
{
    PictureFormat format = yuy2Format(320, 240);
    format.compression = compression;
    format.bitCount = bitCount;
    return format;
}

// With compression 0 the bit count decides: 16 and 32 are stored and drop the surface, while 12 is
// refused and leaves the old one.
const FormatRow kFormatRows[] = {
    {"an equal YUY2 format keeps the surface", yuy2Format(320, 240), true, Surface::Kept},
    {"a new YUY2 size replaces the surface", yuy2Format(640, 480), true, Surface::Replaced},
    {"another four-character code makes no surface", withCompression(kFourCcH264), false, Surface::None},
    {"compression 1 is refused", withCompression(1), false, Surface::Kept},
    {"compression 2 is refused", withCompression(2), false, Surface::Kept},
    {"compression 3 is refused", withCompression(3), false, Surface::Kept},
    {"uncompressed 16 bits makes no surface", withCompression(0, 16), false, Surface::None},
    {"uncompressed 32 bits makes no surface", withCompression(0, 32), false, Surface::None},
    {"uncompressed 12 bits is refused", withCompression(0, 12), false, Surface::Kept},
    {"a side above the limit makes no surface", yuy2Format(kMaxPictureSide + 2, 240), false, Surface::None},
};

class FormatTable : public testing::TestWithParam<FormatRow>
{};

TEST_P(FormatTable, DecidesTheSurface)
{
    const FormatRow& row = GetParam();
    VideoD3DChannelRender target(0, {});
    ASSERT_TRUE(target.setFormat(yuy2Format(320, 240)));
    // QImage copies share their data and their cacheKey, and a newly made image gets another key.
    // Equal keys later therefore mean the very same surface, not just one of equal size.
    const QImage before = target.surface();
    ASSERT_EQ(before.size(), QSize(320, 240));

    EXPECT_EQ(target.setFormat(row.format), row.result);
    const QImage after = target.surface();
    switch (row.surface) {
    case Surface::Kept:
        EXPECT_EQ(after.cacheKey(), before.cacheKey());
        // For the refused rows the row's format differs from this one, so the check shows that
        // nothing of it was stored.
        EXPECT_EQ(target.format(), yuy2Format(320, 240));
        break;
    case Surface::Replaced:
        EXPECT_NE(after.cacheKey(), before.cacheKey());
        EXPECT_EQ(after.size(), QSize(row.format.width, row.format.height));
        break;
    case Surface::None:
        EXPECT_TRUE(after.isNull());
        EXPECT_EQ(target.format(), row.format);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatTable, testing::ValuesIn(kFormatRows), RowName());

// clear() drops the surface but not the format, so draw can build a new 64 by 48 surface without
// another setFormat.
TEST(ChannelFormat, DrawMakesTheSurfaceAgainFromTheStoredFormat)
{
    VideoD3DChannelRender target(0, {});
    ASSERT_TRUE(target.setFormat(yuy2Format(64, 48)));
    target.clear();
    ASSERT_TRUE(target.surface().isNull());
    target.draw(flatPicture(64, 48, kRed));
    const QImage surface = target.surface();
    ASSERT_EQ(surface.size(), QSize(64, 48));
    EXPECT_TRUE(nearColour(surface.pixel(32, 24), rgbOf(kRed))) << std::hex << surface.pixel(32, 24);
}

TEST(ChannelFormat, APictureShorterThanItsSizeIsNotDrawn)
{
    VideoD3DChannelRender target(0, {});
    ASSERT_TRUE(target.setFormat(yuy2Format(64, 48)));
    _decode_frameInfo picture = flatPicture(64, 48, kRed);
    // A 64 by 48 picture needs 64 * 48 * 2 = 6144 bytes. With 6143 the draw is skipped and the
    // surface keeps its black pixels.
    picture.data.resize(picture.data.size() - 1);
    target.draw(picture);
    EXPECT_EQ(target.surface().pixel(32, 24), qRgb(0, 0, 0));
}

} // namespace
