#pragma once

// Loopback TCP pairs for the protocol tests: a listener on 127.0.0.1 with a port of the system's
// choice, a non-blocking client made by the layer under test, and the accepted peer (blocking)
// that the test writes prepared bytes into or reads from.

#include "protocol/SwlPublic.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include "../support/PeerReads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace zyn::test {

inline sockaddr_in loopbackAddress(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A blocking listener on ip:0; port() is the one the system chose.
class Listener final
{
public:
    explicit Listener(int backlog = 8, const char* ip = "127.0.0.1")
        : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a = loopbackAddress(ip, 0);
        socklen_t length = sizeof a;
        if (bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && listen(m_fd.get(), backlog) == 0
            && getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
    }
    uint16_t port() const { return m_port; }
    int fd() const { return m_fd.get(); }
    // The next connection (blocking), or an invalid descriptor after `ms` without one.
    platform::UniqueFd accept(int ms = 2000) const
    {
        pollfd p{m_fd.get(), POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return platform::UniqueFd();
        return platform::UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    platform::UniqueFd m_fd;
    uint16_t m_port = 0;
};

// A connected pair: `client` non-blocking from SWL_CreateSocket, `peer` blocking.
struct SocketPair
{
    int client = -1; // raw: handed to the layer under test, which takes ownership
    platform::UniqueFd peer;
};

inline SocketPair connectPair(const Listener& listener)
{
    SocketPair pair;
    pair.client = SWL_CreateSocket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddress("127.0.0.1", listener.port());
    if (SWL_ConnectTimeout(pair.client, reinterpret_cast<const sockaddr*>(&a), sizeof a, 2000) == 0)
        pair.peer = listener.accept();
    return pair;
}

// Little-endian framing as the link writes it.
inline std::string le32(uint32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

inline std::string head(int32_t length, const char* magic = "1111")
{
    return std::string(magic, 4) + le32(static_cast<uint32_t>(length));
}

inline std::string packet(const std::string& body)
{
    return head(static_cast<int32_t>(body.size())) + body;
}

inline std::string fragment(uint32_t id, uint32_t count, uint32_t total, uint32_t index, uint32_t slot,
                            const std::string& bytes, uint32_t announcedLength = UINT32_MAX)
{
    const uint32_t length =
        announcedLength == UINT32_MAX ? static_cast<uint32_t>(bytes.size()) : announcedLength;
    return head(-1) + le32(id) + le32(count) + le32(total) + le32(index) + le32(length) + le32(slot) + bytes;
}

} // namespace zyn::test
