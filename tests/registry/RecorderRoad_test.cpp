// The road the network batch takes for a recorder: log in, read the network configuration, take
// the interface name from it, send the edited settings, log out only after a failure. Against a
// simulated recorder in a private network namespace.

#include "registry/NVRAPIClient.h"

#include "devsim/Recorder.h"
#include "platform/PindleSearch.h"
#include "registry/DeviceManager.h"
#include "registry/RequestDocument.h"

#include "RecorderFixture.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using zyn::NVRAPIClient;
using zyn::test::RecorderTest;

namespace {

// The recorder bodies of the network batch: content/nicConfigs[type=list]/item[id] with the
// IPv4 children dhcpSwitch, ip, gateway, mask or the IPv6 children dhcpSwitch, ipV6Switch, ipV6,
// gatewayV6, subLengthV6, in that order.
struct Ipv4Settings
{
    // The tests fill this by position, and gateway comes before mask; both are strings, so swapped
    // values would still compile.
    bool dhcp = false;
    std::string ip;
    std::string gateway;
    std::string mask;
};

struct Ipv6Settings
{
    bool dhcp = false;
    std::string ip;
    std::string gateway;
    int prefixLength = 64;
};

using ItemWriter = std::function<void(CMarkupSTL&)>;

// Wraps the given fields in the item of one interface. The returned builder holds copies of both
// arguments, so it stays usable after the caller's temporaries are gone.
NVRAPIClient::ContentBuilder networkBody(const std::string& nic, const ItemWriter& fields)
{
    return [nic, fields](CMarkupSTL& xml) {
        xml.AddElem("content");
        xml.IntoElem();
        xml.AddElem("nicConfigs");
        xml.SetAttrib("type", "list");
        xml.IntoElem();
        xml.AddElem("item");
        xml.SetAttrib("id", nic);
        xml.IntoElem();
        fields(xml);
        // One step out for each of the three IntoElem calls above, which leaves the document
        // position where the builder found it. The fields writer must likewise end on the level it
        // started on.
        xml.OutOfElem();
        xml.OutOfElem();
        xml.OutOfElem();
    };
}

ItemWriter ipv4Fields(const Ipv4Settings& s)
{
    return [s](CMarkupSTL& xml) {
        xml.AddElem("dhcpSwitch", s.dhcp ? "true" : "false");
        xml.AddElem("ip", s.ip);
        xml.AddElem("gateway", s.gateway);
        xml.AddElem("mask", s.mask);
    };
}

ItemWriter ipv6Fields(const Ipv6Settings& s)
{
    return [s](CMarkupSTL& xml) {
        xml.AddElem("dhcpSwitch", s.dhcp ? "true" : "false");
        // Stays "true" in DHCP mode too; SettingsAreApplied looks for exactly this pair of
        // elements in the sent body.
        xml.AddElem("ipV6Switch", "true");
        xml.AddElem("ipV6", s.ip);
        xml.AddElem("gatewayV6", s.gateway);
        xml.AddElem("subLengthV6", s.prefixLength);
    };
}

// Runs the whole exchange through road(), which returns 0 on success or the first failing step's
// result. Each call builds a new client and logs in anew, so one test can take the road several
// times.
class RecorderRoadTest : public RecorderTest
{
protected:
    // The road; `beforeEdit` runs between the query and the edit.
    int road(const ItemWriter& fields, const std::function<void()>& beforeEdit = {})
    {
        auto c = client();
        // A failed login returns before the logout below, as there is no session to end.
        if (const int result = c->login(); result != 0)
            return result;
        // Set on each call, because the member would otherwise keep the name from an earlier road;
        // it stands when the reply has no defaultNic.
        nic = "eth0";
        CMarkupSTL query;
        int result = c->queryNetCfg(query);
        if (result == 0) {
            NVRAPIClient::parseResponse(query, [this](CMarkupSTL& content) {
                if (zyn::findAmongAll(content, "defaultNic"))
                    nic = content.GetData();
            });
            // Reached only after a successful query, so a fault injected here hits the edit and
            // not the steps before it.
            if (beforeEdit)
                beforeEdit();
            CMarkupSTL reply;
            result = c->editNetCfg(c->buildRequest(networkBody(nic, fields)), reply);
        }
        // Covers a failed query as well as a failed edit. The logout's own outcome does not change
        // the returned result.
        if (result != 0)
            c->logout();
        return result;
    }

