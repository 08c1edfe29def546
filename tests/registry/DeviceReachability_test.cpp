// Whether a device answers: the TCP probe, the choice between a device's two addresses, the web
// address and the wait until a device stops answering.
#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"
#include "platform/UniqueFd.h"

#include "../support/Eventually.h"
#include "../support/Listener.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "OperationsFixture.h"

#include <arpa/inet.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Used where two addresses need a listener on the same port, or where a record has to name the
// port in advance. The private network namespace keeps it free from other programs.
constexpr uint16_t kPort = 8000;

// Gives the IPv4 address in network byte order, the form in which inet_pton stores it and probeTcp
// takes it.
uint32_t addressOf(const char* text)
{
    in_addr in{};
    inet_pton(AF_INET, text, &in);
    return in.s_addr;
}

// Whether a connection waits in the listener's queue (someone probed it).
bool probed(const zyn::test::Listening& l)
{
    // The kernel completes a connection and queues it without any accept call, and a listening
    // socket with a queued connection polls as readable. The time-out of 0 makes this a look at
    // the present state without waiting.
    pollfd p{l.fd.get(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

using zyn::test::msSince;

} // namespace

// ---- probeTcp ------------------------------------------------------------------------------

TEST(ProbeTcp, ListenerAnswersAndClosedPortDoesNot)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Port 0 lets the system choose a free port; the listener reports the chosen one in `port`.
    const zyn::test::Listening l = zyn::test::listenTcp("127.0.0.2", 0);
    ASSERT_TRUE(l.fd);
    EXPECT_TRUE(zyn::DeviceManager::probeTcp(addressOf("127.0.0.2"), l.port, 200));
    // The text forms must agree with the binary one, once for a C string and once for a
    // std::string.
    EXPECT_TRUE(zyn::DeviceManager::probeTcpText("127.0.0.2", l.port, 200));
    EXPECT_TRUE(zyn::DeviceManager::probeTcpText(std::string("127.0.0.2"), l.port, 200));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(zyn::DeviceManager::probeTcp(addressOf("127.0.0.3"), l.port, 500));
    EXPECT_LT(msSince(start), 5000) << "a refused connect ends within the time-out";
}

// A time-out of 0 must not turn a connection that is already established into a failure.
TEST(ProbeTcp, ConnectThatCompletesAtOnceNeedsNoWait)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const zyn::test::Listening l = zyn::test::listenTcp("127.0.0.2", 0);
    ASSERT_TRUE(l.fd);
    // A loopback connect completes inside connect(); no time is left to wait for it.
    EXPECT_TRUE(zyn::DeviceManager::probeTcp(addressOf("127.0.0.2"), l.port, 0));
}

