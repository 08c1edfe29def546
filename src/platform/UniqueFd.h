#pragma once

// Owner of one file descriptor that this program opened itself (a socket, a file, a pipe end, an
// epoll set). Move-only; the destructor closes what is still held.
//
// close() hands back the result of close(2): a writer must check it, because a failed close can
// be the first report of lost data (a full disk, a network file system). The destructor's close
// has nowhere to report, so writers call close() themselves; readers and sockets may leave it to
// the destructor.
//
// Never done: closing a descriptor the object does not hold, or closing twice. release() gives
// the descriptor up without closing it (for an interface that takes ownership of a raw int).
// Interfaces whose callers pass raw sockets keep raw ints at their surface; this type is for what
// the code opens and closes itself.
//
// Threading: like an int. One object is used by one thread at a time.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace zyn::platform {

class UniqueFd final
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it; the object then holds none.
    int release() { return std::exchange(m_fd, -1); }

    // Closes what is held (if anything) and takes `fd`. The close result is dropped: use close()
    // first where it matters.
    void reset(int fd = -1)
    {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0)
            ::close(old);
    }

    // Closes the held descriptor. 0 when it closed (or none was held), -1 with errno set when
    // close(2) failed. The object holds none afterwards either way: a failed close is not retried
    // (on Linux the descriptor is gone even then).
    int close()
    {
        const int old = release();
        if (old < 0)
            return 0;
        return ::close(old);
    }

private:
    int m_fd = -1;
};

} // namespace zyn::platform
