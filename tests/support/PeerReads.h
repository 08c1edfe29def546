#pragma once

// Reads from the peer end of a connection in a test: a blocking socket that the code under test
// (or a simulated device) writes to.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace zyn::test {

// Reads until `size` bytes arrived, the peer closed or `ms` passed without data. The bytes read.
inline std::string readFor(int fd, std::size_t size, int ms = 2000)
{
    std::string out;
    char buffer[4096];
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            break;
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Everything that arrives within `ms` in all.
inline std::string readDuring(int fd, int ms)
{
    std::string out;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
            return out;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// True when the peer sees the end of the stream (after reading and dropping what is left).
inline bool seesEnd(int fd, int ms)
{
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

} // namespace zyn::test
