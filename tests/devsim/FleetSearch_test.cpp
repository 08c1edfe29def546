// The device-search library against a devsim fleet, in a private network namespace.

#include "devsim/Fleet.h"
#include "platform/PindleSearch.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <map>

using devsim::test::runCurl;
using namespace std::chrono_literals;

namespace {

const std::string kSearchPassword = "Pw-for-tests-2";

// One call of the library's callback, copied so that it can be examined after the call has
// returned.
struct Report
{
    std::string mac;
    // As the tests below use them: 1 found, 2 gone, 3 changed, 10001 the reply to a restore of
    // defaults, 10002 the reply to a change of address.
    int type;
    std::string xml;
};

// Runs the search library and a fleet side by side and gathers the reports. The tests call
// startAll themselves, after ZYN_RUN_IN_PRIVATE_NETNS, instead of leaving it to SetUp, so that the
// sockets are opened inside the namespace.
class FleetSearchTest : public ::testing::Test
{
protected:
    void startAll(int count)
    {
        // Starts from the current settings and changes a few. They are set before the library is
        // initialised, and the fleet gets the same group and port, or the two sides would not hear
        // each other.
        auto s = zyn::platform::searchSettings();
        s.spreadMs = 100;
        s.repeatDelayMs = 150;
        s.passWindowMs = 700;
        s.interfaces = {"lo"};
        zyn::platform::setSearchSettings(s);
        fleet = zyn::test::startFleet(
            {.count = count, .password = kSearchPassword, .group = s.group, .searchPort = s.port});
        // The fixture itself is the callback's user pointer, which is why TearDown quits the
        // library before the members go away. The fleet is already up, so the first pass can find
        // it.
        PINDLE_SEARCH_Initial(&FleetSearchTest::callback, this, 32);
        PINDLE_SEARCH_StartAuto(1);
    }

    // The search ends before the fleet does, so stopping the devices cannot produce further
    // reports. `fleet` is null when a test ended without reaching startAll.
    void TearDown() override
    {
        PINDLE_SEARCH_StopAuto();
        PINDLE_SEARCH_Quit();
        if (fleet)
            fleet->stop();
    }

    static void callback(const char* mac, int type, const char* xml, void* user)
    {
        static_cast<FleetSearchTest*>(user)->reports.add({mac, type, xml});
    }

