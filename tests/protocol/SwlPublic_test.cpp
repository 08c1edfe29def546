/*
 * Checks that each init raises the count by one, each quit lowers it, and a quit at zero succeeds
 * without going below.
 */
#include "protocol/SwlPublic.h"

#include <gtest/gtest.h>

TEST(SwlPublicTest, InitAndQuitCountAndQuitAtZeroDoesNothing)
{
    ASSERT_EQ(SWL_InitCount(), 0u);
    EXPECT_EQ(SWL_Quit(), 0);
    EXPECT_EQ(SWL_InitCount(), 0u);

    EXPECT_EQ(SWL_Init(), 0);
    EXPECT_EQ(SWL_Init(), 0);
    EXPECT_EQ(SWL_InitCount(), 2u);
    EXPECT_EQ(SWL_Quit(), 0);
    EXPECT_EQ(SWL_InitCount(), 1u);
    EXPECT_EQ(SWL_Quit(), 0);
    EXPECT_EQ(SWL_Quit(), 0);
    EXPECT_EQ(SWL_InitCount(), 0u);
}
