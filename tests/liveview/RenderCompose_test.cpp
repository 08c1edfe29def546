// The composed picture the renderer hands to its surface: black where no channel shows, the
// overlay drawn over it, each channel's picture in its rectangle, the last picture kept while
// no new one arrives, and nothing at all without a device or a surface.

#include "PlayerSupport.h"
#include "liveview/VideoD3DRender.h"
#include "liveview/VideoSurface.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace zyn;
using namespace zyn::test;

namespace {

// The area has the 16:9 shape of the default picture in show(), so a 1920 x 1080 picture covers it
// without bars and (80, 45) is the centre in these tests.
const QRect kDisplay(0, 0, 160, 90);

// Each test gets its own surface and renderer. m_surface is declared before m_render, so the
// renderer is destroyed first, while the fixture still holds the surface.
class RenderCompose : public testing::Test
{
protected:
    void SetUp() override
    {
        // Drawing text with QPainter needs a QGuiApplication, so this runs before a test can
        // present an overlay.
        ensureGuiApp();
        m_render.init();
        m_render.setDisplay(m_surface, kDisplay);
    }

    // Gives channel `index` its format and one picture of `colour`.
    void show(int index, const Yuv& colour, int width = 1920, int height = 1080)
    {
        // The ASSERT returns from this helper alone: when the format is refused no frame is
        // pushed, and the test goes on to its own pixel checks.
        ASSERT_TRUE(m_render.setChannelFormat(index, yuy2Format(width, height)));
        m_render.pushFrame(index, flatPicture(width, height, colour));
    }

    // The picture is read straight after present() on the same thread, without waiting. QImage is
    // implicitly shared, so an image kept by the caller does not change with later presents.
    QImage presented()
    {
        m_render.present();
        return m_surface->picture();
    }

    std::shared_ptr<VideoSurface> m_surface = std::make_shared<VideoSurface>();
    VideoD3DRender m_render;
};

TEST_F(RenderCompose, WithoutTargetsThePictureIsBlackAndTheOverlayIsDrawn)
{
    int calls = 0;
    QRect seen;
    // The callback holds references to locals of this test, so the renderer must not present again
    // after the test body has ended.
    m_render.setDrawCallback([&](QPainter& painter, const QRect& rect) {
        ++calls;
        seen = rect;
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("OSD"));
    });
    const QImage picture = presented();
    ASSERT_EQ(picture.size(), kDisplay.size());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, kDisplay);
    // Centred text stays away from the corner, so this pixel shows the background, while the count
    // below looks for the glyphs.
    EXPECT_EQ(picture.pixel(2, 2), qRgb(0, 0, 0));
    int white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            white += qGray(picture.pixel(x, y)) > 128;
    EXPECT_GT(white, 0) << "the overlay text is in the picture";
}

TEST_F(RenderCompose, TheLastPictureStaysWhileNoNewOneArrives)
{
    show(0, kRed);
    const QImage first = presented();
    ASSERT_TRUE(nearColour(pixelAt(first, 80, 45), rgbOf(kRed)));

    const QImage again = presented();
    // Equal cache keys mean the same image data. A recomposed picture would look the same but
    // carry another key, so a colour check could not tell the two apart.
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "nothing new: the surface keeps its picture";

    m_render.pushFrame(0, flatPicture(1920, 1080, kBlue));
    EXPECT_TRUE(nearColour(pixelAt(presented(), 80, 45), rgbOf(kBlue)));
}

// The 64 x 64 picture grows to the height of 90 and is centred: the bars are (160 - 90) / 2 = 35
// pixels wide, so x = 10 and x = 150 lie in them.
TEST_F(RenderCompose, ASquarePictureIsLetterBoxed)
{
    show(0, kRed, 64, 64);
    const QImage picture = presented();
    EXPECT_EQ(pixelAt(picture, 10, 45), qRgb(0, 0, 0));
    EXPECT_EQ(pixelAt(picture, 150, 45), qRgb(0, 0, 0));
    EXPECT_TRUE(nearColour(pixelAt(picture, 80, 45), rgbOf(kRed)));
}

