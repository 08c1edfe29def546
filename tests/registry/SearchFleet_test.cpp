// The registry against simulated devices answering the multicast search, in a private network
// namespace.
#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"
#include "platform/PindleSearch.h"
#include "protocol/SwlPublic.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zyn::DeviceInfoPtr;
using zyn::DeviceManager;

namespace {

struct Event
{
    std::string kind;
    DeviceInfoPtr device;
};

class SearchFleetTest : public ::testing::Test
{
protected:
    // With fromSettings, the group, port and interface list come from the program settings file,
    // which startSearch reads; otherwise they are handed to the library directly.
    void start(int count, bool fromSettings = false)
    {
        zyn::test::clearProgramSettings();
        auto s = zyn::platform::searchSettings();
        s.spreadMs = 100;
        s.repeatDelayMs = 150;
        s.passWindowMs = 700;
        if (fromSettings) {
            s.interfaces = {"eth9"};
            zyn::test::setProgramSetting("Search", "MulticastGroup", "239.255.77.99");
            zyn::test::setProgramSetting("Search", "MulticastPort", "37123");
            zyn::test::setProgramSetting("Search", "Interfaces", " lo ");
            s.group = "239.255.77.99";
            s.port = 37123;
        } else {
            s.interfaces = {"lo"};
        }
        zyn::platform::setSearchSettings(fromSettings ? withDefaults(s) : s);
        fleet = zyn::test::startFleet(
            {.count = count, .password = "Pw-for-tests-2", .group = s.group, .searchPort = s.port});

        reg.setAutoSearchInterval(1)
            .setExtendedSearch(true)
            .setAddedListener([this](const DeviceInfoPtr& d) { push("added", d); })
            .setChangedListener([this](const DeviceInfoPtr&, const DeviceInfoPtr& d) { push("changed", d); })
            .setRemovedListener([this](const DeviceInfoPtr& d) { push("removed", d); });
        ASSERT_TRUE(reg.startSearch());
    }

    // The library's own group and port, so that only the settings file can point it at the fleet.
    static zyn::platform::SearchSettings withDefaults(zyn::platform::SearchSettings s)
    {
        const zyn::platform::SearchSettings defaults;
        s.group = defaults.group;
        s.port = defaults.port;
        return s;
    }

    void TearDown() override
    {
        reg.stopSearch();
        if (fleet)
            fleet->stop();
    }

    void push(const char* kind, const DeviceInfoPtr& d) { events.add({kind, d}); }

    // Waits until pred holds over the events; false on time-out.
    bool waitFor(std::chrono::milliseconds limit, const std::function<bool(const std::vector<Event>&)>& pred)
    {
        return events.waitFor(pred, limit);
    }

    // Long enough for a pass started now to be answered and reported: the window for reports that
    // must not come after a manual pass.
    static std::chrono::milliseconds onePass()
    {
        return std::chrono::milliseconds(zyn::platform::searchSettings().passWindowMs);
    }

    static size_t countOf(const std::vector<Event>& ev, const std::string& kind, const std::string& mac = {})
    {
        size_t n = 0;
        for (const Event& e : ev)
            if (e.kind == kind && (mac.empty() || e.device->mac == mac))
                ++n;
        return n;
    }

    DeviceManager reg;
    std::unique_ptr<devsim::Fleet> fleet;
    zyn::test::Reports<Event> events;
};

} // namespace

TEST_F(SearchFleetTest, GroupPortAndInterfacesComeFromTheProgramSettings)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(3, true);
    const auto s = zyn::platform::searchSettings();
    EXPECT_EQ(s.group, "239.255.77.99");
    EXPECT_EQ(s.port, 37123);
    EXPECT_EQ(s.interfaces, std::vector<std::string>{"lo"});
    EXPECT_TRUE(waitFor(6s, [](const auto& ev) { return countOf(ev, "added") >= 3; }));
}

TEST_F(SearchFleetTest, TwentyDevicesAreAddedOneGoesAwayAndReturns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(20);
    ASSERT_TRUE(waitFor(6s, [](const auto& ev) { return countOf(ev, "added") >= 20; }));
    {
        const std::vector<Event> all = events.all();
        EXPECT_EQ(countOf(all, "added"), 20u);
        std::set<std::string> macs;
        for (const Event& e : all)
            if (e.kind == "added")
                macs.insert(e.device->mac);
        EXPECT_EQ(macs.size(), 20u);
    }
    EXPECT_EQ(reg.getDeviceCount(), 20u);
    for (int i = 0; i < 20; ++i) {
        const devsim::DeviceState d = fleet->device(i);
        const DeviceInfoPtr rec = reg.getDevice(d.mac);
        ASSERT_NE(rec, nullptr) << d.mac;
        EXPECT_EQ(rec->ip1, d.loopback);
        EXPECT_EQ(rec->httpPort, d.httpPort);
        EXPECT_EQ(rec->dataPort, d.dataPort);
        EXPECT_EQ(rec->productSeries, d.type);
        EXPECT_EQ(rec->activated, 1) << "an activated device";
        EXPECT_TRUE(zyn::isNewVersionDevice(rec));
        EXPECT_GT(rec->bootTime, 0);
    }

    const std::string mac = fleet->device(7).mac;
    fleet->setOffline(7, true);
    ASSERT_TRUE(waitFor(10s, [&](const auto& ev) { return countOf(ev, "removed", mac) == 1; }));
    EXPECT_EQ(reg.getDevice(mac), nullptr);
    EXPECT_EQ(reg.getDeviceCount(), 19u);
    EXPECT_EQ(countOf(events.all(), "removed"), 1u) << "the others stay";

    fleet->setOffline(7, false);
    ASSERT_TRUE(waitFor(6s, [&](const auto& ev) { return countOf(ev, "added", mac) == 2; }));
    EXPECT_NE(reg.getDevice(mac), nullptr);
    EXPECT_EQ(reg.getDeviceCount(), 20u);

    // After the stop no report arrives any more.
    reg.stopSearch();
    EXPECT_EQ(SWL_InitCount(), 0u);
    const size_t before = events.size();
    // A stopped search would still report at its next automatic pass: wait past one.
    EXPECT_FALSE(waitFor(1500ms, [&](const auto& ev) { return ev.size() > before; }));
}