    // A member rather than a local of road(), so that a test can check which name was taken from
    // the reply.
    std::string nic;
};

TEST_F(RecorderRoadTest, Ipv4SettingsAreAppliedAndTheRecorderMovesToItsNewAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    // Kept before the edit, since recorder() reports the current state and would give the new
    // address afterwards.
    const std::string old = recorder().loopback;
    ASSERT_EQ(road(ipv4Fields({false, "127.0.0.77", "127.0.0.1", "255.255.0.0"})), 0);
    const devsim::DeviceState d = recorder();
    EXPECT_EQ(d.ip, "127.0.0.77");
    EXPECT_EQ(d.mask, "255.255.0.0");
    EXPECT_EQ(d.gateway, "127.0.0.1");
    EXPECT_FALSE(d.dhcp);
    EXPECT_TRUE(sent("doLogout").empty()) << "no logout after success";
    const std::string body = sent("editNetCfg").at(0).body;
    EXPECT_NE(body.find("<item id=\"eth0\"><dhcpSwitch>false</dhcpSwitch><ip>127.0.0.77</ip>"
                        "<gateway>127.0.0.1</gateway><mask>255.255.0.0</mask></item>"),
              std::string::npos)
        << body;

    // The listeners follow: the recorder answers at its new address and no more at the old one.
    EXPECT_TRUE(zyn::test::eventually([&] { return client()->login() == 0; }, 5s));
    // Built by hand because client() takes the recorder's current address; the port and user are
    // unchanged, so only the address can make this login fail.
    NVRAPIClient atOld(d.mac, old, d.httpPort);
    atOld.setUser(d.user).setPassword(zyn::test::kFleetPassword);
    EXPECT_EQ(atOld.login(), 1);
}

// The registry's search finds the recorder, the road runs on the record's address and port, and
// the next search pass reports the new address.
TEST_F(RecorderRoadTest, NextSearchPassShowsTheNewAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Changes only the timing and the interface; the group and port are kept and handed to the
    // fleet below, so that both sides meet on the same multicast address.
    auto s = zyn::platform::searchSettings();
    s.spreadMs = 100;
    s.repeatDelayMs = 150;
    s.passWindowMs = 700;
    s.interfaces = {"lo"};
    zyn::platform::setSearchSettings(s);
    fleet = zyn::test::startFleet({.count = 1, .types = {"Zyn_NVR"}, .group = s.group, .searchPort = s.port});
    // Declared before the registry and so destroyed after it, because the listeners hold a
    // reference to it.
    zyn::test::Reports<zyn::DeviceInfoPtr> records;
    zyn::DeviceManager reg;
    reg.setAutoSearchInterval(1)
        .setAddedListener([&](const zyn::DeviceInfoPtr& d) { records.add(d); })
        .setChangedListener([&](const zyn::DeviceInfoPtr&, const zyn::DeviceInfoPtr& d) { records.add(d); });
    ASSERT_TRUE(reg.startSearch());
    const auto showing = [&](const std::string& ip) {
        // Looks at the latest report only. With a single device in the fleet, that is the
        // recorder's current record.
        return records.waitFor([&](const auto& all) { return !all.empty() && all.back()->ip1 == ip; }, 10s);
    };
    ASSERT_TRUE(showing(recorder().loopback));
    const zyn::DeviceInfoPtr record = reg.getDevice(recorder().mac);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->productSeries, "Zyn_NVR");
    // road() takes its address and port from the simulated device, so this check and the wait for
    // its address above tie the road to what the search found.
    EXPECT_EQ(record->httpPort, recorder().httpPort);

    ASSERT_EQ(road(ipv4Fields({false, "127.0.0.83", "127.0.0.1", "255.0.0.0"})), 0);
    EXPECT_TRUE(showing("127.0.0.83"));
    reg.stopSearch();
}

TEST_F(RecorderRoadTest, Ipv4DhcpSwitchesOnlyTheMode)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    const devsim::DeviceState before = recorder();
    // Sends the present address values back unchanged, so that the mode is the only difference the
    // recorder can apply.
    ASSERT_EQ(road(ipv4Fields({true, before.ip, before.gateway, before.mask})), 0);
    EXPECT_TRUE(recorder().dhcp);
    EXPECT_EQ(recorder().ip, before.ip);
}

struct Ipv6Row
{
    const char* name;
    Ipv6Settings settings;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const Ipv6Row& row, std::ostream* os)
{
    *os << row.name;
}

const Ipv6Row kIpv6Rows[] = {
    {"static", {false, "fd00::5", "fd00::1", 64}},
    {"static without gateway, prefix 128", {false, "fd00::6", "", 128}},
    {"dhcp", {true, "", "", 64}},
};

class RecorderIpv6Table : public RecorderRoadTest, public ::testing::WithParamInterface<Ipv6Row>
{};

TEST_P(RecorderIpv6Table, SettingsAreApplied)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    // Starts from static mode, so that the dhcp row passes only if the edit really switched it.
    fleet->modify(0, [](devsim::DeviceState& d) { d.ipv6Dhcp = false; });
    const Ipv6Settings& s = GetParam().settings;
    ASSERT_EQ(road(ipv6Fields(s)), 0);
    const devsim::DeviceState d = recorder();
    EXPECT_EQ(d.ipv6Dhcp, s.dhcp);
    // In DHCP mode the sent address is empty, so only the mode is compared.
    if (!s.dhcp) {
        EXPECT_EQ(d.ipv6Address, s.ip);
        EXPECT_EQ(d.ipv6Gateway, s.gateway);
        EXPECT_EQ(d.ipv6Prefix, s.prefixLength);
    }
    const std::string body = sent("editNetCfg").at(0).body;
    EXPECT_NE(body.find("<dhcpSwitch>" + std::string(s.dhcp ? "true" : "false")
                        + "</dhcpSwitch><ipV6Switch>true</ipV6Switch>"),
              std::string::npos)
        << body;
}

