// The YUY2 to 24-bit BGR conversion every codec offers.

#include "liveview/CDvrTh246Dec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ToBgr24, KnownPixelsBottomRowFirst)
{
    // Two rows of one pixel pair each: Y0 U Y1 V.
    const std::vector<uint8_t> picture = {
        100, 128, 200, 128, // top: grey pair, no chroma
        81,  90,  145, 240, // bottom: d = 112, e = -38
    };
    std::vector<uint8_t> bgr(2 * 2 * 3, 0xEE);
    CDvrTh246Dec codec;
    ASSERT_EQ(codec.toBgr24(picture, 2, 2, bgr), 0);
    // The bottom source row comes out first.
    // Y 81: B = 81 - 67.6 = 13.39, G = 81 + 13.13 - 80.29 = 13.84, R = 81 + 157.64 = 238.64
    // Y 145: B = 77.39, G = 77.84, R = 302.64 -> 255
    const std::vector<uint8_t> want = {13, 13, 238, 77, 77, 255, 100, 100, 100, 200, 200, 200};
    EXPECT_EQ(bgr, want);
}

TEST(ToBgr24, ClampsBelowZero)
{
    const std::vector<uint8_t> picture = {10, 0, 10, 0}; // d = e = -128
    std::vector<uint8_t> bgr(2 * 3);
    CDvrTh246Dec codec;
    ASSERT_EQ(codec.toBgr24(picture, 2, 1, bgr), 0);
    // B = 10 - 227.7 -> 0, G = 10 + 44.22 + 91.76 = 145.99 -> 145 (truncated), R = 10 - 180.2 -> 0
    EXPECT_EQ(bgr, (std::vector<uint8_t>{0, 145, 0, 0, 145, 0}));
}

TEST(ToBgr24, OutputMayOverlayThePicture)
{
    std::vector<uint8_t> buffer = {100, 128, 200, 128, 0, 0};
    CDvrTh246Dec codec;
    ASSERT_EQ(codec.toBgr24(buffer, 2, 1, buffer), 0);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{100, 100, 100, 200, 200, 200}));
}

TEST(ToBgr24, ShortBuffersAndBadSizesWriteNothing)
{
    const std::vector<uint8_t> picture(2 * 2 * 2, 128);
    std::vector<uint8_t> bgr(2 * 2 * 3 - 1, 0xEE);
    CDvrTh246Dec codec;
    EXPECT_EQ(codec.toBgr24(picture, 2, 2, bgr), -1);
    std::vector<uint8_t> roomy(2 * 3 * 3, 0xEE);
    EXPECT_EQ(codec.toBgr24(picture, 2, 3, roomy), -1); // the picture has two rows, not three
    EXPECT_EQ(roomy, std::vector<uint8_t>(2 * 3 * 3, 0xEE));
    EXPECT_EQ(codec.toBgr24(picture, 0, 2, bgr), -1);
    EXPECT_EQ(codec.toBgr24(picture, 2, -1, bgr), -1);
    EXPECT_EQ(bgr, std::vector<uint8_t>(2 * 2 * 3 - 1, 0xEE));
}

} // namespace
