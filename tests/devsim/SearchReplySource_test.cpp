// What a searcher sees of a fleet: every device answers from its own address, whether the
// fleet runs in one process or is split over several, and the split fleet is the same devices.

#include "devsim/FleetProcesses.h"

#include "../support/DevsimFleet.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <pugixml.hpp>

#include <chrono>
#include <map>

namespace {

using zyn::platform::UniqueFd;

// Ceiling on one search, used up only when fewer MACs than expected have answered; a complete set
// ends the wait early.
constexpr auto kAllAnswerWithin = std::chrono::seconds(20);

// MAC -> the address its answer came from, for one search request sent to the fleet's group.
std::map<std::string, std::string> searchOnce(const devsim::FleetOptions& o, size_t expected)
{
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    // The port is left at 0, so the kernel picks a free one and the devices' replies come back to
    // it.
    bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(o.searchPort);
    inet_pton(AF_INET, o.group.c_str(), &group.sin_addr);
    const std::string request = R"(<searchRequest seq="1" attempt="0" spread="50" flags="32"/>)";
    sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    std::map<std::string, std::string> from;
    const auto deadline = std::chrono::steady_clock::now() + kAllAnswerWithin;
    char buf[8192];
    // The map counts distinct MACs, so a device that answers twice cannot stand in for one that is
    // silent.
    while (from.size() < expected && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd.get(), POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        pugi::xml_document doc;
        if (n <= 0 || !doc.load_buffer(buf, static_cast<size_t>(n)))
            continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        // An answer without a MAC lands under the empty key, and a later answer for the same MAC
        // replaces the earlier address.
        from[doc.document_element().attribute("mac").value()] = address;
    }
    return from;
}

// `processes` is the expected result, `devices` divided by `perProcess` and rounded up: 7 devices
// at 3 each need 3 processes, since two would hold only 6.
struct SourceRow
{
    const char* name;
    int devices;
    int perProcess;
    int processes;
};
void PrintTo(const SourceRow& row, std::ostream* os)
{
    *os << row.name;
}

const SourceRow kSourceRows[] = {
    {"one process", 6, 6, 1},
    {"split over three processes", 6, 2, 3},
    {"split unevenly", 7, 3, 3},
};

class SearchReplySourceTable : public ::testing::TestWithParam<SourceRow>
{};

TEST_P(SearchReplySourceTable, EveryDeviceAnswersFromItsOwnAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SourceRow& row = GetParam();
    devsim::FleetOptions o;
    o.count = row.devices;
    o.password = "Pw-for-tests-6";
    devsim::FleetProcesses fleet(o, row.perProcess);
    std::string error;
    ASSERT_TRUE(fleet.start(&error)) << error;
    EXPECT_EQ(fleet.processes(), row.processes);
    std::map<std::string, std::string> expected;
    for (int n = 0; n < row.devices; ++n) {
        char mac[18];
        // The last byte is the index plus one, so n = 6 gives 02:5A:00:00:00:07 at offset 6 from
        // the base. The digits are upper case because the maps compare keys as exact text.
        std::snprintf(mac, sizeof mac, "02:5A:00:00:00:%02X", static_cast<unsigned>(1 + n) & 0xFFu);
        expected[mac] = devsim::loopbackAddressAt(o.base, static_cast<uint32_t>(n));
    }
    EXPECT_EQ(searchOnce(o, expected.size()), expected);
    fleet.stop();
    // searchOnce stops reading once it has enough MACs, so this total is what catches a device
    // that replied more than once to the single request.
    EXPECT_EQ(fleet.searchRepliesSent(), static_cast<uint64_t>(row.devices));
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchReplySourceTable, ::testing::ValuesIn(kSourceRows),
                         zyn::test::RowName());

} // namespace