// An offline device neither accepts nor refuses, so only the time-out can end this probe, unlike
// the refused connection above.
TEST(ProbeTcp, SilentDeviceEndsAsFalseAfterTheTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    fleet->setOffline(0, true);
    const devsim::DeviceState d = fleet->device(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(zyn::DeviceManager::probeTcpText(d.loopback, d.httpPort, 300));
    // 50 ms of slack below the time-out of 300 ms allow for coarse timers; an immediate failure
    // would still be caught.
    EXPECT_GE(msSince(start), 250) << "it ran out its time: nothing answered, nothing refused";
    EXPECT_LT(msSince(start), 5000);
}

// Texts that name no address end as false before any connection is made, which is why this test
// needs no private network.
TEST(ProbeTcp, NullEmptyAndUnreadableTextsAreFalse)
{
    // The cast selects the form that takes a C string, where a null pointer must give false
    // instead of being read.
    EXPECT_FALSE(zyn::DeviceManager::probeTcpText(static_cast<const char*>(nullptr), 80, 100));
    EXPECT_FALSE(zyn::DeviceManager::probeTcpText("", 80, 100));
    EXPECT_FALSE(zyn::DeviceManager::probeTcpText(std::string("not an address"), 80, 100));
}

// ---- pickAddress ---------------------------------------------------------------------------

struct PickRow
{
    const char* name;
    const char* ip2;
    bool ip1Answers;
    bool ip2Answers;
    // Asks for ip2 without testing whether it answers.
    bool preferSecond;
    const char* expected; // "ip1" or "ip2"
    // False where the choice follows from the arguments alone; then neither address may see a
    // connection.
    bool mayProbe;
};

void PrintTo(const PickRow& row, std::ostream* os)
{
    *os << row.name;
}

// The order of the rules: without a usable ip2 the answer is ip1, and with the prefer flag it is
// ip2, both without probing. Otherwise ip2 wins if it answers, then ip1 if that answers. When both
// are silent the result is ip2, so a returned address is no promise that anything listens there.
const PickRow kPickRows[] = {
    {"no second address", "", true, false, false, "ip1", false},
    {"second address 0.0.0.0", "0.0.0.0", false, false, false, "ip1", false},
    {"prefer flag with ip2 silent", "127.0.0.3", true, false, true, "ip2", false},
    {"prefer flag with both answering", "127.0.0.3", true, true, true, "ip2", false},
    {"ip2 answers", "127.0.0.3", false, true, false, "ip2", true},
    {"both answer", "127.0.0.3", true, true, false, "ip2", true},
    {"only ip1 answers", "127.0.0.3", true, false, false, "ip1", true},
    {"neither answers", "127.0.0.3", false, false, false, "ip2", true},
};

class PickAddressTable : public ::testing::TestWithParam<PickRow>
{};

// Opens listeners only for the addresses that should answer, lets the registry choose, and then
// looks into the listeners' queues to see who was probed.
TEST_P(PickAddressTable, ChoosesTheAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const PickRow& row = GetParam();
    // Both listeners live until the end of the test, because their queues are examined after the
    // choice has been made.
    zyn::test::Listening one;
    zyn::test::Listening two;
    if (row.ip1Answers)
        one = zyn::test::listenTcp("127.0.0.2", kPort);
    if (row.ip2Answers)
        two = zyn::test::listenTcp("127.0.0.3", kPort);
    // If a listener failed to open, the row would silently test a different case, so the setup is
    // checked first.
    ASSERT_EQ(static_cast<bool>(one.fd), row.ip1Answers);
    ASSERT_EQ(static_cast<bool>(two.fd), row.ip2Answers);

    const std::string picked = zyn::DeviceManager::pickAddress("127.0.0.2", row.ip2, kPort, row.preferSecond);
    EXPECT_EQ(picked, std::string(row.expected) == "ip1" ? std::string("127.0.0.2") : std::string(row.ip2));
    // Only an address with a listener can show a probe; for a silent one there is no queue to look
    // at.
    if (!row.mayProbe) {
        EXPECT_FALSE(one.fd && probed(one)) << "ip1 was probed";
        EXPECT_FALSE(two.fd && probed(two)) << "ip2 was probed";
    } else if (two.fd) {
        EXPECT_TRUE(probed(two)) << "ip2 is probed first (and the probe shows in its queue)";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PickAddressTable, ::testing::ValuesIn(kPickRows), zyn::test::RowName());

// The port only decides which service is probed. 0 stands for the record's data port, and the
// choice between the addresses then follows the rules above.
TEST(GetReachableIp, PortZeroIsTheDataPortAndNullIsEmpty)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const zyn::test::Listening data = zyn::test::listenTcp("127.0.0.2", kPort);
    ASSERT_TRUE(data.fd);
    auto record = std::make_shared<zyn::DeviceInfo>();
    record->ip1 = "127.0.0.2";
    record->ip2 = "127.0.0.3";
    record->dataPort = kPort;
    // ip1 answers on the data port, ip2 does not: ip1.
    EXPECT_EQ(zyn::DeviceManager::getReachableIp(record, 0, false), "127.0.0.2");
    // On another port neither answers: ip2.
    EXPECT_EQ(zyn::DeviceManager::getReachableIp(record, kPort + 1, false), "127.0.0.3");
    // With the prefer flag ip2 is returned although ip1 is the one that answers.
    EXPECT_EQ(zyn::DeviceManager::getReachableIp(record, 0, true), "127.0.0.3");
    // A null record gives an empty text, so callers must be ready for a result that is no address.
    EXPECT_EQ(zyn::DeviceManager::getReachableIp(nullptr, 0, false), "");
}

// ---- getWebUrl -----------------------------------------------------------------------------

struct WebRow
{
    const char* name;
    uint16_t httpPort;
    const char* ip2;
    bool ip1Answers;
    // Stored in the record to show that it changes nothing: the port alone picks the scheme.
    bool https;
    const char* expected;
};

void PrintTo(const WebRow& row, std::ostream* os)
{
    *os << row.name;
}

// Port 443 gives https and port 80 gives http, both without a port in the address since these are
// the schemes' defaults; another port is written out, as in 8080. The host is chosen by probing
// the HTTP port, so a silent ip1 gives way to ip2.
const WebRow kWebRows[] = {
    {"port 8080 only ip1", 8080, "", false, false, "http://127.0.0.2:8080/"},
    {"port 443 only ip1", 443, "", false, false, "https://127.0.0.2/"},
    {"port 80 only ip1", 80, "0.0.0.0", false, false, "http://127.0.0.2/"},
    {"https flag plays no part", 80, "", false, true, "http://127.0.0.2/"},
    {"ip1 answers on the http port", 8080, "127.0.0.3", true, false, "http://127.0.0.2:8080/"},
    {"ip1 silent gives ip2", 8080, "127.0.0.3", false, false, "http://127.0.0.3:8080/"},
};

class WebUrlTable : public ::testing::TestWithParam<WebRow>
{};

TEST_P(WebUrlTable, BuildsTheAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const WebRow& row = GetParam();
    zyn::test::Listening one;
    // Only ip1 ever gets a listener. Where it has none, both addresses are silent and ip2 is the
    // expected choice.
    if (row.ip1Answers)
        one = zyn::test::listenTcp("127.0.0.2", row.httpPort);
    zyn::DeviceManager registry;
    auto record = std::make_shared<zyn::DeviceInfo>("02:5A:00:00:00:01");
    record->ip1 = "127.0.0.2";
    record->ip2 = row.ip2;
    record->httpPort = row.httpPort;
    record->https = row.https;
    ASSERT_TRUE(registry.addDevice(record, false));
    // The record was added with an upper-case MAC and is asked for in lower case, so the lookup
    // must ignore the case.
    EXPECT_EQ(registry.getWebUrl("02:5a:00:00:00:01"), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, WebUrlTable, ::testing::ValuesIn(kWebRows), zyn::test::RowName());

// Without a record there is no address to build, and the result is an empty text.
TEST(GetWebUrl, UnknownDeviceAndNullTextAreEmpty)
{
    zyn::DeviceManager registry;
    EXPECT_EQ(registry.getWebUrl("02:5A:00:00:00:09"), "");
    EXPECT_EQ(registry.getWebUrl(static_cast<const char*>(nullptr)), "");
}

// ---- WaitDeviceOffline ---------------------------------------------------------------------

namespace {

// Fixture for the wait tests: a fleet to switch off, and program settings that start out empty.
class OfflineWait : public zyn::test::OperationsTest
{
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        // A time-out setting left over from another test would replace the one passed to the wait
        // and change its outcome.
        zyn::test::clearProgramSettings();
    }

    // A record of the simulated device with its current data port filled in, for the form of the
    // wait that takes a record instead of a MAC.
    zyn::DeviceInfoPtr record(int i) const
    {
        auto r = recordOf(fleet->device(i));
        r->dataPort = fleet->device(i).dataPort;
        return r;
    }
};

} // namespace

// With an offline time of 0 the device need not stay silent for a while; one failed probe is
// enough.
TEST_F(OfflineWait, OfflineTimeZeroIsTrueAtTheFirstFailure)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    refuse(0);
    const auto start = std::chrono::steady_clock::now();
    // The numbers are the offline time and the overall time-out, both in milliseconds. The empty
    // function means that nobody can cancel.
    EXPECT_TRUE(zyn::DeviceManager::WaitDeviceOffline(record(0), 0, 60000, {}));
    // Far below the time-out of 60000 ms: the wait ended on the failure and not on its limit.
    EXPECT_LT(msSince(start), 5000);
    EXPECT_TRUE(logged("device offline, ip: " + fleet->device(0).loopback));
}

