// Faults of the simulated devices that would weaken every test standing on them, each inside a
// private network namespace: a client hanging up on HTTPS, an address outside 127/8, the offline
// knob, and a fleet stopped and started again.

#include "devsim/Fleet.h"
#include "platform/PindleSearch.h"

#include "../support/PrivateNetns.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

using devsim::test::runCurl;
using namespace std::chrono_literals;

namespace {

const std::string kFaultsPassword = "Pw-for-tests-4";

std::unique_ptr<devsim::Fleet> startFleet(int count, bool https = false)
{
    devsim::FleetOptions o;
    o.count = count;
    o.password = kFaultsPassword;
    o.https = https;
    auto fleet = std::make_unique<devsim::Fleet>(o);
    std::string error;
    // EXPECT, because ASSERT needs a function returning void. The fleet is therefore returned even
    // when its start failed, and the test goes on to fail at its first request.
    EXPECT_TRUE(fleet->start(&error)) << error;
    return fleet;
}

// Builds the address from the loopback address the device serves on, not from its configured ip,
// so it stays reachable after a test changes the latter.
std::string url(const devsim::DeviceState& d, const std::string& api, bool https = false)
{
    return std::string(https ? "https" : "http") + "://" + d.loopback + ":"
           + std::to_string(https ? d.httpsPort : d.httpPort) + "/" + api;
}

// The search-library reports of one test.
struct Reports
{
    // Guards `list`, which the library's callback fills while the test waits in wait().
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, std::string>> list; // type, document

    // `user` is the Reports object given to PINDLE_SEARCH_Initial, so that object must live until
    // PINDLE_SEARCH_Quit. The text is copied into the list, as the pointer is not kept.
    static void callback(const char*, int type, const char* xml, void* user)
    {
        auto* self = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->list.emplace_back(type, xml);
        self->cv.notify_all();
    }

    // The first document of `type` within `limit`, or "".
    std::string wait(int type, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::string found;
        // The condition is tested before the first sleep, so a report that came before this call
        // is found at once. An empty document counts as not yet arrived, and after the limit the
        // result is "".
        cv.wait_for(lock, limit, [&] {
            for (const auto& [t, xml] : list)
                if (t == type)
                    found = xml;
            return !found.empty();
        });
        return found;
    }
};

// A path that does not exist gives "", since pugixml returns null nodes whose text is empty; a
// malformed document therefore shows up as a failed comparison.
std::string field(const std::string& xml, const char* path)
{
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    return doc.first_element_by_path(path).text().get();
}

} // namespace

TEST(FleetFaults, AnHttpsClientHangingUpNeverRaisesSigpipe)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // With the default action, a write to a connection the client has closed would kill this
    // process, so a missing guard in the server ends the test instead of passing unseen.
    std::signal(SIGPIPE, SIG_DFL); // the tool's own processes do not ignore it either
    auto fleet = startFleet(1, true);
    const devsim::DeviceState d = fleet->device(0);
    // Each curl run's limit only bounds a failing run: a TLS handshake with a device under
    // ThreadSanitizer on a loaded machine takes seconds.
    // Clients that refuse the certificate hang up in the middle of the handshake.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(runCurl({"--max-time", "30", url(d, "GetLoadInfo", true)}).exitCode, 0);
    // A client that drops a large reply after its head.
    fleet->modify(0, [](devsim::DeviceState& s) { s.configFile.assign(8 << 20, 'c'); });
    // The reply is 8 << 20 = 8388608 bytes against a limit of 1000, so curl gives up with its code
    // 63, file size exceeded, while the device still has data to send.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runCurl({"-k", "--digest", "-u", "admin:" + kFaultsPassword, "--max-filesize", "1000",
                           "--max-time", "30", url(d, "ExportSetting", true)})
                      .exitCode,
                  63);
    EXPECT_EQ(runCurl({"-k", "--max-time", "30", url(d, "GetLoadInfo", true)}).httpStatus, 200)
        << "still serving";
}