INSTANTIATE_TEST_SUITE_P(Rows, RecorderIpv6Table, ::testing::ValuesIn(kIpv6Rows), zyn::test::RowName());

// Pairs the name the recorder reports with the item id the edit must carry.
struct NicRow
{
    const char* name;
    std::string defaultNic; // the recorder's; "" for none in the query reply
    std::string expected;
};
void PrintTo(const NicRow& row, std::ostream* os)
{
    *os << row.name;
}

const NicRow kNicRows[] = {
    {"named eth0", "eth0", "eth0"},
    {"another name", "lan1", "lan1"},
    {"absent: the fixture keeps eth0", "", "eth0"},
};

class RecorderNicTable : public RecorderRoadTest, public ::testing::WithParamInterface<NicRow>
{};

TEST_P(RecorderNicTable, ItemIdIsTheQueriedInterface)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    fleet->setRecorderDefaultNic(0, GetParam().defaultNic);
    ASSERT_EQ(road(ipv4Fields({false, "127.0.0.78", "127.0.0.1", "255.0.0.0"})), 0);
    EXPECT_EQ(nic, GetParam().expected);
    // Checks the sent bytes besides the member; the closing quote in the pattern keeps a longer
    // name such as "eth01" from matching "eth0".
    EXPECT_NE(sent("editNetCfg").at(0).body.find("<item id=\"" + GetParam().expected + "\">"),
              std::string::npos);
    EXPECT_EQ(recorder().ip, "127.0.0.78");
}

INSTANTIATE_TEST_SUITE_P(Rows, RecorderNicTable, ::testing::ValuesIn(kNicRows), zyn::test::RowName());

TEST_F(RecorderRoadTest, LoginExpiredBeforeTheEditFailsAndLogsOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    const std::string ip = recorder().ip;
    EXPECT_EQ(road(ipv4Fields({false, "127.0.0.79", "127.0.0.1", "255.0.0.0"}),
                   [&] { fleet->expireRecorderLogin(0); }),
              1);
    EXPECT_EQ(recorder().ip, ip);
    // Counted before the second road, whose failure adds another logout to the same journal.
    EXPECT_EQ(sent("doLogout").size(), 1u) << "a failed step logs out";

    // The second road lets the login run out by itself: it lasts 1500 ms and the pause before the
    // edit takes 1700 ms, while the query comes before the pause and still succeeds.
    fleet->setRecorderLoginLifetime(0, 1500);
    EXPECT_EQ(road(ipv4Fields({false, "127.0.0.79", "127.0.0.1", "255.0.0.0"}),
                   [] { std::this_thread::sleep_for(1700ms); }),
              1);
    EXPECT_EQ(recorder().ip, ip);
}

TEST_F(RecorderRoadTest, WrongInterfaceNameIsRefused)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    auto c = client();
    ASSERT_EQ(c->login(), 0);
    CMarkupSTL reply;
    // Calls the client directly, because road() would put the queried name into the item and never
    // send a wrong one.
    EXPECT_EQ(c->editNetCfg(c->buildRequest(networkBody(
                                "eth7", ipv4Fields({false, "127.0.0.80", "127.0.0.1", "255.0.0.0"}))),
                            reply),
              1);
    EXPECT_NE(recorder().ip, "127.0.0.80");
}

// A recorder that applied its new address never answers: the road ends as a failure after the
// bound, and so does one that hangs.
TEST_F(RecorderRoadTest, EditAppliedButUnansweredEndsAsFailureAfterTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    fleet->setRecorderEditUnanswered(0, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(road(ipv4Fields({false, "127.0.0.81", "127.0.0.1", "255.0.0.0"})), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower limit shows that the edit waited for an answer rather than failing at once; the
    // upper one leaves 15 s for the other steps, including the logout.
    EXPECT_GE(took, std::chrono::milliseconds(NVRAPIClient::kDefaultPostTimeoutMs - 500));
    EXPECT_LT(took, std::chrono::milliseconds(NVRAPIClient::kDefaultPostTimeoutMs + 15000));
    // A result of 1 therefore does not prove that the settings are unchanged.
    EXPECT_EQ(recorder().ip, "127.0.0.81") << "applied";
}

TEST_F(RecorderRoadTest, HangingRecorderEndsAsFailureAfterTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    const auto start = std::chrono::steady_clock::now();
    // The hang begins after login and query, so those two answer normally and only the edit and
    // the logout run into the bound.
    EXPECT_EQ(
        road(ipv4Fields({false, "127.0.0.82", "127.0.0.1", "255.0.0.0"}), [&] { fleet->setHang(0, true); }),
        1);
    const auto took = std::chrono::steady_clock::now() - start;
    // The edit and then the logout each wait for the bound.
    EXPECT_GE(took, std::chrono::milliseconds(2 * NVRAPIClient::kDefaultPostTimeoutMs - 1000));
    EXPECT_LT(took, std::chrono::milliseconds(2 * NVRAPIClient::kDefaultPostTimeoutMs + 15000));
    EXPECT_NE(recorder().ip, "127.0.0.82");
}

} // namespace