// The device answers throughout, so no offline time ever starts and the 1500 ms run out.
TEST_F(OfflineWait, DeviceThatKeepsAnsweringIsFalseAfterTheTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    EXPECT_FALSE(zyn::DeviceManager::WaitDeviceOffline(record(0), 0, 1500, {}));
    EXPECT_TRUE(logged("device not offline, ip: " + fleet->device(0).loopback));
}

// The setting wins over the argument: 1000 ms apply although the caller passes 600000.
TEST_F(OfflineWait, SettingInMillisecondsReplacesTheTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    zyn::test::setProgramSetting("CONFIG", "WaitDeviceOfflineTimeout", "1000");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(zyn::DeviceManager::WaitDeviceOffline(record(0), 0, 600000, {}));
    EXPECT_LT(msSince(start), 10000);
    EXPECT_TRUE(logged("timeout: 1000"));
}

TEST_F(OfflineWait, CountsOfflineOnlyAfterTheWholeOfflineTime)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    // The device goes on answering for 1500 ms and then refuses, while this thread is blocked in
    // the wait.
    std::thread stopAnswering([&] {
        std::this_thread::sleep_for(1500ms);
        fleet->setRefuse(0, true);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool offline = zyn::DeviceManager::WaitDeviceOffline(record(0), 2000, 30000, {});
    const int64_t took = msSince(start);
    // Joined before the checks, so the thread is finished with the fleet whatever they find.
    stopAnswering.join();
    EXPECT_TRUE(offline);
    // The last answer came 1 s in or later; the first failure (2 s in) is not yet offline.
    EXPECT_GE(took, 1000 + 2000);
}

// The device keeps answering and the time-out is a minute, so nothing but the cancel function can
// end this wait early.
TEST_F(OfflineWait, CancelEndsTheWaitAsFalse)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    std::atomic<int> calls{0};
    EXPECT_FALSE(zyn::DeviceManager::WaitDeviceOffline(record(0), 0, 60000, [&] { return ++calls >= 2; }));
    // The function returned true at its second call and must not be asked again after that.
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(logged("cancelled, ip: "));
}

