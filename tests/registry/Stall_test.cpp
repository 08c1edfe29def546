// Requests without a time-out end only when no byte has moved for the stall limit: a device that
// stays silent for less than that (formatting a card, applying an import) still succeeds, one
// that hangs fails after the limit. The limit is shortened here; the setting's floor is 120 s.

#include "registry/DeviceApi.h"

#include "common/StringUtil.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using zyn::test::kFleetPassword;
using namespace std::chrono;

namespace {

DeviceApi stallApiFor(const devsim::DeviceState& d)
{
    DeviceApi api(d.mac, d.loopback, "", d.httpPort);
    api.setUser(d.user).setPassword(kFleetPassword);
    return api;
}

using zyn::test::msSince;

} // namespace

TEST(HttpStall, SilentCardFormatOutlastsAnOrdinaryTimeoutButNotTheStallLimit)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const int silenceMs = 2500; // stands for the device's minute of formatting
    fleet->setSlow(0, silenceMs);
    CMarkupSTL reply;

    // An ordinary time-out shorter than the silence gives up.
    DeviceApi timed = stallApiFor(fleet->device(0));
    timed.setTimeout(1000);
    EXPECT_EQ(timed.formatSdCard(reply), -1);

    // No time-out: the stall limit, longer than the silence, lets the answer arrive.
    DeviceApi untimed = stallApiFor(fleet->device(0));
    untimed.setTimeout(0).setStallLimit(2 * silenceMs);
    auto start = steady_clock::now();
    EXPECT_EQ(untimed.formatSdCard(reply), 200);
    EXPECT_GE(msSince(start), silenceMs);
    EXPECT_EQ(fleet->device(0).sdStatus, "formated");

    // A stall limit shorter than the silence ends the request after the limit.
    untimed.setStallLimit(500);
    start = steady_clock::now();
    EXPECT_EQ(untimed.popUpSdCard(reply), -1);
    EXPECT_GE(msSince(start), 500);
    EXPECT_LT(msSince(start), silenceMs);
}

TEST(HttpStall, HungUploadFailsAfterTheLimit)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    zyn::test::ScratchDir scratch("zyn_stall_up");
    ASSERT_TRUE(scratch.write("big.cfg", std::string(2 * 1024 * 1024, 'c')));
    const std::string path = scratch.path("big.cfg");

    DeviceApi api = stallApiFor(fleet->device(0));
    api.setTimeout(200).setStallLimit(10000); // uploads ignore the time-out
    std::string reply;
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(path), reply), 200);

    fleet->setHang(0, true);
    api.setStallLimit(800);
    const auto start = steady_clock::now();
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(path), reply), -1);
    EXPECT_GE(msSince(start), 800);
    // It ends rather than waiting for ever; the bound leaves room for the 2 MB going out before the
    // silence begins, which under ThreadSanitizer on a loaded machine takes seconds.
    EXPECT_LT(msSince(start), 30000);
}
