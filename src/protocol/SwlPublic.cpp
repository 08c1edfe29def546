/*
 * Wraps IPv4 sockets so that a caller gets plain integers and finds the reason for a failure in
 * errno. Creation runs through SWL_CreateSocket, which the UDP helpers build on, and a UniqueFd
 * holds the descriptor until every step has succeeded, so a failed step leaves nothing open. Waits
 * go through SWL_Poll; SWL_ConnectTimeout and SWL_RecvFrom use it and then ask the socket itself
 * what happened. The address helpers convert between network-order values and text, and both name
 * queries share one path. SWL_WouldBlock reads errno, so it must directly follow the failed call.
 */
#include "protocol/SwlPublic.h"

#include "platform/LogMacros.h"
#include "platform/Tick.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Trivially destructible: still valid while other objects are destroyed at exit.
std::atomic<unsigned> g_initCount{0};

} // namespace

int SWL_Init()
{
    // Nothing to start on this platform: the first call would start the socket library here.
    g_initCount.fetch_add(1);
    return 0;
}

int SWL_Quit()
{
    // A plain decrement could wrap below 0. When two threads both read 1, one exchange succeeds;
    // the other fails, reloads count as 0 and leaves the loop without subtracting.
    unsigned count = g_initCount.load();
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {}
    // The call that brings the count to 0 would clean the socket library up here.
    return 0;
}

unsigned SWL_InitCount()
{
    return g_initCount.load();
}

// ---- diagnostics ----------------------------------------------------------------------------

void SWL_Diag(const char* file, int line)
{
    // Taken first because the logging calls may change errno, and callers still test it after a
    // diagnostic.
    const int saved = errno;
    ZYN_LOGW("%s %d %s", zyn::logFileBaseName(file), line, std::strerror(saved));
    errno = saved;
}

void SWL_DebugSink(const char*, int)
{}

// ---- sockets --------------------------------------------------------------------------------