// The two missing cases differ: a MAC the registry does not know counts as offline, while a null
// record gives false. A caller that looks up the record itself must keep this in mind.
TEST_F(OfflineWait, UnknownMacIsOfflineAndNullRecordIsNot)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    EXPECT_TRUE(registry.waitDeviceOffline("02:5A:00:FF:FF:FF", 0, 60000, {}));
    EXPECT_TRUE(logged("not found device, mac: 02:5A:00:FF:FF:FF"));
    EXPECT_FALSE(zyn::DeviceManager::WaitDeviceOffline(zyn::DeviceInfoPtr(), 0, 1000, {}));
}

// The form that takes a MAC watches ip2 when the record has one. Two devices play the two
// addresses, which makes visible which of them was probed.
TEST_F(OfflineWait, ByMacProbesTheSecondAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    // The record's ip2 is device 1, which stops answering; device 0 (its ip1) goes on.
    auto r = std::make_shared<zyn::DeviceInfo>(*record(0));
    r->ip2 = fleet->device(1).loopback;
    ASSERT_TRUE(registry.addDevice(r, false));
    // Device 0 keeps answering at ip1, so a wait that watched that address would run into its
    // time-out and give false.
    refuse(1);
    EXPECT_TRUE(registry.waitDeviceOffline(mac(0), 0, 5000, {}));
    EXPECT_TRUE(logged("device offline, ip: " + fleet->device(1).loopback));
}