TEST_F(RenderCompose, TwoChannelsShowSideBySide)
{
    // The count is set before show() because a channel's rectangle is fixed when its format
    // creates the target. The split is at 160 / 2 = 80, so x = 40 and x = 120 are the middles of
    // the halves.
    m_render.setChannelCount(2);
    show(0, kRed);
    show(1, kBlue);
    const QImage picture = presented();
    EXPECT_TRUE(nearColour(pixelAt(picture, 40, 45), rgbOf(kRed)));
    EXPECT_TRUE(nearColour(pixelAt(picture, 120, 45), rgbOf(kBlue)));
}

TEST_F(RenderCompose, WithThreeChannelsOnlyChannelZeroShows)
{
    m_render.setChannelCount(3);
    show(0, kRed);
    show(1, kBlue);
    show(2, kGreen);
    std::vector<int> drawn;
    m_render.setChannelDrawCallback([&](int index, QPainter&, const QRect&) { drawn.push_back(index); });
    const QImage picture = presented();
    // Two opposite corners and the centre are red, so neither channel 1 nor channel 2 covers a
    // part of channel 0 there.
    for (const QPoint p : {QPoint(5, 5), QPoint(80, 45), QPoint(155, 85)})
        EXPECT_TRUE(nearColour(pixelAt(picture, p.x(), p.y()), rgbOf(kRed))) << p.x() << "," << p.y();
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2})) << "every target is offered to the channel callback";
}

TEST_F(RenderCompose, TheFiveRegionViewFillsTheCornersFromTheQuadrants)
{
    // The regions are sized in picture pixels: show them on an area of the picture's size.
    const int w = 320;
    const int h = 180;
    m_render.setDisplay(m_surface, QRect(0, 0, w, h));
    ASSERT_TRUE(m_render.setChannelFormat(0, yuy2Format(w, h)));
    // Top half red, bottom half blue.
    _decode_frameInfo picture = flatPicture(w, h, kRed);
    const _decode_frameInfo blue = flatPicture(w, h, kBlue);
    // YUY2 is one packed plane with the rows in order, so the first half of the bytes is the upper
    // 90 of the 180 rows. A planar format could not be cut this way.
    const auto half = static_cast<std::ptrdiff_t>(picture.data.size() / 2);
    std::copy(blue.data.begin() + half, blue.data.end(), picture.data.begin() + half);
    m_render.pushFrame(0, picture);
    m_render.setSplitViewAll(true);
    const QImage shown = presented();
    EXPECT_TRUE(nearColour(pixelAt(shown, 5, 5), rgbOf(kRed)));
    EXPECT_TRUE(nearColour(pixelAt(shown, w - 5, 5), rgbOf(kRed)));
    EXPECT_TRUE(nearColour(pixelAt(shown, 5, h - 5), rgbOf(kBlue)));
    EXPECT_TRUE(nearColour(pixelAt(shown, w - 5, h - 5), rgbOf(kBlue)));
    EXPECT_EQ(pixelAt(shown, 90, 90), qRgb(0, 0, 0)) << "between the regions stays black";
}

// release() takes the device away again, so the renderer must refuse the format, count no target
// and leave the surface without a picture.
TEST(RenderWithout, ADeviceMakesNoTargetAndPresentsNothing)
{
    auto surface = std::make_shared<VideoSurface>();
    VideoD3DRender render;
    render.setDisplay(surface, kDisplay); // makes the device
    render.release();
    EXPECT_FALSE(render.hasDevice());
    EXPECT_FALSE(render.setChannelFormat(0, yuy2Format(64, 64)));
    EXPECT_EQ(render.targetCount(), 0u);
    render.present();
    EXPECT_TRUE(surface->picture().isNull());
}

TEST(RenderWithout, ASurfaceComposesNothing)
{
    VideoD3DRender render;
    render.init();
    render.setDisplay(nullptr, kDisplay);
    int calls = 0;
    render.setDrawCallback([&](QPainter&, const QRect&) { ++calls; });
    render.present();
    // The counter shows that composing is skipped altogether, not that a finished picture is
    // thrown away.
    EXPECT_EQ(calls, 0);
}

} // namespace