TEST_F(SearchFleetTest, ManualModeIgnoresTheSearchAndAnImmediatePassFindsDevicesAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(3);
    ASSERT_TRUE(waitFor(5s, [](const auto& ev) { return countOf(ev, "added") >= 3; }));
    EXPECT_EQ(reg.isAutoSearchEnabled(), 1);
    EXPECT_TRUE(reg.enableAutoSearch(false));
    EXPECT_EQ(reg.isAutoSearchEnabled(), 0);
    EXPECT_EQ(reg.setNetworkAdapter(nullptr), 0);

    reg.setManualMode(1);
    ASSERT_NE(reg.removeDevice(fleet->device(0).mac, false), nullptr);
    reg.manualSearch(true);
    EXPECT_FALSE(waitFor(onePass(), [&](const auto& ev) { return countOf(ev, "added") > 3; }))
        << "reports are dropped while the manual page is shown";

    reg.setManualMode(0);
    reg.manualSearch(true);
    EXPECT_TRUE(waitFor(3s, [&](const auto& ev) { return countOf(ev, "added", fleet->device(0).mac) == 2; }));
}

// A device whose settings change while it runs (no reboot, so its boot time stays) shows the
// change in its record within one search pass after the change: the pass under way may have had
// its answer already, the next one carries the change. Counted in passes, not in time.
struct RunningChangeRow
{
    const char* name;
    std::function<void(devsim::DeviceState&)> change;
    std::function<bool(const zyn::DeviceInfo&)> shown;
};

void PrintTo(const RunningChangeRow& row, std::ostream* os)
{
    *os << row.name;
}

class RunningChange : public SearchFleetTest, public ::testing::WithParamInterface<RunningChangeRow>
{};

TEST_P(RunningChange, ReachesTheRecordWithinOnePass)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(3);
    ASSERT_TRUE(waitFor(6s, [](const auto& ev) { return countOf(ev, "added") >= 3; }));
    const std::string mac = fleet->device(1).mac;
    const int64_t bootTime = reg.getDevice(mac)->bootTime;
    const uint64_t passBefore = zyn::platform::searchStats().passes;
    fleet->modify(1, GetParam().change);
    uint64_t passSeen = 0;
    ASSERT_TRUE(zyn::test::eventually(
        [&] {
            passSeen = zyn::platform::searchStats().passes;
            const DeviceInfoPtr record = reg.getDevice(mac);
            return record && GetParam().shown(*record);
        },
        30s));
    EXPECT_LE(passSeen, passBefore + 2) << "the pass under way, then the next one";
    EXPECT_EQ(reg.getDevice(mac)->bootTime, bootTime) << "no reboot";
    EXPECT_TRUE(reg.getDevice(fleet->device(0).mac)->activated != 0) << "the others stay";
}

const RunningChangeRow kRunningChanges[] = {
    {"new version", [](devsim::DeviceState& d) { d.softwareVer = "5.3.7"; },
     [](const zyn::DeviceInfo& r) { return r.softwareVer == "5.3.7"; }},
    {"no longer activated",
     [](devsim::DeviceState& d) {
         d.activated = false;
         d.password.clear();
     },
     [](const zyn::DeviceInfo& r) { return r.activated == 0; }},
    {"version and activation at once",
     [](devsim::DeviceState& d) {
         d.softwareVer = "5.1.9";
         d.activated = false;
     },
     [](const zyn::DeviceInfo& r) { return r.softwareVer == "5.1.9" && r.activated == 0; }},
    // The firmware's protocol flag follows its version: the record turns old-protocol.
    {"older firmware", [](devsim::DeviceState& d) { d.softwareVer = "5.1.3"; },
     [](const zyn::DeviceInfo& r) {
         return r.softwareVer == "5.1.3" && !zyn::isNewVersion(r.versionFlag, r.softwareVer.c_str());
     }},
    {"new model", [](devsim::DeviceState& d) { d.model = "ZC-2399"; },
     [](const zyn::DeviceInfo& r) { return r.productModel == "ZC-2399"; }},
};

INSTANTIATE_TEST_SUITE_P(Rows, RunningChange, ::testing::ValuesIn(kRunningChanges), zyn::test::RowName());
