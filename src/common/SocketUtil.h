#pragma once

// IPv4 socket helpers over POSIX sockets (descriptors as int). Every wait uses poll, so any
// descriptor number works; non-blocking connects check SO_ERROR; sends use MSG_NOSIGNAL.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace xop {

using SOCKET = int;
constexpr SOCKET kInvalidSocket = -1;

class SocketUtil
{
public:
    // A new IPv4 socket of that type (SOCK_STREAM, SOCK_DGRAM, ...), or kInvalidSocket.
    static SOCKET CreateSocket(int type);
    static bool BindAddress(SOCKET fd, const std::string& ip, uint16_t port);
    static void MakeNonBlocking(SOCKET fd);
    // Blocking mode; a time-out above 0 becomes the send time-out.
    static void MakeBlocking(SOCKET fd, int sendTimeoutMs);
    static void EnableAddressReuse(SOCKET fd);
    static void EnableNoDelay(SOCKET fd);
    static void EnableKeepAlive(SOCKET fd);
    static void SetSendBuffer(SOCKET fd, int size);
    static void SetReceiveBuffer(SOCKET fd, int size);
    // "0.0.0.0" / 0 when the peer cannot be read.
    static std::string PeerAddressText(SOCKET fd);
    static uint16_t PeerPortNumber(SOCKET fd);
    // getpeername's result (0 success, -1 failure).
    static int PeerSocketAddress(SOCKET fd, sockaddr_in* address);
    static void CloseSocket(SOCKET fd);

    // With a time-out above 0 the connection is made non-blocking and waited for at most that
    // long; the socket is left in blocking mode (no send time-out) when connected. With 0 or less
    // it is a plain blocking connect. True when connected.
    static bool ConnectWithTimeout(SOCKET fd, const std::string& ip, uint16_t port, int timeoutMs);
    // Non-blocking mode, starts the connection, true at once.
    static bool ConnectNoWait(SOCKET fd, const std::string& ip, uint16_t port);
    static bool JoinGroup(SOCKET fd, const std::string& interfaceIp, const std::string& groupIp);
    static bool LeaveGroup(SOCKET fd, const std::string& interfaceIp, const std::string& groupIp);

    // RFC 1071 Internet checksum, ready to be stored into the packet as it is.
    static uint16_t Checksum(const void* data, std::size_t length);
    // ICMP echo (raw socket: needs the privilege to open one; false otherwise). True when an
    // echo reply came back within the time-out. A local address other than "0.0.0.0" is bound
    // first.
    static bool Ping(const std::string& destination, const std::string& localIp, int timeoutMs);
    // True when a TCP connection was made (200 ms per attempt) and the peer sent 4 bytes; retries
    // with the time-out less 200 ms while it stays above 0.
    static bool ProbeGreeting(const std::string& ip, uint16_t port, int timeoutMs);
};

} // namespace xop
