#pragma once

// A listening TCP socket for servers written inside tests (answers the simulated devices never
// give). IPv4 only, SO_REUSEADDR set so a test can listen again on the port it just used.

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace zyn::test {

struct Listening
{
    platform::UniqueFd fd; // invalid when the address was bad or bind/listen failed
    uint16_t port = 0; // the port it listens on (the one chosen when 0 was asked)
};

// Listens on `address`:`port`; port 0 takes a free one. A `receiveBuffer` above 0 sets the
// receive buffer the accepted connections inherit (a slow reader's small window).
inline Listening listenTcp(const std::string& address, uint16_t port, int backlog = 8, int receiveBuffer = 0)
{
    Listening l;
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return l;
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (receiveBuffer > 0)
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        return l;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd.get(), backlog) != 0)
        return l;
    socklen_t length = sizeof a;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return l;
    l.port = ntohs(a.sin_port);
    l.fd = std::move(fd);
    return l;
}

} // namespace zyn::test
