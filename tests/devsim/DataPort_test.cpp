// The private protocol of the simulated devices' data port, spoken by hand over a raw socket.
#include "devsim/DataProtocol.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PeerReads.h"
#include "../support/PrivateNetns.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zyn::test {
namespace {

// Writes the lowest byte first, whatever the byte order of the machine: le(0x101) gives the bytes
// 01 01 00 00.
std::string le(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

using devsim::wordAt;

// The length counts the body without the 8 bytes of the head. An empty body therefore gives a bare
// head with length 0, which the protocol uses as a keep-alive.
std::string framed(const std::string& body)
{
    return "1111" + le(static_cast<uint32_t>(body.size())) + body;
}

// The profile must be the one the device announces, since the login fields are computed from it as
// well as from the password.
std::string loginPacket(const std::string& user, const std::string& password,
                        const devsim::HelloProfile& profile)
{
    const auto [u, p] = devsim::expectedLoginFields(user, password, profile, false);
    std::string record = le(0) + u + p;
    // Filled up with zeros to the fixed 116 bytes, the same number that the header below states as
    // the body size. The finished packet has 8 + 16 + 116 = 140 bytes.
    record.resize(116, '\0');
    return framed(le(0x101) + le(0) + le(0) + le(116) + record);
}

// Returns an empty descriptor when the connect fails, so the caller has to check it or notice that
// no hello arrives.
platform::UniqueFd connectTo(const std::string& address)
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

// recv() returns 0 when the peer has closed in an orderly way. Bytes that are still unread would
// make this false, so the hello must be read before calling it.
bool closedByPeer(int fd)
{
    char c;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 2000) == 1 && recv(fd, &c, 1, 0) == 0;
}

TEST(DataPort, HelloCarriesTheProfile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::HelloProfile p = fleet->helloProfile(0);
    p.encryptType = devsim::kDataEncryptXor;
    p.digestMode = 2;
    p.deviceValue = 0xABCDEF;
    // Set before connecting, because the device sends its hello as soon as a connection opens.
    fleet->setHelloProfile(0, p);
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    ASSERT_TRUE(fd);
    const std::string hello = readFor(fd.get(), 64);
    ASSERT_EQ(hello.size(), 64u);
    EXPECT_EQ(wordAt(hello, 12), 3u);
    EXPECT_EQ(wordAt(hello, 24), devsim::kDataEncryptXor);
    EXPECT_EQ(hello.substr(28, 4), std::string(p.key.begin(), p.key.end()));
    // The word at 44 is little-endian, so the shift by 8 drops byte 44 and leaves bytes 45 to 47,
    // here EF CD AB.
    EXPECT_EQ(wordAt(hello, 44) >> 8, 0xABCDEFu) << "24-bit value at 45, low byte first";
    EXPECT_EQ(hello[52], 2);
}

TEST(DataPort, KeepAlivesAreIgnoredAndTheLoginIsJournalledAndAnswered)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    ASSERT_TRUE(fd);
    ASSERT_EQ(readFor(fd.get(), 64).size(), 64u);
    // The keep-alive and the login go out in one write, so the device also has to separate two
    // packets that arrive together.
    const std::string request = framed("") + loginPacket("admin", kFleetPassword, fleet->helloProfile(0));
    ASSERT_TRUE(platform::writeAll(fd.get(), request.data(), request.size()));
    // 8 bytes of head, 16 of header and 128 of body.
    const std::string reply = readFor(fd.get(), 8 + 16 + 128);
    ASSERT_EQ(reply.size(), 8u + 16 + 128);
    EXPECT_EQ(reply.substr(0, 4), "1111");
    EXPECT_EQ(wordAt(reply, 8), 0x01000101u);
    EXPECT_EQ(wordAt(reply, 8 + 16 + 44), 0x05020000u);
    // The journal is read after the reply has arrived, so the login has been handled by then.
    const auto commands = devsim::dataCommands(fleet->journal(), 0);
    ASSERT_EQ(commands.size(), 1u) << "the keep-alive is no command";
    EXPECT_EQ(commands[0].code, 0x101u);
    EXPECT_EQ(commands[0].body.size(), 116u);
}

