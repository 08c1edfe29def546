// A channel target's picture queue: bounded (the oldest is dropped beyond the limit), the limit
// changeable through the renderer for the targets that exist, and one picture taken per draw.

#include "PlayerSupport.h"
#include "liveview/VideoD3DRender.h"

#include <gtest/gtest.h>

using namespace zyn;
using namespace zyn::test;

namespace {

// Tests the queue first on a VideoChannelRender alone and then through VideoD3DRender, which finds
// the target by channel number. push adds a picture and drawNext makes the oldest waiting one
// current. Here passA carries a serial number: of 0 to 29 the last eleven are 19 to 29, so 19 is
// drawn first and ten remain.
TEST(ChannelQueue, AtMostElevenPicturesWaitAndTheOldestGoFirst)
{
    VideoChannelRender target(0, {});
    for (uint32_t i = 0; i < 30; ++i) {
        _decode_frameInfo picture = flatPicture(4, 2, kRed);
        picture.passA = i;
        ASSERT_TRUE(target.push(picture));
    }
    EXPECT_EQ(target.queuedCount(), 11u);
    EXPECT_TRUE(target.drawNext());
    ASSERT_NE(target.current(), nullptr);
    EXPECT_EQ(target.current()->passA, 19u) << "the newest eleven are kept";
    EXPECT_EQ(target.queuedCount(), 10u);
}

TEST(ChannelQueue, WithNothingWaitingTheCurrentPictureStays)
{
    VideoChannelRender target(0, {});
    target.push(flatPicture(4, 2, kRed));
    EXPECT_TRUE(target.drawNext());
    const auto shown = target.current();
    EXPECT_FALSE(target.drawNext());
    // Both values are pointers, so this demands the same picture object and not an equal copy.
    EXPECT_EQ(target.current(), shown);
}

TEST(ChannelQueue, TheRendererSetsTheLimitOfExistingTargets)
{
    VideoD3DRender render;
    render.init();
    ASSERT_TRUE(render.setChannelFormat(0, yuy2Format(4, 2)));
    render.setMaxQueuedFrames(2);
    for (int i = 0; i < 10; ++i)
        render.pushFrame(0, flatPicture(4, 2, kRed));
    // The queue holds one more than the limit: a limit of 2 leaves 3, just as the starting limit
    // of 10 leaves 11.
    EXPECT_EQ(render.findChannel(0)->queuedCount(), 3u);

    // This target is made after the limit was changed, and the change doesn't carry over to it.
    ASSERT_TRUE(render.setChannelFormat(1, yuy2Format(4, 2)));
    for (int i = 0; i < 20; ++i)
        render.pushFrame(1, flatPicture(4, 2, kRed));
    EXPECT_EQ(render.findChannel(1)->queuedCount(), 11u) << "a new target starts at 10";
}

TEST(ChannelQueue, ReleaseDropsEveryTarget)
{
    VideoD3DRender render;
    render.init();
    ASSERT_TRUE(render.setChannelFormat(0, yuy2Format(4, 2)));
    render.pushFrame(0, flatPicture(4, 2, kRed));
    render.release();
    EXPECT_EQ(render.targetCount(), 0u);
    EXPECT_EQ(render.findChannel(0), nullptr);
}

} // namespace
