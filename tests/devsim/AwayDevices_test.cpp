// Devices that are away, as seen from the network: a silent device whose listener never accepts a
// connect, and the two forms of reboot (refusing at once, or silent like a device powering down),
// both back with a later boot time.
#include "devsim/Fleet.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// Refused stands for any connect that fails, not just for a refusal by the peer; TimedOut means
// that nothing was decided in the time given.
enum class Connect { Accepted, Refused, TimedOut };

// The address must be dotted IPv4 text, as names are not resolved. The port is given in host byte
// order and converted here.
sockaddr_in addressOf(const std::string& address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// What a connect to address:port meets within `ms`.
Connect connectWithin(const std::string& address, uint16_t port, int ms)
{
    // Non-blocking, so that connect() returns at once and the poll below sets the time limit. A
    // blocking connect to a silent device would wait for the kernel's own, much longer, time-out.
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in a = addressOf(address, port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return Connect::Accepted;
    if (errno != EINPROGRESS)
        return Connect::Refused;
    // The socket becomes writable when the connect has ended, whether it succeeded or failed, so a
    // result of 1 does not yet mean accepted.
    pollfd p{fd.get(), POLLOUT, 0};
    if (poll(&p, 1, ms) != 1)
        return Connect::TimedOut;
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the finished connect: 0 for success, otherwise the error.
    getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? Connect::Accepted : Connect::Refused;
}

// The addresses of the devices that answer one search request within `ms`.
std::set<std::string> searchAnswers(const devsim::Fleet& fleet, int ms)
{
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Port 0 lets the kernel choose a free port. The devices' answers come back to it.
    const sockaddr_in local = addressOf("127.0.0.1", 0);
    bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    ip_mreqn out{};
    out.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
    // Sends the multicast request out through the loopback interface instead of leaving the choice
    // to the routing table.
    setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    // Static, so successive searches carry different sequence numbers.
    static int seq = 0;
    const std::string request = "<searchRequest seq=\"" + std::to_string(++seq) + "\" spread=\"0\"/>";
    const sockaddr_in group = addressOf(fleet.options().group, fleet.options().searchPort);
    sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group),
           sizeof group);
    std::set<std::string> from;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The loop uses up the whole time even after an answer, since it cannot know how many devices
    // will reply. The short poll of 20 ms keeps it from overrunning the end by much.
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd.get(), POLLIN, 0};
        if (poll(&p, 1, 20) != 1)
            continue;
        char buffer[65536];
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        if (recvfrom(fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size) <= 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        // A set, so a device that answers twice is listed once.
        from.insert(text);
    }
    return from;
}

// Ten rounds of ten attempts make the hundred. Each must run into its 30 ms limit, so the attempts
// alone take about 3 seconds.
TEST(AwayDevices, ASilentDeviceAcceptsNoneOfAHundredConnects)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    const devsim::DeviceState d = fleet->device(0);
    // Right after the knob: the listener is swapped for a silent one, with no moment in between in
    // which a connect is answered. Switched back and forth to meet that moment again and again.
    for (int round = 0; round < 10; ++round) {
        fleet->setOffline(0, true);
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Even attempts go to the HTTP port and odd ones to the data port, so both listeners
            // are covered in each round.
            const uint16_t port = attempt % 2 ? d.dataPort : d.httpPort;
            ASSERT_EQ(connectWithin(d.loopback, port, 30), Connect::TimedOut) << round << " " << attempt;
        }
        fleet->setOffline(0, false);
        // Also makes sure that the listener is really back before the next round silences it
        // again.
        ASSERT_EQ(connectWithin(d.loopback, d.httpPort, 5000), Connect::Accepted) << "back";
    }
}

// One form of reboot and what a connect meets while it lasts.
struct RebootRow
{
    const char* name;
    devsim::RebootForm form;
    Connect meanwhile;
};
// Lets GoogleTest print the row's name in a failure message instead of its raw bytes.
void PrintTo(const RebootRow& row, std::ostream* os)
{
    *os << row.name;
}

const RebootRow kRebootRows[] = {
    {"refusing", devsim::RebootForm::Refusing, Connect::Refused},
    {"silent", devsim::RebootForm::Silent, Connect::TimedOut},
};

class RebootTable : public testing::TestWithParam<RebootRow>
{};

TEST_P(RebootTable, ConnectsMeetTheFormAndTheDeviceReturnsWithALaterBootTime)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 2});
    // A copy taken before the reboot; its boot time is the one compared at the end.
    const devsim::DeviceState d = fleet->device(0);
    const std::string other = fleet->device(1).loopback;
    // The device must be seen answering first, otherwise its absence during the reboot would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return searchAnswers(*fleet, 300).count(d.loopback) == 1; }, 5s));

    fleet->reboot(0, 2, GetParam().form);
    EXPECT_TRUE(fleet->rebooting(0));
    // The checks made while the device is away take about 300 + 300 + 500 ms at most. The reboot
    // has to outlast them, so longer waits here would need a longer reboot.
    EXPECT_EQ(connectWithin(d.loopback, d.httpPort, 300), GetParam().meanwhile);
    EXPECT_EQ(connectWithin(d.loopback, d.dataPort, 300), GetParam().meanwhile);
    const std::set<std::string> answers = searchAnswers(*fleet, 500);
    EXPECT_EQ(answers.count(d.loopback), 0u) << "no search answer while away";
    // Shows that the request did reach the network, so the missing answer above is due to the
    // reboot.
    EXPECT_EQ(answers.count(other), 1u) << "the other device answers";

    ASSERT_TRUE(eventually([&] { return !fleet->rebooting(0); }, 10s));
    EXPECT_TRUE(
        eventually([&] { return connectWithin(d.loopback, d.httpPort, 1000) == Connect::Accepted; }, 5s));
    EXPECT_GT(fleet->device(0).bootTime, d.bootTime);
    EXPECT_TRUE(eventually([&] { return searchAnswers(*fleet, 300).count(d.loopback) == 1; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Rows, RebootTable, testing::ValuesIn(kRebootRows), RowName());

} // namespace
} // namespace zyn::test
