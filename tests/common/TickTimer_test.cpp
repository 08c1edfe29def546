/*
 * Tests the timer at exact tick values by setting the platform's tick count, not by sleeping. The
 * count keeps moving, so a result is used only if the count has not changed while it was computed.
 */
#include "common/TickTimer.h"

#include "platform/Tick.h"

#include <gtest/gtest.h>

namespace {

// Sets the tick count to `now` and evaluates `check` while it still reads `now`.
template <typename F>
bool atTick(uint32_t now, F check)
{
    // Tries again if the clock moved on during the check, so check may run several times and must
    // give the same answer on each.
    for (;;) {
        zyn::platform::setTickCountForTesting(now);
        const bool result = check();
        if (zyn::platform::tickCount() == now)
            return result;
    }
}

TEST(TickTimer, ExpiresOnlyAfterMoreThanTheTimeout)
{
    for (uint32_t start : {1000u, 0xFFFFFE00u}) { // the second one crosses the wrap
        zyn::TickTimer timer(1000);
        const bool constructed = atTick(start, [&] {
            timer.restart();
            return true;
        });
        ASSERT_TRUE(constructed);
        // Exactly 1000 elapsed is not yet expired. From 0xFFFFFE00 the sum wraps to 488, and the
        // difference is still 1000.
        EXPECT_FALSE(atTick(start + 1000, [&] { return timer.isExpired(); })) << start;
        EXPECT_TRUE(atTick(start + 1001, [&] { return timer.isExpired(); })) << start;
        EXPECT_EQ(atTick(start + 1500, [&] { return timer.elapsed() == 1500; }), true);
        EXPECT_FALSE(atTick(start + 1500, [&] { return timer.isExpired(2000); }));
    }
}

TEST(TickTimer, ZeroOrNegativeTimeoutIsAlreadyExpired)
{
    EXPECT_TRUE(zyn::TickTimer(0).isExpired());
    EXPECT_TRUE(zyn::TickTimer(-5).isExpired());
    zyn::TickTimer timer(100000);
    EXPECT_FALSE(timer.isExpired());
    EXPECT_TRUE(timer.isExpired(0));
}

TEST(TickTimer, RestartWithMinusOneKeepsTheTimeout)
{
    zyn::TickTimer timer(500);
    timer.restart();
    EXPECT_EQ(timer.timeout(), 500);
    timer.restart(-1);
    EXPECT_EQ(timer.timeout(), 500);
    timer.restart(0);
    EXPECT_EQ(timer.timeout(), 0);
    EXPECT_TRUE(timer.isExpired());
    const uint32_t now = zyn::platform::tickCount();
    EXPECT_TRUE(atTick(now + 5000, [&] {
        // Restarting inside the check makes the start equal the frozen count, so elapsed() is
        // exactly 0.
        timer.restart(200);
        return timer.elapsed() == 0 && !timer.isExpired();
    }));
}

} // namespace