namespace {

// The address is stored as it comes, already in network order, while the port is converted here.
// Passing a port through htons beforehand would swap it twice.
sockaddr_in makeIPv4(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

bool setReuseAddress(int sock)
{
    const int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

int socketError(int sock)
{
    // Reading SO_ERROR also clears it, so the value must be kept by the caller. If getsockopt
    // itself fails, its errno is returned, so a nonzero result is an errno value either way.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

using NameCall = int (*)(int, sockaddr*, socklen_t*);

// Lets getsockname and getpeername share one body, since their signatures match. The outputs are
// written only after the call succeeded; on failure they keep their old values.
int socketName(NameCall call, int sock, uint32_t* address, uint16_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int r = call(sock, reinterpret_cast<sockaddr*>(&a), &length);
    if (r != 0)
        return r;
    if (address)
        *address = a.sin_addr.s_addr;
    if (port)
        *port = ntohs(a.sin_port);
    return 0;
}

int socketNameText(NameCall call, int sock, char* text, uint16_t* port)
{
    uint32_t address = 0;
    const int r = socketName(call, sock, &address, port);
    if (r == 0 && text)
        SWL_IPv4ToText(address, text);
    return r;
}

} // namespace

int SWL_Poll(int sock, short events, uint32_t ms)
{
    // The start is kept so that an interrupted wait continues with the remainder: with ms 500 and
    // a signal after 200 ms, the next poll gets 300. Once the time is used up the time-out is 0,
    // which still takes one last look. The unsigned difference stays right when the tick count
    // wraps.
    const uint32_t start = zyn::platform::tickCount();
    for (;;) {
        const uint32_t elapsed = zyn::platform::tickCount() - start;
        pollfd p{sock, events, 0};
        const int r = poll(&p, 1, elapsed >= ms ? 0 : static_cast<int>(ms - elapsed));
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int SWL_CreateSocket(int family, int type, int protocol)
{
    // Passing both flags to socket() leaves no moment in which another thread could fork and exec
    // with the descriptor inherited.
    zyn::platform::UniqueFd sock(socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    if (!sock) {
        SWL_Diag(__FILE__, __LINE__);
        return -1;
    }
    if (!setReuseAddress(sock.get())) {
        SWL_Diag(__FILE__, __LINE__);
        return -1;
    }
    return sock.release();
}

int SWL_CloseSocket(int& sock)
{
    if (sock < 0)
        return 0;
    // The handle becomes -1 before the close, so a repeated call finds nothing to close and cannot
    // hit a number the system has since given to another file.
    return zyn::platform::UniqueFd(std::exchange(sock, -1)).close();
}

int SWL_Close(int sock)
{
    // Takes the number by value: the caller's copy keeps the old descriptor and must not be used
    // again.
    return close(sock);
}

int SWL_Shutdown(int sock, int how)
{
    return shutdown(sock, how);
}

int SWL_Bind(int sock, const sockaddr* address, socklen_t length)
{
    return bind(sock, address, length);
}

int SWL_Listen(int sock, int backlog)
{
    return listen(sock, backlog);
}

int SWL_Accept(int listenSock, uint32_t* peerAddress, uint16_t* peerPort)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int sock = accept4(listenSock, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0)
        return SWL_WouldBlock() ? 0 : -1;
    if (sock == 0) { // 0 means "nothing waiting" to callers: move the connection up
        // The guard closes descriptor 0 when this block ends, also when the duplication fails.
        // F_DUPFD_CLOEXEC picks the lowest free number from 1 up. The non-blocking mode is shared
        // with the duplicate, but close-on-exec belongs to each descriptor and has to be asked for
        // again.
        zyn::platform::UniqueFd zero(sock);
        sock = fcntl(zero.get(), F_DUPFD_CLOEXEC, 1);
        if (sock < 0)
            return -1;
    }
    if (peerAddress)
        *peerAddress = a.sin_addr.s_addr;
    if (peerPort)
        *peerPort = ntohs(a.sin_port);
    return sock;
}

int SWL_Send(int sock, const void* data, int length)
{
    // May accept fewer bytes than given on a stream socket; the caller has to send the rest.
    return static_cast<int>(send(sock, data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int SWL_Recv(int sock, void* buffer, int length)
{
    return static_cast<int>(recv(sock, buffer, static_cast<size_t>(length), 0));
}

bool SWL_WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

int SWL_ConnectTimeout(int sock, const sockaddr* address, socklen_t length, uint32_t ms)
{
    // EISCONN appears when an earlier call started the connect and it has finished since, so it
    // counts as success.
    if (connect(sock, address, length) == 0 || errno == EISCONN)
        return 0;
    // These three mean that the connect is going on in the background; after EINTR too, the kernel
    // carries on, so waiting for writability is right and starting over is not needed.
    if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) {
        SWL_Diag(__FILE__, __LINE__); // connect(sock, address, length)
        return -1;
    }
    const int r = SWL_Poll(sock, POLLOUT, ms);
    if (r < 0) {
        SWL_Diag(__FILE__, __LINE__); // poll for writability
        return -1;
    }
    if (r == 0) {
        // A poll that times out does not set errno, so the pending state is stored here for the
        // caller to recognise.
        errno = EINPROGRESS; // still pending
        return -1;
    }
    // A refused connect turns writable too: only SO_ERROR tells the two apart.
    const int error = socketError(sock);
    if (error == 0)
        return 0;
    // Must precede SWL_Diag, which logs errno and then restores it for the caller.
    errno = error;
    SWL_Diag(__FILE__, __LINE__);
    return -1;
}

int SWL_CreateUdpSocket()
{
    return SWL_CreateSocket(AF_INET, SOCK_DGRAM, 0);
}

int SWL_CreateUdpServer(uint16_t port)
{
    zyn::platform::UniqueFd sock(SWL_CreateUdpSocket());
    // Nothing is logged here because SWL_CreateSocket has already reported the failure.
    if (!sock)
        return -1;
    const sockaddr_in a = makeIPv4(htonl(INADDR_ANY), port);
    if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        SWL_Diag(__FILE__, __LINE__);
        return -1;
    }
    return sock.release();
}

int SWL_SendTo(int sock, const void* data, int length, uint32_t address, uint16_t port)
{
    const sockaddr_in a = makeIPv4(address, port);
    if (sendto(sock, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
               sizeof a)
        >= 0)
        return 0;
    // A full send buffer is an ordinary result on a non-blocking socket, so it is sorted out
    // before the diagnostic and leaves no log record.
    if (SWL_WouldBlock())
        return 1;
    SWL_Diag(__FILE__, __LINE__);
    return -1;
}

int SWL_RecvFrom(int sock, void* buffer, int size, uint32_t* address, uint16_t* port, uint32_t ms)
{
    if (ms != 0) {
        const int r = SWL_Poll(sock, POLLIN, ms);
        if (r < 0)
            return -3;
        if (r == 0)
            return -1;
    }
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const ssize_t n =
        recvfrom(sock, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&a), &length);
    // Reached with ms 0 when nothing is queued, and possible even after a successful poll, because
    // readiness does not guarantee that a datagram is still there.
    if (n < 0 && SWL_WouldBlock())
        return -1;
    // Reset and refused errors pass this test and end as -2 below, which lets a caller tell them
    // from the -3 failures.
    if (n < 0 && errno != ECONNRESET && errno != ECONNREFUSED)
        return -3;
    if (address)
        *address = a.sin_addr.s_addr;
    if (port)
        *port = ntohs(a.sin_port);
    return n < 0 ? -2 : static_cast<int>(n);
}

// ---- address texts --------------------------------------------------------------------------

int SWL_ParseIPv4(const char* text, uint32_t* out)
{
    if (!text)
        return -1;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        // Each part needs at least one digit, so "1..2.3" fails. The cast matters because isdigit
        // is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return -1;
        unsigned field = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            field = field * 10 + static_cast<unsigned>(*p++ - '0');
            // Checked after each digit, so field cannot overflow however long the digit run is;
            // "0010" still reads as 10.
            if (field >= 256)
                return -1;
        }
        value = (value << 8) | field;
        const bool last = part == 3;
        if (!last && *p++ != '.')
            return -1;
        if (last && *p != '\0' && !std::isspace(static_cast<unsigned char>(*p)))
            return -1;
    }
    if (out)
        *out = htonl(value);
    return 0;
}

uint32_t SWL_IPv4FromText(const char* text)
{
    uint32_t address = 0;
    return SWL_ParseIPv4(text, &address) == 0 ? address : 0xFFFFFFFFu;
}

char* SWL_IPv4ToText(uint32_t address, char* out)
{
    const uint32_t h = ntohl(address);
    std::snprintf(out, 16, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
    return out;
}

int SWL_ParseAddrPort(const char* text, uint32_t* address, uint16_t* port)
{
    if (!text)
        return -1;
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return -1;
    const std::string host(text, colon);
    uint32_t parsedAddress = 0;
    // "*" skips the parser and leaves parsedAddress at 0.
    if (host != "*" && SWL_ParseIPv4(host.c_str(), &parsedAddress) != 0)
        return -1;
    const char* digits = colon + 1;
    const std::size_t count = std::strlen(digits);
    // strtoul alone would accept blanks, a sign or trailing text. Five digits at most also keep
    // the number within 99999, so only the 65535 limit is left to test.
    if (count == 0 || count > 5 || std::strspn(digits, "0123456789") != count)
        return -1;
    const unsigned long parsedPort = std::strtoul(digits, nullptr, 10);
    if (parsedPort > 65535)
        return -1;
    if (address)
        *address = parsedAddress;
    if (port)
        *port = static_cast<uint16_t>(parsedPort);
    return 0;
}

int SWL_GetSockName(int sock, uint32_t* address, uint16_t* port)
{
    return socketName(getsockname, sock, address, port);
}

int SWL_GetSockName(int sock, char* text, uint16_t* port)
{
    return socketNameText(getsockname, sock, text, port);
}

int SWL_GetPeerName(int sock, uint32_t* address, uint16_t* port)
{
    return socketName(getpeername, sock, address, port);
}

int SWL_GetPeerName(int sock, char* text, uint16_t* port)
{
    return socketNameText(getpeername, sock, text, port);
}
