#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace zyn::platform {

// Writes all `n` bytes to the descriptor, going on after interruptions and partial writes.
// False on the first failed write. Async-signal-safe (only write(2)).
inline bool writeAll(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace zyn::platform