TEST(DataPort, LargePacketsGoAsFragmentsInAlternatingSlots)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs knobs;
    // The login reply has 16 + 128 = 144 bytes, which is more than 100 and so needs two fragments.
    knobs.fragmentBytes = 100;
    fleet->setDataKnobs(0, knobs);
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    ASSERT_EQ(readFor(fd.get(), 64).size(), 64u);
    const std::string login = loginPacket("admin", kFleetPassword, fleet->helloProfile(0));
    // Each of the two fragments brings an 8-byte head and a 24-byte fragment header; together they
    // carry the 144 bytes of the reply, 208 bytes in all.
    const size_t fragmentsBytes = 2 * (8 + 24) + 144;
    // The same login is sent twice on one connection: the first reply uses slot 0 and the second
    // slot 1.
    for (uint32_t slot : {0u, 1u}) {
        ASSERT_TRUE(platform::writeAll(fd.get(), login.data(), login.size()));
        const std::string reply = readFor(fd.get(), fragmentsBytes);
        ASSERT_EQ(reply.size(), fragmentsBytes);
        // A length of -1 marks a fragment. The fragment header follows at offset 8 with the count,
        // the total and the slot.
        EXPECT_EQ(static_cast<int32_t>(wordAt(reply, 4)), -1);
        EXPECT_EQ(wordAt(reply, 8 + 4), 2u) << "count";
        EXPECT_EQ(wordAt(reply, 8 + 8), 144u) << "total";
        EXPECT_EQ(wordAt(reply, 8 + 20), slot);
    }
}

TEST(DataPort, WrongPasswordIsRefusedWithCode2)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    ASSERT_EQ(readFor(fd.get(), 64).size(), 64u);
    const std::string login = loginPacket("admin", "wrong", fleet->helloProfile(0));
    ASSERT_TRUE(platform::writeAll(fd.get(), login.data(), login.size()));
    const std::string reply = readFor(fd.get(), 8 + 16 + 4);
    EXPECT_EQ(wordAt(reply, 8), 0x01000102u);
    // Offset 24 is the first word of the body, after 8 bytes of head and 16 of header.
    EXPECT_EQ(wordAt(reply, 24), 2u);
}

TEST(DataPort, NoHelloKnobAndBadHeadAndCloseNow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs knobs;
    knobs.noHello = true;
    fleet->setDataKnobs(0, knobs);
    platform::UniqueFd quiet = connectTo(fleet->device(0).loopback);
    // Waits just 300 ms, because here the expected outcome is that nothing comes.
    EXPECT_EQ(readFor(quiet.get(), 64, 300), "");
    // The size is given explicitly because the text contains zero bytes. The length is a valid 0,
    // so the wrong mark "2222" is the fault the device reacts to.
    ASSERT_TRUE(platform::writeAll(quiet.get(), "2222\0\0\0\0", 8));
    EXPECT_TRUE(closedByPeer(quiet.get())) << "a bad head closes the connection";

    // Default knobs bring the hello back for the next connection.
    fleet->setDataKnobs(0, {});
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    // Takes the hello off the socket, so that closedByPeer() meets the end of the stream and not
    // leftover data.
    ASSERT_EQ(readFor(fd.get(), 64).size(), 64u);
    fleet->closeDataConnections(0);
    EXPECT_TRUE(closedByPeer(fd.get()));
}

std::string commandPacket(uint32_t code, const std::string& body = {})
{
    return framed(devsim::dataCommandPacket(code, body));
}

// The code of each whole packet in `wire`, in order.
std::vector<uint32_t> codesIn(const std::string& wire)
{
    std::vector<uint32_t> codes;
    // A packet occupies 8 bytes plus its stated length, and its code is the first word of the
    // body. Three packets of 28 bytes are thus read at 0, 28 and 56. Fragments do not fit this
    // walk, as their length word is -1.
    for (size_t at = 0; at + 8 <= wire.size(); at += 8 + wordAt(wire, at + 4))
        codes.push_back(wordAt(wire, at + 8));
    return codes;
}