TEST(FleetFaults, AnAddressOutside127IsPayloadOnly)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The settings are changed before PINDLE_SEARCH_Initial, so the library starts with them; "lo"
    // is the interface on which the devices live.
    auto s = zyn::platform::searchSettings();
    s.interfaces = {"lo"};
    s.spreadMs = 50;
    zyn::platform::setSearchSettings(s);
    auto fleet = startFleet(1);
    // Noted before the address is changed, to compare with what the device reports afterwards.
    const std::string loopback = fleet->device(0).loopback;
    Reports reports;
    PINDLE_SEARCH_Initial(&Reports::callback, &reports, 32);

    // The last byte is the device's index plus one, so 01 addresses device 0.
    const unsigned char mac[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};
    const std::string xml =
        "<searchSetIP password=\"" + kFaultsPassword + "\" ipAddr=\"192.168.77.5\" dhcpSwitch=\"false\"/>";
    ASSERT_TRUE(PINDLE_SET_CONFIG(mac, xml.c_str()));
    const std::string reply = reports.wait(PINDLE_REPORT_SETIP_REPLY, 3s);
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(reply.find("result=\"ok\""), std::string::npos) << reply;
    EXPECT_EQ(fleet->device(0).ip, "192.168.77.5") << "kept as payload";
    EXPECT_EQ(field(reply, "multicastSearchResult/tcpIp/ipAddr/item/ip"), loopback) << "reported: loopback";

    // A search made after the change: the found report must carry the loopback address as well,
    // not just the reply to the setting.
    PINDLE_SEARCH_Manual();
    const std::string found = reports.wait(PINDLE_REPORT_FOUND, 3s);
    EXPECT_EQ(field(found, "multicastSearchResult/tcpIp/ipAddr/item/ip"), loopback);
    EXPECT_EQ(runCurl({"--max-time", "5", url(fleet->device(0), "GetLoadInfo")}).httpStatus, 200);
    // The library holds a pointer to `reports`, a local of this test, and has to let go of it
    // before the test returns.
    PINDLE_SEARCH_Quit();
}

TEST(FleetFaults, AnOfflineDeviceIsSilentAndARefusingOneRefuses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet(2);
    const devsim::DeviceState d = fleet->device(0);
    // With a telnet address curl opens a bare TCP connection, which is enough to probe a port that
    // does not speak HTTP.
    const std::string data = "telnet://" + d.loopback + ":" + std::to_string(d.dataPort);
    fleet->setOffline(0, true); // in force when it returns
    // Code 28 alone does not tell how long curl waited. The 900 ms floor, just under the 1 s
    // connect timeout, shows that the attempt met silence.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(runCurl({"--connect-timeout", "1", url(d, "GetLoadInfo")}).exitCode, 28) << "connect timed out";
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
    EXPECT_EQ(runCurl({"--connect-timeout", "1", url(d, "GetLoadInfo")}).exitCode, 28) << "every time";
    EXPECT_EQ(runCurl({"--connect-timeout", "1", data}).exitCode, 28) << "the data port too";
    EXPECT_EQ(runCurl({"--max-time", "30", url(fleet->device(1), "GetLoadInfo")}).httpStatus, 200)
        << "the others serve";

    // Offline is lifted before refusing is turned on, so that code 7, could not connect, is due to
    // the refusal and not mixed with the silence that gives 28.
    fleet->setOffline(0, false);
    fleet->setRefuse(0, true);
    EXPECT_EQ(runCurl({"--connect-timeout", "1", url(d, "GetLoadInfo")}).exitCode, 7) << "refused at once";
    fleet->setRefuse(0, false);
    EXPECT_EQ(runCurl({"--max-time", "30", url(d, "GetLoadInfo")}).httpStatus, 200);
}

TEST(FleetFaults, StopThenStartServesTheSameFleet)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet(3);
    // A change made while running, to show that the device states outlive stop() and are not built
    // anew by start().
    fleet->modify(1, [](devsim::DeviceState& d) { d.devName = "Kept"; });
    fleet->stop();
    EXPECT_EQ(runCurl({"--max-time", "5", url(fleet->device(0), "GetLoadInfo")}).exitCode, 7) << "stopped";
    std::string error;
    ASSERT_TRUE(fleet->start(&error)) << error;
    EXPECT_EQ(fleet->count(), 3);
    EXPECT_EQ(fleet->device(1).devName, "Kept");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runCurl({"--max-time", "5", url(fleet->device(i), "GetLoadInfo")}).httpStatus, 200) << i;
    // A second round without changes, to show that a restarted fleet can be stopped and started
    // again.
    fleet->stop();
    ASSERT_TRUE(fleet->start(&error)) << error;
    EXPECT_EQ(fleet->count(), 3);
}
