/*
 * Opens, configures, connects and probes IPv4 sockets through static helpers that keep no state
 * between calls; the descriptor passed in stays the caller's to close. Texts become socket
 * addresses in makeAddress, which takes dotted addresses and no host names. Timed waits go through
 * pollFor, which keeps to one deadline across signals. ConnectWithTimeout builds on the
 * blocking-mode switches, and ProbeGreeting builds on ConnectWithTimeout. Ping and ProbeGreeting
 * open sockets of their own and hold them in a UniqueFd.
 */
#include "common/SocketUtil.h"

#include "common/Log.h"
#include "platform/Tick.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace xop {

namespace {

// False for text that is not a dotted IPv4 address; inet_pton does no name lookup. Port and
// address are stored in network byte order.
bool makeAddress(const std::string& ip, uint16_t port, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &address.sin_addr) == 1;
}

// The result of setsockopt is dropped, so callers are not told when the system refuses an option.
void setIntOption(SOCKET fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

// Waits for the events; the result of poll (0 on time-out), retried on EINTR with the rest of
// the time.
int pollFor(SOCKET fd, short events, int timeoutMs, short* revents)
{
    const uint32_t start = zyn::platform::tickCount();
    for (;;) {
        pollfd p{fd, events, 0};
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        const uint32_t elapsed = zyn::platform::tickCount() - start;
        // Never negative, because poll takes a negative time-out as "wait for ever". A negative
        // timeoutMs therefore polls once without waiting.
        const int remaining =
            timeoutMs > static_cast<int>(elapsed) ? timeoutMs - static_cast<int>(elapsed) : 0;
        const int r = poll(&p, 1, remaining);
        if (r < 0 && errno == EINTR)
            continue;
        if (revents)
            *revents = p.revents;
        return r;
    }
}

bool membership(SOCKET fd, int option, const std::string& interfaceIp, const std::string& groupIp)
{
    ip_mreq request{};
    if (inet_pton(AF_INET, groupIp.c_str(), &request.imr_multiaddr) != 1
        || inet_pton(AF_INET, interfaceIp.c_str(), &request.imr_interface) != 1)
        return false;
    return setsockopt(fd, IPPROTO_IP, option, &request, sizeof request) == 0;
}

// Bytes of one echo request: the 8-byte ICMP header and 36 bytes of payload, the first 4 of which
// hold the send tick.
constexpr std::size_t kEchoSize = 44;

} // namespace

