// Where the renderer puts pictures: the picture rectangle inside a channel's rectangle, the
// channels' rectangles for one, two and three channels, and the five-region view's cuts.

#include "../support/NamedRows.h"
#include "PlayerSupport.h"
#include "liveview/VideoD3DChannelRender.h"
#include "liveview/VideoD3DRender.h"
#include "liveview/VideoRect.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>

using namespace zyn;
using namespace zyn::test;

namespace {

// A renderer with its device, showing on nothing, over `display` with `channels` channels.
struct Renderer
{
    // The count and the area come before a test sets a format, since a target takes its rectangle
    // when it is created. The null surface does not matter here: rectangles are worked out without
    // one.
    Renderer(const QRect& display, int channels)
    {
        render.init();
        render.setChannelCount(channels);
        render.setDisplay(nullptr, display);
    }

    QRect channelRect(int index)
    {
        QRect rect;
        // EXPECT is used because ASSERT cannot return from a function with a result. If the
        // channel has no target, the test fails here and goes on with a null rectangle.
        EXPECT_TRUE(render.getChannelRect(index, rect)) << "channel " << index;
        return rect;
    }

    VideoD3DRender render;
};

struct PictureRectRow
{
    const char* name;
    QRect display;
    int width;
    int height;
    QRect expected;
};

// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// raw bytes of the struct. The other row types do the same.
void PrintTo(const PictureRectRow& row, std::ostream* os)
{
    *os << row.name;
}

// A square takes the shorter side of the area and is centred on the other. In 640 x 360 the side
// is 360 and the left edge (640 - 360) / 2 = 140; in 200 x 400 the side is 200 and the top (400 -
// 200) / 2 = 100. The area's offset is added afterwards: 20 + 140 = 160.
const PictureRectRow kPictureRectRows[] = {
    {"16:9 fills a 16:9 area", QRect(0, 0, 640, 360), 1920, 1080, QRect(0, 0, 640, 360)},
    {"4:3 is stretched over a 16:9 area", QRect(0, 0, 640, 360), 640, 480, QRect(0, 0, 640, 360)},
    {"square is letter-boxed in a wide area", QRect(0, 0, 640, 360), 480, 480, QRect(140, 0, 360, 360)},
    {"square is letter-boxed in a tall area", QRect(0, 0, 200, 400), 480, 480, QRect(0, 100, 200, 200)},
    {"square keeps the area's offset", QRect(20, 10, 640, 360), 64, 64, QRect(160, 10, 360, 360)},
};

class PictureRectTable : public testing::TestWithParam<PictureRectRow>
{};

TEST_P(PictureRectTable, PlacesThePicture)
{
    const PictureRectRow& row = GetParam();
    Renderer r(row.display, 1);
    // The format alone decides the rectangle, so no frame is pushed.
    ASSERT_TRUE(r.render.setChannelFormat(0, yuy2Format(row.width, row.height)));
    EXPECT_EQ(r.channelRect(0), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureRectTable, testing::ValuesIn(kPictureRectRows), RowName());

struct LayoutRow
{
    const char* name;
    int channels;
    QRect display;
    std::array<std::optional<QRect>, 3> expected; // per channel; nullopt: no target made
};

void PrintTo(const LayoutRow& row, std::ostream* os)
{
    *os << row.name;
}

// The split is at half the right edge, not half the width: the area from 10 to 640 splits at 640 /
// 2 = 320, giving widths of 310 and 320. With an odd edge of 641 both halves are 320 wide, 0 to
// 320 and 321 to 641, and column 320 belongs to neither. With three channels, channels 1 and 2 do
// have targets, but with empty rectangles.
const LayoutRow kLayoutRows[] = {
    {"one channel takes the whole area",
     1,
     QRect(0, 0, 640, 360),
     {QRect(0, 0, 640, 360), std::nullopt, std::nullopt}},
    {"two channels split at half the right edge",
     2,
     QRect(0, 0, 641, 360),
     {rectFromEdges(0, 0, 320, 360), rectFromEdges(321, 0, 641, 360), std::nullopt}},
    {"two channels in an offset area split at half the right edge",
     2,
     QRect(10, 5, 630, 360),
     {rectFromEdges(10, 5, 320, 365), rectFromEdges(320, 5, 640, 365), std::nullopt}},
    {"three channels: only channel 0 gets a rectangle",
     3,
     QRect(0, 0, 640, 360),
     {QRect(0, 0, 640, 360), QRect(), QRect()}},
};

class LayoutTable : public testing::TestWithParam<LayoutRow>
{};

TEST_P(LayoutTable, GivesEachChannelItsRectangle)
{
    const LayoutRow& row = GetParam();
    Renderer r(row.display, row.channels);
    for (int index = 0; index < 3; ++index) {
        // An empty optional skips the channel, so its format is not set and no target is made for
        // it.
        if (!row.expected[static_cast<size_t>(index)])
            continue;
        ASSERT_TRUE(r.render.setChannelFormat(index, yuy2Format(1920, 1080)));
        EXPECT_EQ(r.channelRect(index), *row.expected[static_cast<size_t>(index)]) << "channel " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LayoutTable, testing::ValuesIn(kLayoutRows), RowName());

// A later setDisplay() changes the display rectangle but not a target that already exists. Code
// that needs another layout has to set the area before the format.
TEST(RenderGeometry, ATargetKeepsTheRectangleItWasCreatedWith)
{
    Renderer r(QRect(0, 0, 640, 360), 1);
    ASSERT_TRUE(r.render.setChannelFormat(0, yuy2Format(1920, 1080)));
    r.render.setDisplay(nullptr, QRect(0, 0, 1280, 720));
    EXPECT_EQ(r.channelRect(0), QRect(0, 0, 640, 360));
    EXPECT_EQ(r.render.getDisplayRect(), QRect(0, 0, 1280, 720));
}

// The source rectangles are in picture pixels, the target rectangles in surface coordinates with
// the layout's offset included.
struct RegionRow
{
    const char* name;
    int width;
    int height;
    QRect layout;
    std::array<QRect, 5> source; // centre, top left, top right, bottom left, bottom right
    std::array<QRect, 5> target;
};

void PrintTo(const RegionRow& row, std::ostream* os)
{
    *os << row.name;
}

// In the second row the layout runs from (100, 50) to (1380, 770), with its middle at (740, 410).
// The centre target, 576 x 282, lies around that point, and the right corners begin at 1380 - 422
// = 958. The horizontal source edges are even because two neighbouring YUY2 pixels share their
// colour samples; vertical edges may be odd, such as 453. The targets are about twice the size of
// their sources, whatever the size of the layout.
const RegionRow kRegionRows[] = {
    {"3840 x 2160 has its own cuts",
     3840,
     2160,
     QRect(0, 0, 3840, 2160),
     {rectFromEdges(1536, 810, 2304, 1350), rectFromEdges(460, 162, 864, 648),
      rectFromEdges(2976, 162, 3378, 648), rectFromEdges(460, 1512, 864, 1998),
      rectFromEdges(2976, 1512, 3378, 1998)},
     {rectFromEdges(1152, 540, 2688, 1620), rectFromEdges(0, 0, 806, 972), rectFromEdges(3034, 0, 3840, 972),
      rectFromEdges(0, 1188, 806, 2160), rectFromEdges(3034, 1188, 3840, 2160)}},
    {"1920 x 1080 in an offset area, with odd edges lowered to pairs",
     1920,
     1080,
     rectFromEdges(100, 50, 1380, 770),
     {rectFromEdges(816, 453, 1104, 594), rectFromEdges(152, 70, 364, 232),
      rectFromEdges(1554, 70, 1766, 232), rectFromEdges(152, 847, 364, 1009),
      rectFromEdges(1554, 847, 1766, 1009)},
     {rectFromEdges(452, 269, 1028, 551), rectFromEdges(100, 50, 522, 374), rectFromEdges(958, 50, 1380, 374),
      rectFromEdges(100, 446, 522, 770), rectFromEdges(958, 446, 1380, 770)}},
};

class RegionTable : public testing::TestWithParam<RegionRow>
{};

TEST_P(RegionTable, CutsFiveRegions)
{
    const RegionRow& row = GetParam();
    // The channel target is tested alone, without a renderer or a surface: the cuts follow from
    // the layout and the format.
    VideoD3DChannelRender target(0, {});
    target.setDisplay(nullptr, row.layout);
    ASSERT_TRUE(target.setFormat(yuy2Format(row.width, row.height)));
    const VideoChannelRender::Regions regions = target.regions();
    // Both arrays use the same order, centre first, so one index names a source and the place
    // where it is shown.
    for (size_t i = 0; i < VideoChannelRender::kRegionCount; ++i) {
        EXPECT_EQ(regions.source[i], row.source[i]) << "source " << i;
        EXPECT_EQ(regions.target[i], row.target[i]) << "target " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RegionTable, testing::ValuesIn(kRegionRows), RowName());

} // namespace
