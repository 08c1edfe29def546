// devsim's cycled activation list: a fleet where some devices start not activated.

#include "devsim/Fleet.h"

#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

namespace {

// The list repeats over the fleet: with three entries and five devices, devices 3 and 4 take
// entries 0 and 1 again, so device 2 alone is not activated.
TEST(ActivatedCycle, DevicesTakeTheListInTurnAndTheOthersHaveNoPassword)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions o;
    o.count = 5;
    o.password = "Pw-for-tests-4";
    o.activatedCycle = {true, true, false};
    devsim::Fleet fleet(o);
    std::string error;
    ASSERT_TRUE(fleet.start(&error)) << error;
    const bool expected[] = {true, true, false, true, true};
    for (int i = 0; i < 5; ++i) {
        const devsim::DeviceState d = fleet.device(i);
        EXPECT_EQ(d.activated, expected[i]) << i;
        // The fleet's password is set for all five, yet a device that is not activated reports
        // none.
        EXPECT_EQ(d.password, expected[i] ? o.password : std::string()) << i;
    }
}

// Without a list, the single activated option decides for both devices.
TEST(ActivatedCycle, AnEmptyListLeavesTheFleetWideSwitch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions o;
    o.count = 2;
    o.activated = false;
    devsim::Fleet fleet(o);
    std::string error;
    ASSERT_TRUE(fleet.start(&error)) << error;
    EXPECT_FALSE(fleet.device(0).activated);
    EXPECT_FALSE(fleet.device(1).activated);
}

} // namespace
