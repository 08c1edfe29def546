// The plain socket functions over loopback: accept, datagrams, address queries.
#include "LoopbackPeer.h"

#include "protocol/SwlPublic.h"

#include "../support/ScratchLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using zyn::test::Listener;

// Port 0 lets the system choose a free port, so the test asks for the real one after the bind and
// connects there. Both ends are then queried, and each must name the other.
TEST(SwlSocketsTest, AcceptGivesZeroWhileNothingWaitsThenTheConnection)
{
    zyn::platform::UniqueFd listening(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(listening);
    EXPECT_TRUE(fcntl(listening.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(listening.get(), F_GETFD) & FD_CLOEXEC);
    sockaddr_in a = zyn::test::loopbackAddress("127.0.0.3", 0);
    ASSERT_EQ(SWL_Bind(listening.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(SWL_Listen(listening.get(), 4), 0);
    uint16_t port = 0;
    // SWL_GetSockName is overloaded on its address argument, uint32_t here and text further down,
    // so a bare nullptr would be ambiguous. The port comes back in host order, hence the htons
    // before the connect.
    ASSERT_EQ(SWL_GetSockName(listening.get(), static_cast<uint32_t*>(nullptr), &port), 0);

    // An empty queue gives 0, not -1, so a real connection has to be told apart by a descriptor
    // above 0.
    EXPECT_EQ(SWL_Accept(listening.get(), nullptr, nullptr), 0);

    zyn::platform::UniqueFd client(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    a.sin_port = htons(port);
    ASSERT_EQ(SWL_ConnectTimeout(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a, 2000), 0);
    ASSERT_EQ(SWL_ConnectTimeout(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a, 0), 0); // already
    // The listening socket does not block, so the poll makes sure that the connection is queued
    // before the accept, which would otherwise give 0.
    ASSERT_EQ(SWL_Poll(listening.get(), POLLIN, 2000), 1);
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    zyn::platform::UniqueFd accepted(SWL_Accept(listening.get(), &peerAddress, &peerPort));
    ASSERT_GT(accepted.get(), 0);
    EXPECT_TRUE(fcntl(accepted.get(), F_GETFL) & O_NONBLOCK);

    char clientText[16];
    uint16_t clientPort = 0;
    ASSERT_EQ(SWL_GetSockName(client.get(), clientText, &clientPort), 0);
    EXPECT_EQ(peerAddress, SWL_IPv4FromText(clientText));
    EXPECT_EQ(peerPort, clientPort);
    char peerText[16];
    uint16_t serverPort = 0;
    ASSERT_EQ(SWL_GetPeerName(client.get(), peerText, &serverPort), 0);
    EXPECT_STREQ(peerText, "127.0.0.3");
    EXPECT_EQ(serverPort, port);

    // The client has sent nothing, so this read has to fail with "would block" instead of waiting
    // or reporting an end of stream.
    char byte = 0;
    EXPECT_EQ(SWL_Recv(accepted.get(), &byte, 1), -1);
    EXPECT_TRUE(SWL_WouldBlock());
}

// The two receives without data cover a wait that runs out (50 ms) and an immediate try (0); both
// give -1.
TEST(SwlSocketsTest, DatagramRoundTripAndWaitWithoutData)
{
    zyn::platform::UniqueFd server(SWL_CreateUdpServer(0));
    ASSERT_TRUE(server);
    uint16_t port = 0;
    ASSERT_EQ(SWL_GetSockName(server.get(), static_cast<uint32_t*>(nullptr), &port), 0);
    char buffer[32];
    EXPECT_EQ(SWL_RecvFrom(server.get(), buffer, sizeof buffer, nullptr, nullptr, 50), -1); // nothing came
    EXPECT_EQ(SWL_RecvFrom(server.get(), buffer, sizeof buffer, nullptr, nullptr, 0), -1); // would block

    zyn::platform::UniqueFd client(SWL_CreateUdpSocket());
    ASSERT_TRUE(client);
    // The results differ in kind: a send gives 0 for success, while the receive gives the byte
    // count, here 4 for "ping".
    ASSERT_EQ(SWL_SendTo(client.get(), "ping", 4, SWL_IPv4FromText("127.0.0.1"), port), 0);
    uint32_t from = 0;
    uint16_t fromPort = 0;
    ASSERT_EQ(SWL_RecvFrom(server.get(), buffer, sizeof buffer, &from, &fromPort, 2000), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(from, SWL_IPv4FromText("127.0.0.1"));
    // Asked for after the send, because an unbound datagram socket has its local port by then at
    // the latest.
    uint16_t clientPort = 0;
    ASSERT_EQ(SWL_GetSockName(client.get(), static_cast<uint32_t*>(nullptr), &clientPort), 0);
    EXPECT_EQ(fromPort, clientPort);
}

TEST(SwlSocketsTest, CloseSocketClearsTheHandle)
{
    // The handle is a plain int variable because the call overwrites it with -1, which makes a
    // second close harmless: it finds nothing held and still gives 0.
    int sock = SWL_CreateSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(SWL_CloseSocket(sock), 0);
    EXPECT_EQ(sock, -1);
    EXPECT_EQ(SWL_CloseSocket(sock), 0); // nothing held
}

// A connect that fails (nothing listens on the port) is a line of the process log, named by the
// source file's name and line; the terminal gets nothing.
class SwlDiagnostics : public zyn::test::ScratchLog
{};

TEST_F(SwlDiagnostics, ARefusedConnectGoesToTheLogAndNotToTheTerminal)
{
    sockaddr_in a = zyn::test::loopbackAddress("127.0.0.3", 0);
    {
        zyn::platform::UniqueFd closed(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
        ASSERT_EQ(SWL_Bind(closed.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(SWL_GetSockName(closed.get(), static_cast<uint32_t*>(nullptr), &a.sin_port), 0);
        // The query stored the port in host order straight into the address, so it is turned into
        // network order before the connect uses it.
        a.sin_port = htons(a.sin_port);
    } // bound, never listening, now closed: a connect to its port is refused
    zyn::platform::UniqueFd client(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int result = SWL_ConnectTimeout(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a, 2000);
    // Copied at once, because the capture calls below may change errno before it is compared.
    const int error = errno;
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ECONNREFUSED) << "errno is kept for the caller";
    EXPECT_EQ(out + err, "");
    const std::string log = logText();
    // The trailing blank belongs to the check: the bare file name is followed by a separator, and
    // the last check makes sure that no directory stands before it.
    EXPECT_NE(log.find("SwlPublic.cpp "), std::string::npos) << log;
    EXPECT_NE(log.find(std::strerror(ECONNREFUSED)), std::string::npos) << log;
    EXPECT_EQ(log.find("src/protocol/"), std::string::npos) << "no source path: " << log;
}

} // namespace
