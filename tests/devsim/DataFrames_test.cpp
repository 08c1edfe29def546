// Packets a simulated device sends on its own: live frames with their enciphered start in the
// digest modes, and packets injected into an open data connection.
#include "devsim/DataProtocol.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include "platform/TextCore.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

namespace zyn::test {
namespace {

// The 16-byte packet header plus 40 bytes of frame information, so the picture data starts at
// offset 56.
constexpr size_t kHeader = 16 + 40;

// The time stamp has eight different bytes, so a wrong byte order would show in the packet. Unless
// a test asks for another fill, the data is all zeros, which makes enciphered parts easy to tell
// from clear ones.
devsim::LiveFrame frameOf(uint8_t kind, bool key, size_t size, char fill = '\0')
{
    devsim::LiveFrame f;
    f.kind = kind;
    f.keyFrame = key ? 1 : 0;
    f.width = 640;
    f.timestampUs = 0x1122334455667788ull;
    f.bytes.assign(size, fill);
    return f;
}

devsim::HelloProfile digest(uint8_t mode)
{
    devsim::HelloProfile p;
    p.digestMode = mode;
    // The digits of this decimal number appear in the key of the openssl command below, so the
    // expected cipher text there holds for this value alone.
    p.deviceValue = 1193046;
    return p;
}

TEST(LiveFramePacket, LaysOutTheHeaderAndTheInformation)
{
    const std::string packet = devsim::liveFramePacket(frameOf(0, true, 5, 'x'), digest(0));
    ASSERT_EQ(packet.size(), kHeader + 5);
    // Little-endian words: 01 0c 00 01 is the code 0x01000C01, and the closing 2d 00 00 00 is 45,
    // the 40 bytes of information plus 5 bytes of data.
    EXPECT_EQ(platform::hexEncode(packet.substr(0, 16)), "010c00010000000000000000"
                                                         "2d000000");
    // In the information, 80 02 00 00 is the width 640 (0x280), the time stamp follows with its
    // lowest byte first, and 05 is the size of the data.
    EXPECT_EQ(platform::hexEncode(packet.substr(16, 40)), "00010001"
                                                          "00000000"
                                                          "80020000"
                                                          "00000000"
                                                          "8877665544332211"
                                                          "00000000"
                                                          "00000000"
                                                          "05000000"
                                                          "00000000");
    EXPECT_EQ(packet.substr(kHeader), "xxxxx");
}

TEST(LiveFramePacket, KeyFrameStartIsEncipheredWithThePayloadKey)
{
    // openssl enc -aes-128-ecb -K 00000000011930460000000000000000 -nopad over 16 zero bytes.
    const std::string packet = devsim::liveFramePacket(frameOf(0, true, 200), digest(1));
    // ECB enciphers each 16-byte block by itself, so eight equal blocks of zeros give the same
    // cipher text eight times, and one expected value serves for all 128 bytes.
    for (size_t at = kHeader; at < kHeader + 128; at += 16)
        EXPECT_EQ(platform::hexEncode(packet.substr(at, 16)), "29fc7365ab55a126ba9e37eb6637a9c3") << at;
    // The frame has 200 bytes, so 72 remain after the enciphered part and must still be zeros.
    EXPECT_EQ(packet.substr(kHeader + 128), std::string(72, '\0')) << "only the first 128 bytes";
}

// Each row breaks one condition for enciphering: a digest mode, a key frame, enough data, and the
// packet code 0x01000C01. Compare the test above, where all four hold.
struct ClearRow
{
    const char* name;
    devsim::LiveFrame frame;
    uint8_t mode;
    uint32_t code;
};
void PrintTo(const ClearRow& row, std::ostream* os)
{
    *os << row.name;
}
const ClearRow kClearRows[] = {
    {"no digest mode", frameOf(0, true, 200), 0, 0x01000C01},
    {"P-frame", frameOf(0, false, 200), 1, 0x01000C01},
    {"key frame under 128 bytes", frameOf(0, true, 100), 2, 0x01000C01},
    {"other frame packet", frameOf(0, true, 200), 1, 0x01000C03},
};

class ClearTable : public ::testing::TestWithParam<ClearRow>
{};

TEST_P(ClearTable, FrameTravelsInClear)
{
    const ClearRow& row = GetParam();
    // The frame data is compared from offset 56 on, so a single enciphered byte would fail the
    // row.
    const std::string packet = devsim::liveFramePacket(row.frame, digest(row.mode), row.code);
    EXPECT_EQ(packet.substr(kHeader), row.frame.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClearTable, ::testing::ValuesIn(kClearRows), RowName());

TEST(InjectDataPacket, ReachesAnOpenDataConnectionFramed)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9008);
    inet_pton(AF_INET, fleet->device(0).loopback.c_str(), &a.sin_addr);
    ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string packet = devsim::dataCommandPacket(0x01000B01, "data");
    std::string got;
    char buffer[256];
    bool injected = false;
    // Expected in all: the 64-byte hello, the 8-byte head made of "1111" and a length, and the
    // packet itself. TCP may deliver these in pieces of any size, so they are collected until the
    // total is reached.
    while (got.size() < 64 + 8 + packet.size()) {
        pollfd p{fd.get(), POLLIN, 0};
        // If nothing arrives for 3 seconds the loop ends, and the size check below reports the
        // shortfall instead of the test hanging.
        if (poll(&p, 1, 3000) != 1)
            break;
        const ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
        if (!injected && got.size() >= 64) { // the hello is in: the connection is open
            fleet->injectDataPacket(0, packet);
            // The loop may run again before the packet is complete. The flag keeps it from being
            // injected twice.
            injected = true;
        }
    }
    ASSERT_EQ(got.size(), 64 + 8 + packet.size());
    EXPECT_EQ(got.substr(64, 4), "1111");
    // The packet begins at 64 + 8 = 72, right behind the head.
    EXPECT_EQ(got.substr(72), packet);
}

} // namespace
} // namespace zyn::test