SOCKET SocketUtil::CreateSocket(int type)
{
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec. A failure
    // gives -1, the same value as kInvalidSocket.
    return socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

bool SocketUtil::BindAddress(SOCKET fd, const std::string& ip, uint16_t port)
{
    sockaddr_in address;
    if (!makeAddress(ip, port, address))
        return false;
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void SocketUtil::MakeNonBlocking(SOCKET fd)
{
    // The flags are read first so that the other status flags survive; when reading fails, nothing
    // is changed.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SocketUtil::MakeBlocking(SOCKET fd, int sendTimeoutMs)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (sendTimeoutMs > 0) {
        timeval tv{};
        // Split into whole seconds and microseconds: 2500 ms gives 2 s and 500000 us. A time-out
        // of 0 or less leaves an earlier send time-out in force.
        tv.tv_sec = sendTimeoutMs / 1000;
        tv.tv_usec = (sendTimeoutMs % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
}

void SocketUtil::EnableAddressReuse(SOCKET fd)
{
    setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

void SocketUtil::EnableNoDelay(SOCKET fd)
{
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

void SocketUtil::EnableKeepAlive(SOCKET fd)
{
    setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

void SocketUtil::SetSendBuffer(SOCKET fd, int size)
{
    setIntOption(fd, SOL_SOCKET, SO_SNDBUF, size);
}

void SocketUtil::SetReceiveBuffer(SOCKET fd, int size)
{
    setIntOption(fd, SOL_SOCKET, SO_RCVBUF, size);
}

std::string SocketUtil::PeerAddressText(SOCKET fd)
{
    sockaddr_in address{};
    if (PeerSocketAddress(fd, &address) != 0)
        return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return "0.0.0.0";
    return text;
}

uint16_t SocketUtil::PeerPortNumber(SOCKET fd)
{
    sockaddr_in address{};
    if (PeerSocketAddress(fd, &address) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int SocketUtil::PeerSocketAddress(SOCKET fd, sockaddr_in* address)
{
    if (!address)
        return -1;
    socklen_t length = sizeof *address;
    const int r = getpeername(fd, reinterpret_cast<sockaddr*>(address), &length);
    // The caller reads the result as an IPv4 address, so a peer of another family counts as a
    // failure.
    if (r == 0 && address->sin_family != AF_INET)
        return -1;
    return r;
}

void SocketUtil::CloseSocket(SOCKET fd)
{
    // A negative descriptor is ignored, so the result of a failed CreateSocket can be passed in.
    if (fd >= 0)
        close(fd);
}

// A false result leaves the descriptor open, and in non-blocking mode if a time-out above 0 was
// given and the address parsed. ProbeGreeting takes a new socket for each attempt.
bool SocketUtil::ConnectWithTimeout(SOCKET fd, const std::string& ip, uint16_t port, int timeoutMs)
{
    sockaddr_in address;
    if (!makeAddress(ip, port, address))
        return false;
    if (timeoutMs > 0)
        MakeNonBlocking(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (timeoutMs > 0)
            MakeBlocking(fd, 0);
        return true;
    }
    // Only a connection still in progress is worth waiting for; a refusal is final.
    if (timeoutMs <= 0 || (errno != EINPROGRESS && errno != EINTR))
        return false;
    short revents = 0;
    if (pollFor(fd, POLLOUT, timeoutMs, &revents) <= 0)
        return false;
    // Writable also means "failed" on Linux: the outcome is in SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return false;
    MakeBlocking(fd, 0);
    return true;
}

bool SocketUtil::ConnectNoWait(SOCKET fd, const std::string& ip, uint16_t port)
{
    sockaddr_in address;
    // The mode is switched before connect, which would otherwise block until the handshake ends.
    // Whether the connection succeeds has to be found out later from the socket.
    MakeNonBlocking(fd);
    if (makeAddress(ip, port, address))
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return true;
}

bool SocketUtil::JoinGroup(SOCKET fd, const std::string& interfaceIp, const std::string& groupIp)
{
    return membership(fd, IP_ADD_MEMBERSHIP, interfaceIp, groupIp);
}

bool SocketUtil::LeaveGroup(SOCKET fd, const std::string& interfaceIp, const std::string& groupIp)
{
    return membership(fd, IP_DROP_MEMBERSHIP, interfaceIp, groupIp);
}

// Words are added in memory order, which is why the result is stored without htons: one's
// complement sums give the same bytes in either byte order. The bytes 08 00 give F7 FF on both
// kinds of machine. The 32-bit sum cannot overflow for data up to 128 KiB.
uint16_t SocketUtil::Checksum(const void* data, std::size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    while (length > 1) {
        uint16_t word;
        std::memcpy(&word, p, 2);
        sum += word;
        p += 2;
        length -= 2;
    }
    // An odd last byte counts as if a zero byte followed it.
    if (length == 1) {
        uint16_t word = 0;
        std::memcpy(&word, p, 1);
        sum += word;
    }
    // Folding can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool SocketUtil::Ping(const std::string& destination, const std::string& localIp, int timeoutMs)
{
    sockaddr_in target;
    if (!makeAddress(destination, 0, target))
        return false;
    const zyn::platform::UniqueFd socketOwner(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    const SOCKET fd = socketOwner.get();
    if (fd < 0)
        return false;
    if (localIp != "0.0.0.0" && !BindAddress(fd, localIp, 0)) {
        ZYN_LOGE("bind error. local ip:%s", localIp.c_str());
        return false;
    }

    // A generator of our own, seeded with the time: the process-wide rand() stays untouched.
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    const uint16_t identifier = static_cast<uint16_t>(getpid() & 0xFFFF);
    uint16_t sequence = static_cast<uint16_t>(random() & 0xffa);
    bool accepted = false;
    const uint32_t start = zyn::platform::tickCount();

    // The body runs at least once, even with a time-out of 0. Each "continue" jumps to the loop
    // condition, so the time limit is also checked after a failed round. A round may wait 500 ms,
    // so the call can outlast timeoutMs by about that much.
    do {
        unsigned char request[kEchoSize] = {};
        request[0] = 8; // echo request
        request[1] = 0;
        const uint16_t id = htons(identifier);
        const uint16_t seq = htons(sequence);
        ++sequence;
        std::memcpy(request + 4, &id, 2);
        std::memcpy(request + 6, &seq, 2);
        const uint32_t tick = zyn::platform::tickCount();
        std::memcpy(request + 8, &tick, 4);
        // Computed while bytes 2 and 3 are still zero and after the other fields are filled in; a
        // field changed later would make the checksum wrong.
        const uint16_t checksum = Checksum(request, kEchoSize);
        std::memcpy(request + 2, &checksum, 2);

        const ssize_t sent =
            sendto(fd, request, kEchoSize, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target);
        if (sent != static_cast<ssize_t>(kEchoSize)) {
            // Do not spin on a failing send.
            pollFor(fd, 0, 500, nullptr);
            continue;
        }
        short revents = 0;
        if (pollFor(fd, POLLIN, 500, &revents) <= 0 || !(revents & POLLIN))
            continue;
        unsigned char reply[256];
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        if (n <= 0)
            continue;
        // A raw IPv4 socket delivers the IP header too. Its length is the low four bits of the
        // first byte in 4-byte units: 0x45 gives 20, so at least 28 bytes must have arrived.
        const std::size_t headerLength = static_cast<std::size_t>(reply[0] & 0x0F) * 4;
        if (static_cast<std::size_t>(n) < headerLength + 8)
            continue;
        const unsigned char* icmp = reply + headerLength;
        uint16_t replyId;
        uint16_t replySeq;
        std::memcpy(&replyId, icmp + 4, 2);
        std::memcpy(&replySeq, icmp + 6, 2);
        // The sequence was already advanced, so the answer to the newest request is 1 behind. Late
        // answers up to 9 behind count as well, and the 16-bit cast keeps this right across the
        // wrap from 65535 to 0.
        const uint16_t behind = static_cast<uint16_t>(sequence - ntohs(replySeq));
        // Type 0 is an echo reply. The socket also receives ICMP traffic meant for other
        // processes, so the identifier must match ours.
        if (icmp[0] == 0 && ntohs(replyId) == identifier && behind > 0 && behind < 10)
            accepted = true;
    } while (!accepted && static_cast<int>(zyn::platform::tickCount() - start) < timeoutMs);

    return accepted;
}

// The time-out is both the budget for attempts and the limit for waiting on a greeting. With 500,
// failing attempts run with 500, 300 and 100, and then the loop ends.
bool SocketUtil::ProbeGreeting(const std::string& ip, uint16_t port, int timeoutMs)
{
    bool success = false;
    while (!success && timeoutMs > 0) {
        const zyn::platform::UniqueFd socketOwner(CreateSocket(SOCK_STREAM));
        const SOCKET fd = socketOwner.get();
        if (fd >= 0 && ConnectWithTimeout(fd, ip, port, 200)) {
            // ConnectWithTimeout leaves the socket blocking; recv must not hang if the data poll
            // announced is gone.
            MakeNonBlocking(fd);
            const uint32_t connected = zyn::platform::tickCount();
            while (static_cast<int>(zyn::platform::tickCount() - connected) < timeoutMs) {
                short revents = 0;
                // One second of silence ends this attempt, not the whole probe. A hang-up alone is
                // let through to recv, which can still read bytes sent before it.
                if (pollFor(fd, POLLIN, 1000, &revents) <= 0 || (revents & (POLLERR | POLLNVAL)))
                    break;
                unsigned char greeting[4];
                const ssize_t n = recv(fd, greeting, sizeof greeting, 0);
                if (n == 4) {
                    success = true;
                    break;
                }
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    break; // the peer closed or the link failed
            }
        }
        if (!success)
            timeoutMs -= 200;
    }
    return success;
}

} // namespace xop