    // Waits for a report of `type` for `mac` after position `from`; returns its index or -1.
    int waitReport(const std::string& mac, int type, size_t from, std::chrono::milliseconds limit)
    {
        // The predicate sets this when it finds a match, so a timeout leaves -1. The position
        // `from` is itself included: with a mark of 7 taken from reportCount(), index 7 is the
        // first new report.
        int found = -1;
        reports.waitFor(
            [&](const std::vector<Report>& all) {
                for (size_t i = from; i < all.size(); ++i)
                    if (all[i].mac == mac && all[i].type == type) {
                        found = static_cast<int>(i);
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

    size_t reportCount() const { return reports.size(); }

    // An index of -1 from waitReport turns into a huge size_t and at() throws, so callers assert
    // on the index first.
    Report report(int i) const { return reports.all().at(static_cast<size_t>(i)); }

    // Gives "" for a path that is not there, so a missing element fails the comparison instead of
    // crashing.
    static std::string field(const std::string& xml, const char* path)
    {
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        return doc.first_element_by_path(path).text().get();
    }

    std::unique_ptr<devsim::Fleet> fleet;
    zyn::test::Reports<Report> reports;
};

} // namespace

TEST_F(FleetSearchTest, TwentyDevicesAreReportedThroughTheCallback)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(20);
    // Keeps the first type 1 report for each MAC, as emplace leaves an existing entry alone.
    // Repeated answers of one device thus cannot make up the count of twenty.
    const auto firstAnswers = [](const std::vector<Report>& all) {
        std::map<std::string, Report> found;
        for (const Report& r : all)
            if (r.type == 1)
                found.emplace(r.mac, r);
        return found;
    };
    // The result is not checked here; on a timeout the size assertion below fails and shows how
    // many devices were found.
    reports.waitFor([&](const auto& all) { return firstAnswers(all).size() >= 20; }, 5s);
    std::map<std::string, Report> found = firstAnswers(reports.all());
    ASSERT_EQ(found.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const devsim::DeviceState d = fleet->device(i);
        // Must come before found[d.mac], which would insert an empty report for an unknown MAC.
        ASSERT_TRUE(found.count(d.mac)) << d.mac;
        const std::string& xml = found[d.mac].xml;
        EXPECT_EQ(field(xml, "multicastSearchResult/tcpIp/ipAddr/item/ip"), d.loopback);
        EXPECT_EQ(field(xml, "multicastSearchResult/port/httpPort"), "80");
        EXPECT_EQ(field(xml, "multicastSearchResult/port/dataPort"), "9008");
        EXPECT_EQ(field(xml, "multicastSearchResult/productInfo/deviceActivated"), "0")
            << "inverted: 0 = activated";
        EXPECT_EQ(field(xml, "multicastSearchResult/productInfo/productSeries"), "Zyn_IPC");
        EXPECT_EQ(field(xml, "multicastSearchResult/productInfo/bootTime").size(), 19u);
    }
}

TEST_F(FleetSearchTest, ADeviceChangedOverHttpIsReportedAsType3WithTheNewValues)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(3);
    // The device is followed by its MAC because its address is what this test changes.
    const std::string mac = fleet->device(1).mac;
    // The device has to be known to the library first; a change can only be told against an
    // earlier answer.
    ASSERT_GE(waitReport(mac, 1, 0, 4s), 0);
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><tcpIp>"
        "<staticIp>127.0.5.5</staticIp><dnsServer1>127.0.0.77</dnsServer1></tcpIp></config>";
    ASSERT_EQ(runCurl({"--digest", "-u", "admin:" + kSearchPassword, "--data-binary", body,
                       "http://" + fleet->device(1).loopback + "/SetNetBasicConfig"})
                  .httpStatus,
              200);
    // Reports of type 3 follow every pass (the running time moves); wait for the new address.
    const auto movedReport = [&](const Report& r) {
        // Both new values must stand in the same report, so one that shows the new address with
        // the old DNS server does not pass.
        return r.mac == mac && r.type == 3
               && field(r.xml, "multicastSearchResult/tcpIp/ipAddr/item/ip") == "127.0.5.5"
               && field(r.xml, "multicastSearchResult/tcpIp/dns1") == "127.0.0.77";
    };
    EXPECT_TRUE(reports.waitFor(
        [&](const auto& all) { return std::any_of(all.begin(), all.end(), movedReport); }, 5s));
    // It now answers from the new address.
    EXPECT_EQ(runCurl({"http://127.0.5.5/GetLoadInfo"}).httpStatus, 200);
}

TEST_F(FleetSearchTest, AnOfflineDeviceIsReportedGoneThenFoundWhenItReturns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(3);
    const std::string mac = fleet->device(2).mac;
    ASSERT_GE(waitReport(mac, 1, 0, 4s), 0);
    // Taken before the device goes silent, so that the wait for "gone" starts at the reports that
    // follow.
    const size_t mark = reportCount();
    fleet->setOffline(2, true);
    const int gone = waitReport(mac, 2, mark, 8s);
    ASSERT_GE(gone, 0);
    // Ten milliseconds are enough, because the reports already collected are looked through before
    // any waiting; this asks whether device 0 has been lost by now.
    EXPECT_EQ(waitReport(fleet->device(0).mac, 2, mark, 10ms), -1) << "the others stay";
    // Switched off: silent, so a connect times out (28) rather than being refused (7).
    EXPECT_EQ(runCurl({"--max-time", "2", "http://" + fleet->device(2).loopback + "/GetLoadInfo"}).exitCode,
              28);
    fleet->setOffline(2, false);
    // Searching from the gone report leaves out the type 1 report of the start, which would
    // otherwise match at once.
    EXPECT_GE(waitReport(mac, 1, static_cast<size_t>(gone), 4s), 0);
}

TEST_F(FleetSearchTest, ARebootLongerThanThreePassesEndsInGoneAndFound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(2);
    const std::string mac = fleet->device(0).mac;
    ASSERT_GE(waitReport(mac, 1, 0, 4s), 0);
    const size_t mark = reportCount();
    // Five seconds away is long enough for the device to be given up. The gone report is awaited
    // for 7 s from here, and the return for another 6 s after it.
    fleet->reboot(0, 5);
    const int gone = waitReport(mac, 2, mark, 7s);
    ASSERT_GE(gone, 0);
    EXPECT_GE(waitReport(mac, 1, static_cast<size_t>(gone), 6s), 0);
}

TEST_F(FleetSearchTest, AClearFollowedBySilenceStillEndsInAGoneReport)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(2);
    const std::string mac = fleet->device(0).mac;
    ASSERT_GE(waitReport(mac, 1, 0, 4s), 0);
    const size_t mark = reportCount();
    // Switched off before the clear, so that the device cannot answer the manual search and be
    // found anew.
    fleet->setOffline(0, true);
    PINDLE_SEARCH_ClearDeviceInfo();
    PINDLE_SEARCH_Manual();
    // The other device is found again as type 1; the silent one is reported gone.
    EXPECT_GE(waitReport(fleet->device(1).mac, 1, mark, 3s), 0);
    // Uses the same mark as the wait above, since the two reports concern different devices and
    // may come in either order.
    EXPECT_GE(waitReport(mac, 2, mark, 8s), 0);
}

TEST_F(FleetSearchTest, RestoreDefaultReachesOnlyItsMac)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(4);
    ASSERT_GE(waitReport(fleet->device(3).mac, 1, 0, 4s), 0);
    // Two devices get the same new name: device 2 must lose it with the restore, and device 3 must
    // keep it.
    fleet->modify(2, [](devsim::DeviceState& d) { d.devName = "Renamed"; });
    fleet->modify(3, [](devsim::DeviceState& d) { d.devName = "Renamed"; });
    const unsigned char mac[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x03}; // device 2
    ASSERT_TRUE(PINDLE_SET_DevRestoreDefault(mac));
    // Searching from 0 is fine, as no restore was asked for before this one in the test.
    const int reply = waitReport(fleet->device(2).mac, 10001, 0, 2s);
    ASSERT_GE(reply, 0);
    // The element is inverted, so "1" means not activated and agrees with restored.activated being
    // false below.
    EXPECT_EQ(field(report(reply).xml, "multicastSearchResult/productInfo/deviceActivated"), "1");
    const devsim::DeviceState restored = fleet->device(2);
    EXPECT_FALSE(restored.activated);
    EXPECT_TRUE(restored.password.empty());
    EXPECT_NE(restored.devName, "Renamed");
    // The other three must still be activated and hold their password, which shows that the
    // command was matched by MAC and not obeyed by whoever heard it.
    for (int i : {0, 1, 3}) {
        const devsim::DeviceState d = fleet->device(i);
        EXPECT_TRUE(d.activated) << i;
        EXPECT_EQ(d.password, kSearchPassword) << i;
    }
    EXPECT_EQ(fleet->device(3).devName, "Renamed");
    // A restored device has no password: protected requests are refused.
    EXPECT_EQ(runCurl({"--digest", "-u", "admin:" + kSearchPassword,
                       "http://" + restored.loopback + "/GetDeviceInfo"})
                  .httpStatus,
              401);
}

