// The registry keys its tables by MacAddress: one device whatever the letter case or separator
// of its MAC text, and no record under a text that is no MAC.
#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using zyn::DeviceInfo;
using zyn::DeviceInfoPtr;
using zyn::DeviceManager;

namespace {

std::shared_ptr<DeviceInfo> device(const std::string& mac, const std::string& ip = "127.0.0.2")
{
    auto d = std::make_shared<DeviceInfo>(mac.c_str());
    d->ip1 = ip;
    d->productSeries = "Zyn_IPC";
    return d;
}

class RegistryMacKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared here and again in TearDown, so that a setting made by one test does not reach
        // the next.
        zyn::test::clearProgramSettings();
        // False from the filter lets a record through; true would refuse it. All four functions
        // write to one list, so a test can compare which were called and in what order.
        reg.setFilter([this](const DeviceInfoPtr& d) {
               events.push_back("filter " + d->mac);
               return false;
           })
            .setAddedListener([this](const DeviceInfoPtr& d) { events.push_back("added " + d->mac); })
            .setChangedListener([this](const DeviceInfoPtr&, const DeviceInfoPtr& d) {
                events.push_back("changed " + d->mac);
            })
            .setRemovedListener([this](const DeviceInfoPtr& d) { events.push_back("removed " + d->mac); });
    }
    void TearDown() override { zyn::test::clearProgramSettings(); }

    DeviceManager reg;
    std::vector<std::string> events;
};

struct RefusedRow
{
    const char* name;
    const char* mac;
};

class RegistryRefusesNoMac : public RegistryMacKeys, public ::testing::WithParamInterface<RefusedRow>
{};

// Refused before the filter sees it, in both tables, and nothing is called.
TEST_P(RegistryRefusesNoMac, RecordIsRefusedAndNothingIsCalled)
{
    const char* mac = GetParam().mac;
    EXPECT_FALSE(reg.addDevice(device(mac), false));
    EXPECT_FALSE(reg.addDevice(device(mac), true));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(reg.table(false).size() + reg.table(true).size(), 0u);
    EXPECT_EQ(reg.getDevice(mac), nullptr);
    EXPECT_EQ(reg.removeDevice(mac, false), nullptr);
    EXPECT_FALSE(reg.setRunningTime(mac, 5));
}

// Each row departs from the accepted form in one way. The trailing blank follows a complete MAC,
// so a parser that stopped after six fields would let it in; the mixed row uses two separators
// that are each accepted alone.
const RefusedRow kRefused[] = {
    {"Name", "camera-7"},
    {"FiveFields", "AA:BB:CC:00:00"},
    {"TrailingBlank", "AA:BB:CC:00:00:01 "},
    {"DotSeparators", "AA.BB.CC.00.00.01"},
    {"MixedSeparators", "AA:BB-CC:00:00:01"},
    {"NotHex", "AA:BB:CC:00:00:0G"},
};

INSTANTIATE_TEST_SUITE_P(Rows, RegistryRefusesNoMac, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

} // namespace

TEST_F(RegistryMacKeys, OneDeviceWhateverTheFormOfItsMac)
{
    ASSERT_TRUE(reg.addDevice(device("aa:bb:cc:00:00:01"), true));
    // The same device in another form with another address: a change of the record held, not a
    // second add. The filter is asked again all the same.
    ASSERT_TRUE(reg.addDevice(device("AA-BB-CC-00-00-01", "127.0.0.3"), true));
    EXPECT_EQ(reg.table(true).size(), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"filter aa:bb:cc:00:00:01", "added aa:bb:cc:00:00:01",
                                                "filter AA-BB-CC-00-00-01", "changed AA-BB-CC-00-00-01"}));
    // Both records went to the manual table, and getDevice and getDeviceCount read the active one.
    reg.setManualMode(1);
    const DeviceInfoPtr found = reg.getDevice("AABBCC000001");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mac, "AA-BB-CC-00-00-01") << "the record keeps its text as given";
    EXPECT_EQ(found->ip1, "127.0.0.3");
    EXPECT_EQ(reg.removeDevice("aa:bb:cc:00:00:01", true), found);
    EXPECT_EQ(reg.getDeviceCount(), 0u);
}

TEST_F(RegistryMacKeys, ZeroMacIsRefusedInEveryForm)
{
    // A well-formed text, so unlike the malformed ones it may get as far as the filter; the loop
    // below accepts filter calls and nothing else.
    for (const char* zero : {"00:00:00:00:00:00", "00-00-00-00-00-00", "000000000000"}) {
        EXPECT_FALSE(reg.addDevice(device(zero), false)) << zero;
    }
    EXPECT_EQ(reg.getDeviceCount(), 0u);
    for (const std::string& e : events)
        EXPECT_EQ(e.rfind("filter ", 0), 0u) << e << ": only the filter ran";
}

TEST_F(RegistryMacKeys, RebootWatchIsKeyedByTheCanonicalText)
{
    // 0 stands until the device is added and 1 after that. The entry is made in upper case with
    // colons while the record comes in lower case with hyphens, so the add has to convert its text
    // to find it.
    reg.rebootWatch().insert("AA:BB:CC:00:00:01", 0);
    ASSERT_TRUE(reg.addDevice(device("aa-bb-cc-00-00-01"), false));
    int32_t state = -1;
    ASSERT_TRUE(reg.rebootWatch().get("AA:BB:CC:00:00:01", state));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(reg.rebootWatch().size(), 1u);
}

TEST_F(RegistryMacKeys, UpgradeMarksFollowTheMac)
{
    reg.markUpgrading("aa-bb-cc-00-00-01");
    EXPECT_TRUE(reg.isUpgrading("AA:BB:CC:00:00:01"));
    EXPECT_FALSE(reg.isUpgrading("AA:BB:CC:00:00:02"));
    reg.unmarkUpgrading("aabbcc000001");
    EXPECT_FALSE(reg.isUpgrading("aa:bb:cc:00:00:01"));

    // A text that is no MAC gets no mark, so asking with the very same text finds none.
    reg.markUpgrading("camera-7");
    EXPECT_FALSE(reg.isUpgrading("camera-7"));
    EXPECT_FALSE(reg.isUpgrading(""));
}
