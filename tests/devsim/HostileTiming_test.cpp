// The hostile-timing knobs of the simulated devices' data port, read over a raw socket: a hello or
// an answer trickled one byte at a time, and the floods that replace every answer from the chosen
// step on.
#include "devsim/DataProtocol.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zyn::test {
namespace {

using Clock = std::chrono::steady_clock;

// A command the device answers from its answers knob.
std::string hostilePacket(uint32_t code)
{
    // Four words make a 16-byte body, and only the first, the command code, differs between
    // callers.
    const std::string body = devsim::word(code) + devsim::word(0) + devsim::word(0) + devsim::word(0);
    // The length word counts the body alone, so it holds 16 and the whole packet is 4 + 4 + 16 =
    // 24 bytes.
    return "1111" + devsim::word(static_cast<uint32_t>(body.size())) + body;
}

// Returns an empty descriptor when the connect fails, so each test asserts on it before reading.
// The port is fixed, so the device must have its data port on 9008.
platform::UniqueFd hostileConnect(const std::string& address)
{
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9008);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        fd.reset();
    return fd;
}

// What arrives until `size` bytes are in or `ms` have passed.
std::string readFor(int fd, size_t size, int ms)
{
    std::string out;
    char buffer[4096];
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < size && Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        // The cast cuts to whole milliseconds, so in the last one `left` is 0, and it can turn
        // negative if the deadline passes after the loop's check. A negative timeout would make
        // poll wait without end, hence the floor of 1. A time-out or an interrupted call goes back
        // to the loop's own deadline test.
        if (poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left.count()))) != 1)
            continue;
        // The cap keeps bytes past `size` in the socket, so a later call on the same connection
        // goes on exactly where this one stopped.
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        // A closed connection or an error ends the read early, and the caller sees it as a result
        // shorter than `size`.
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(DataHostile, TrickledHelloComesOneByteAtATime)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs k;
    // Step 0 is the hello itself, so the trickle shows before the client has sent anything.
    k.hostileStep = 0;
    k.trickleMs = 40;
    fleet->setDataKnobs(0, k);
    platform::UniqueFd fd = hostileConnect(fleet->device(0).loopback);
    ASSERT_TRUE(fd);
    // At 40 ms a byte, 400 ms bring about 10 of the 64 bytes. The bound of 20 leaves room for
    // jitter, yet a hello sent in one piece would break it.
    const std::string early = readFor(fd.get(), 64, 400);
    EXPECT_GE(early.size(), 1u);
    EXPECT_LT(early.size(), 20u) << "about one byte every 40 ms";
    // The rest needs about 54 x 40 ms, a little over 2 seconds, so 10 seconds leave a slow machine
    // ample time.
    const std::string rest = readFor(fd.get(), 64 - early.size(), 10000);
    EXPECT_EQ(early.size() + rest.size(), 64u) << "the whole hello, in the end";
    EXPECT_EQ(devsim::wordAt(early + rest, 12), 3u) << "the hello's protocol version";
}

TEST(DataHostile, TrickleFromTheFirstAnswerLeavesTheHelloWhole)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs k;
    // Step 1 is the answer to the first command; the hello comes before it and must arrive
    // untouched.
    k.hostileStep = 1;
    k.trickleMs = 40;
    k.answers[0x40E] = {devsim::dataCommandPacket(0x0100040E, std::string(32, 'r'))};
    fleet->setDataKnobs(0, k);
    platform::UniqueFd fd = hostileConnect(fleet->device(0).loopback);
    ASSERT_TRUE(fd);
    // A trickled hello would take about 64 x 40 ms = 2.5 seconds, so all 64 bytes within 2 seconds
    // show that it was not slowed.
    EXPECT_EQ(readFor(fd.get(), 64, 2000).size(), 64u);
    const std::string packet = hostilePacket(0x40E);
    ASSERT_EQ(send(fd.get(), packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
    // The whole answer is 56 bytes: 8 of framing, 16 of command head and the 32 of 'r'. As with
    // the hello, 400 ms should bring only about 10 of them.
    const std::string early = readFor(fd.get(), 56, 400);
    EXPECT_GE(early.size(), 1u);
    EXPECT_LT(early.size(), 20u);
}

struct FloodRow
{
    const char* name;
    devsim::DataFlood flood;
    // It is compared as a signed number, since the orphan fragments carry -1 here. 0 means that no
    // body follows.
    int32_t headLength; // of every packet of the flood
    // Not used for the keep-alives, which have no body to look into.
    uint32_t firstWord; // of a body: the fragment's packet id (top half) or the command code
};
// GoogleTest finds this overload by the row's type and prints the name in a failure instead of the
// struct's raw bytes.
void PrintTo(const FloodRow& row, std::ostream* os)
{
    *os << row.name;
}
const FloodRow kFloodRows[] = {
    {"keep-alives", devsim::DataFlood::KeepAlives, 0, 0},
    {"orphan fragments", devsim::DataFlood::OrphanFragments, -1, 0xFFFF0000},
    {"unwanted packets", devsim::DataFlood::UnwantedPackets, 20, 0x01000FF0},
};

class DataFloods : public ::testing::TestWithParam<FloodRow>
{};

// From the first command on, the flood replaces its answer and keeps coming without pause.
TEST_P(DataFloods, ReplaceTheAnswersWithoutPause)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs k;
    k.hostileStep = 1;
    k.flood = GetParam().flood;
    // A real answer is set up under the same command, so that the missing "never" shows the flood
    // took its place.
    k.answers[0x40E] = {devsim::dataCommandPacket(0x0100040E, "never")};
    fleet->setDataKnobs(0, k);
    platform::UniqueFd fd = hostileConnect(fleet->device(0).loopback);
    ASSERT_TRUE(fd);
    ASSERT_EQ(readFor(fd.get(), 64, 2000).size(), 64u);
    // Here the time-out is the expected result: a single byte within 300 ms would mean that the
    // flood began before a command was sent.
    EXPECT_EQ(readFor(fd.get(), 1, 300).size(), 0u) << "nothing before the hostile step";
    const std::string packet = hostilePacket(0x40E);
    ASSERT_EQ(send(fd.get(), packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
    const std::string flood = readFor(fd.get(), 256 * 1024, 5000);
    ASSERT_EQ(flood.size(), 256u * 1024u) << "a flood keeps coming";
    EXPECT_EQ(flood.find("never"), std::string::npos) << "no answer among it";
    EXPECT_EQ(flood.compare(0, 4, "1111"), 0);
    EXPECT_EQ(static_cast<int32_t>(devsim::wordAt(flood, 4)), GetParam().headLength);
    // A fragment is compared by its top half only, since the low half of that word is not fixed by
    // the row; the other floods must match in all 32 bits.
    const uint32_t mask = GetParam().flood == devsim::DataFlood::OrphanFragments ? 0xFFFF0000 : ~0u;
    if (GetParam().headLength != 0) {
        EXPECT_EQ(devsim::wordAt(flood, 8) & mask, GetParam().firstWord);
    } else {
        // Without a body a packet is just 8 bytes, so the marker of the next one stands at offset
        // 8.
        EXPECT_EQ(flood.compare(8, 4, "1111"), 0) << "keep-alive behind keep-alive";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataFloods, ::testing::ValuesIn(kFloodRows), RowName());

} // namespace
} // namespace zyn::test