TEST_F(FleetSearchTest, SetIpChecksThePasswordAndReannounces)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(2);
    // A copy of the state before either request, used to show that the refused one changed
    // nothing.
    const devsim::DeviceState before = fleet->device(1);
    ASSERT_GE(waitReport(before.mac, 1, 0, 4s), 0);
    const unsigned char mac[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x02};

    // The refused request carries a new address, a new port and empty DNS servers, so a device
    // that applied part of it before checking the password would be caught by the comparisons
    // below.
    ASSERT_TRUE(PINDLE_SET_CONFIG(mac,
                                  "<searchSetIP password=\"wrong\" ipAddr=\"127.0.8.8\" httpPort=\"8080\" "
                                  "dhcpSwitch=\"false\" dns1=\"\" dns2=\"\"/>"));
    int r = waitReport(before.mac, 10002, 0, 2s);
    ASSERT_GE(r, 0);
    pugi::xml_document doc;
    doc.load_string(report(r).xml.c_str());
    // The result is an attribute of the root element, whereas field() reads the text of an
    // element, so the document is parsed here.
    EXPECT_STREQ(doc.document_element().attribute("result").value(), "passwordError");
    const devsim::DeviceState unchanged = fleet->device(1);
    EXPECT_EQ(unchanged.ip, before.ip);
    EXPECT_EQ(unchanged.httpPort, before.httpPort);
    EXPECT_EQ(unchanged.dns1, before.dns1);

    ASSERT_TRUE(PINDLE_SET_CONFIG(mac, ("<searchSetIP password=\"" + kSearchPassword
                                        + "\" ipAddr=\"127.0.8.8\" httpPort=\"8080\" dhcpSwitch=\"false\"/>")
                                           .c_str()));
    // Starts one past the first reply, or the passwordError report would be found again: with the
    // first at index 5, the search begins at 6.
    r = waitReport(before.mac, 10002, static_cast<size_t>(r) + 1, 2s);
    ASSERT_GE(r, 0);
    const std::string xml = report(r).xml;
    doc.load_string(xml.c_str());
    EXPECT_STREQ(doc.document_element().attribute("result").value(), "ok");
    // The reply already carries the new address and port; the request that follows shows that the
    // device really serves there.
    EXPECT_EQ(field(xml, "multicastSearchResult/tcpIp/ipAddr/item/ip"), "127.0.8.8");
    EXPECT_EQ(field(xml, "multicastSearchResult/port/httpPort"), "8080");
    EXPECT_EQ(runCurl({"http://127.0.8.8:8080/GetLoadInfo"}).httpStatus, 200);
    EXPECT_EQ(fleet->device(0).ip, "127.0.0.10") << "the other device did not act";
}

