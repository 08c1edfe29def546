#include "common/SocketUtil.h"

#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using xop::SocketUtil;

// A loopback TCP socket bound to a free port; listening when asked.
struct LoopbackPort
{
    int fd = -1;
    uint16_t port = 0;

    explicit LoopbackPort(bool listening)
    {
        fd = SocketUtil::CreateSocket(SOCK_STREAM);
        EXPECT_TRUE(SocketUtil::BindAddress(fd, "127.0.0.1", 0));
        if (listening) {
            EXPECT_EQ(listen(fd, 8), 0);
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackPort() { SocketUtil::CloseSocket(fd); }
};

bool isBlocking(int fd)
{
    return (fcntl(fd, F_GETFL, 0) & O_NONBLOCK) == 0;
}

TEST(SocketUtilTest, ConnectToListeningPortLeavesSocketBlocking)
{
    LoopbackPort server(true);
    const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SocketUtil::ConnectWithTimeout(fd, "127.0.0.1", server.port, 1000));
    EXPECT_TRUE(isBlocking(fd));
    EXPECT_EQ(SocketUtil::PeerAddressText(fd), "127.0.0.1");
    EXPECT_EQ(SocketUtil::PeerPortNumber(fd), server.port);
    SocketUtil::CloseSocket(fd);
}

TEST(SocketUtilTest, ConnectToClosedPortFails)
{
    LoopbackPort closed(false); // bound, not listening: connections are refused
    for (int timeout : {1000, 0, -1}) {
        SCOPED_TRACE(timeout);
        const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
        const uint32_t start = zyn::platform::tickCount();
        EXPECT_FALSE(SocketUtil::ConnectWithTimeout(fd, "127.0.0.1", closed.port, timeout));
        EXPECT_LT(zyn::platform::tickCount() - start, 900u);
        SocketUtil::CloseSocket(fd);
    }
    const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
    EXPECT_FALSE(SocketUtil::ConnectWithTimeout(fd, "not an address", closed.port, 100));
    SocketUtil::CloseSocket(fd);
}

TEST(SocketUtilTest, UnconnectedPeerReadsAsNone)
{
    const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
    EXPECT_EQ(SocketUtil::PeerAddressText(fd), "0.0.0.0");
    EXPECT_EQ(SocketUtil::PeerPortNumber(fd), 0);
    sockaddr_in address{};
    EXPECT_NE(SocketUtil::PeerSocketAddress(fd, &address), 0);
    SocketUtil::CloseSocket(fd);
}

TEST(SocketUtilTest, OptionsAndModes)
{
    const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
    SocketUtil::MakeNonBlocking(fd);
    EXPECT_FALSE(isBlocking(fd));
    SocketUtil::MakeBlocking(fd, 1500);
    EXPECT_TRUE(isBlocking(fd));
    timeval tv{};
    socklen_t length = sizeof tv;
    getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &length);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    SocketUtil::EnableAddressReuse(fd);
    int value = 0;
    length = sizeof value;
    getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, &length);
    EXPECT_NE(value, 0);
    SocketUtil::SetReceiveBuffer(fd, 65536);
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &length);
    EXPECT_GE(value, 65536);
    EXPECT_FALSE(SocketUtil::BindAddress(fd, "1.2.3", 0));
    SocketUtil::CloseSocket(fd);
}

TEST(SocketUtilTest, MulticastMembershipOnLoopback)
{
    const int fd = SocketUtil::CreateSocket(SOCK_DGRAM);
    // Only the membership is changed; nothing is sent.
    if (!SocketUtil::JoinGroup(fd, "127.0.0.1", "239.255.77.77")) {
        SocketUtil::CloseSocket(fd);
        GTEST_SKIP() << "multicast membership not permitted here";
    }
    EXPECT_TRUE(SocketUtil::LeaveGroup(fd, "127.0.0.1", "239.255.77.77"));
    EXPECT_FALSE(SocketUtil::LeaveGroup(fd, "127.0.0.1", "239.255.77.77"));
    EXPECT_FALSE(SocketUtil::JoinGroup(fd, "127.0.0.1", "not a group"));
    SocketUtil::CloseSocket(fd);
}

TEST(SocketUtilTest, ChecksumOfRfc1071Example)
{
    // RFC 1071 section 3: the words 0001 f203 f4f5 f6f7 sum to ddf2 (one's complement 220d).
    const unsigned char data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const uint16_t sum = SocketUtil::Checksum(data, sizeof data);
    unsigned char stored[2];
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0d);
    // A packet carrying its checksum sums to zero; an odd length pads with zero.
    unsigned char packet[10] = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 0xAB};
    const uint16_t c = SocketUtil::Checksum(packet, 9);
    std::memcpy(packet + 2, &c, 2);
    EXPECT_EQ(SocketUtil::Checksum(packet, 9), 0);
}

TEST(SocketUtilTest, PingLoopback)
{
    const int probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        GTEST_SKIP() << "no raw socket here (" << std::strerror(errno) << ")";
    close(probe);
    EXPECT_TRUE(SocketUtil::Ping("127.0.0.1", "0.0.0.0", 2000));
    EXPECT_TRUE(SocketUtil::Ping("127.0.0.1", "127.0.0.1", 2000));
}

TEST(SocketUtilTest, PingWithoutPrivilegeOrBadAddressIsFalse)
{
    EXPECT_FALSE(SocketUtil::Ping("not an address", "0.0.0.0", 100));
}

// A loopback server that accepts connections and sends `greeting` (if any) on each.
struct GreetingServer
{
    LoopbackPort port{true};
    std::string greeting;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit GreetingServer(std::string text) : greeting(std::move(text))
    {
        SocketUtil::MakeNonBlocking(port.fd);
        thread = std::thread([this] {
            while (!stop) {
                const int c = accept(port.fd, nullptr, nullptr);
                if (c < 0) {
                    zyn::platform::sleepMs(5);
                    continue;
                }
                if (!greeting.empty())
                    send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                zyn::platform::sleepMs(50);
                close(c);
            }
        });
    }
    ~GreetingServer()
    {
        stop = true;
        thread.join();
    }
};

TEST(SocketUtilTest, ProbeGreeting)
{
    {
        GreetingServer server("HELO");
        EXPECT_TRUE(SocketUtil::ProbeGreeting("127.0.0.1", server.port.port, 1000));
    }
    {
        GreetingServer silent("");
        const uint32_t start = zyn::platform::tickCount();
        EXPECT_FALSE(SocketUtil::ProbeGreeting("127.0.0.1", silent.port.port, 300));
        EXPECT_LT(zyn::platform::tickCount() - start, 3000u);
    }
    {
        GreetingServer shortGreeting("HI");
        EXPECT_FALSE(SocketUtil::ProbeGreeting("127.0.0.1", shortGreeting.port.port, 300));
    }
    LoopbackPort closed(false);
    EXPECT_FALSE(SocketUtil::ProbeGreeting("127.0.0.1", closed.port, 400));
}

TEST(SocketUtilTest, ConnectNoWaitReturnsAtOnce)
{
    LoopbackPort server(true);
    const int fd = SocketUtil::CreateSocket(SOCK_STREAM);
    EXPECT_TRUE(SocketUtil::ConnectNoWait(fd, "127.0.0.1", server.port));
    EXPECT_FALSE(isBlocking(fd));
    SocketUtil::CloseSocket(fd);
}

} // namespace