TEST(DataPort, FormatResultComesAfterItsDelay)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    using Clock = std::chrono::steady_clock;
    auto fleet = startFleet({.count = 1});
    devsim::DataKnobs knobs;
    knobs.formatResult = 5;
    knobs.formatResultDelayMs = 300;
    fleet->setDataKnobs(0, knobs);
    platform::UniqueFd fd = connectTo(fleet->device(0).loopback);
    ASSERT_EQ(readFor(fd.get(), 64).size(), 64u);
    // Taken before the write, so the measured time cannot come out shorter than the device's own
    // wait.
    const auto sent = Clock::now();
    ASSERT_TRUE(platform::writeAll(fd.get(), commandPacket(0x504).data(), commandPacket(0x504).size()));
    // Three packets, the start and two percentages, each with 8 bytes of head, 16 of header and
    // one 4-byte word. Reading exactly these 84 bytes leaves the result for the next read.
    constexpr size_t kProgressBytes = 3 * (8 + 20);
    const std::string progress = readFor(fd.get(), kProgressBytes);
    EXPECT_EQ(codesIn(progress), (std::vector<uint32_t>{0x01000504, 0x01000506, 0x01000506}));
    const std::string result = readFor(fd.get(), 8 + 20, 5000);
    // devsim's timers count whole milliseconds of its clock, so the delay may end up to 1 ms early.
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(299)) << "the result waits for its delay";
    ASSERT_EQ(codesIn(result), std::vector<uint32_t>{0x01000505});
    EXPECT_EQ(wordAt(result, 24), 5u);
}

// Two previews of one device, each on a data connection of its own: the journal tells the commands
// of one from those of the other.
TEST(DataPort, JournalNamesTheConnectionOfEachCommand)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    // The length is passed because the text begins with a zero byte, at which a plain C string
    // would end.
    const std::string stream1("\0\1\0\0", 4);
    platform::UniqueFd first = connectTo(fleet->device(0).loopback);
    platform::UniqueFd second = connectTo(fleet->device(0).loopback);
    // Reading both hellos first makes sure that the device has accepted both connections before
    // any command is sent.
    for (int fd : {first.get(), second.get()}) {
        ASSERT_EQ(readFor(fd, 64).size(), 64u);
        const std::string open = commandPacket(0x201, stream1);
        ASSERT_TRUE(platform::writeAll(fd, open.data(), open.size()));
    }
    // Two commands in one write, both on the first connection; 0x7777 is a code the device does
    // not know.
    const std::string close = commandPacket(0x202, stream1) + commandPacket(0x7777);
    ASSERT_TRUE(platform::writeAll(first.get(), close.data(), close.size()));
    std::vector<devsim::DataCommand> commands;
    // The device works through the commands in its own time, so the test waits until the journal
    // holds all four: two opens, one close and the unknown one. The last copy read stays in
    // commands for the checks below.
    ASSERT_TRUE(
        eventually([&] { return (commands = devsim::dataCommands(fleet->journal(), 0)).size() == 4; }));
    std::map<uint32_t, std::vector<int>> connections; // by code
    for (const devsim::DataCommand& c : commands)
        connections[c.code].push_back(c.connection);
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(connections[0x201].size(), 2u);
    EXPECT_NE(connections[0x201][0], connections[0x201][1]);
    // Numbered as the device accepts them: the first connection has the lower number.
    const int firstConnection = std::min(connections[0x201][0], connections[0x201][1]);
    EXPECT_GT(firstConnection, 0);
    EXPECT_EQ(connections[0x202], std::vector<int>{firstConnection}) << "closed on the first";
    EXPECT_EQ(connections[0x7777], std::vector<int>{firstConnection}) << "an unknown command too";
}

} // namespace
} // namespace zyn::test