// An address outside 127/8 is payload only: the device keeps answering the search with the
// loopback address it serves on (a tool that followed the configured one would send onto the
// user's network), while its own settings and the journal hold what was configured.
TEST_F(FleetSearchTest, AnOutsideAddressIsKeptAsDataWhileTheSearchReportsLoopback)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startAll(2);
    // Keeps the loopback address as it was before the change, both for comparing the reports and
    // for reaching the device afterwards.
    const devsim::DeviceState before = fleet->device(1);
    ASSERT_GE(waitReport(before.mac, 1, 0, 4s), 0);
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><tcpIp>"
                             "<staticIp>198.18.0.9</staticIp></tcpIp></config>";
    ASSERT_EQ(runCurl({"--digest", "-u", "admin:" + kSearchPassword, "--data-binary", body,
                       "http://" + before.loopback + "/SetNetBasicConfig"})
                  .httpStatus,
              200);
    EXPECT_EQ(fleet->device(1).ip, "198.18.0.9");
    // Taken after the setting was accepted, so the reports checked below arrived after the change.
    const size_t mark = reportCount();
    const auto later = [&](const std::vector<Report>& all) {
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].mac == before.mac)
                return true;
        return false;
    };
    // Makes sure that at least one report of this device exists, or the loop below would pass
    // without having compared anything.
    ASSERT_TRUE(reports.waitFor(later, 10s));
    // reportCount() is read anew on each turn, so reports arriving during the loop are checked
    // too.
    for (size_t i = mark; i < reportCount(); ++i) {
        const Report r = report(static_cast<int>(i));
        if (r.mac == before.mac) {
            EXPECT_EQ(field(r.xml, "multicastSearchResult/tcpIp/ipAddr/item/ip"), before.loopback);
        }
    }
    // Asked over the loopback address, where the device still serves; its own configuration must
    // show the outside address that the search does not report.
    const auto config = runCurl(
        {"--digest", "-u", "admin:" + kSearchPassword, "http://" + before.loopback + "/GetNetBasicConfig"});
    EXPECT_NE(config.body.find("198.18.0.9"), std::string::npos) << config.body;
}
