#pragma once

// A fake device for the failure tests: one listener on a loopback address whose requests are
// answered by the test's own handler, which can write what no simulated device writes (a reply
// that never ends, one that trickles, a part of one and then silence, an endless challenge).
//
//   zyn::test::FakeDevice device("127.0.0.21", [](zyn::test::FakeConnection& c, const std::string& head) {
//       return c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); // true: read the next request
//   });
//   ASSERT_TRUE(device.ok());  ... device.port() ...
//
// Connections are served one after another on one thread. A request's head (request line and
// headers) goes to the handler; its body is read and dropped ("Expect: 100-continue" answered).
// The destructor makes a handler that is still writing or pausing return (its sends fail, its
// pauses end) and joins the thread.

#include "../support/Listener.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zyn::test {

// One accepted connection, as a handler sees it.
class FakeConnection final
{
public:
    FakeConnection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}

    // Reads at most `bytes` at a time with a pause of `ms` after each read (a slow reader).
    void setReadPace(size_t bytes, int ms)
    {
        m_paceBytes = bytes;
        m_paceMs = ms;
    }

    // Sends all of `data`; false when the peer has gone or the device is stopping.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            if (m_stopping)
                return false;
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Waits `ms` milliseconds; false when the device stops first.
    bool pause(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (m_stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !m_stopping;
    }

    // Reads the next request: its head into `head` (body dropped). False when the peer closed.
    bool readRequest(std::string& head)
    {
        size_t end;
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!receive())
                return false;
        }
        head = m_pending.substr(0, end + 4);
        m_pending.erase(0, end + 4);
        if (headerValue(head, "expect:").find("100-continue") != std::string::npos
            && !send("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        size_t body = std::strtoull(headerValue(head, "content-length:").c_str(), nullptr, 10);
        while (body > 0) {
            if (m_pending.empty() && !receive())
                return false;
            const size_t take = std::min(body, m_pending.size());
            m_pending.erase(0, take);
            body -= take;
        }
        return true;
    }

    // The value of a header (name given in lower case with its ':'), empty when missing.
    static std::string headerValue(const std::string& head, const char* name)
    {
        const std::string_view wanted(name);
        size_t line = head.find("\r\n");
        while (line != std::string::npos && line + 2 < head.size()) {
            const size_t start = line + 2;
            line = head.find("\r\n", start);
            if (strncasecmp(head.c_str() + start, name, wanted.size()) == 0) {
                const size_t value = head.find_first_not_of(' ', start + wanted.size());
                return value == std::string::npos || value >= line ? std::string()
                                                                   : head.substr(value, line - value);
            }
        }
        return std::string();
    }

private:
    bool receive()
    {
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, m_paceBytes), 0);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(n));
        return m_paceMs <= 0 || pause(m_paceMs);
    }

    int m_fd;
    const std::atomic<bool>& m_stopping;
    std::string m_pending;
    size_t m_paceBytes = 65536;
    int m_paceMs = 0;
};

class FakeDevice final
{
public:
    // Answers one request; true to read another request on the same connection.
    using Handler = std::function<bool(FakeConnection&, const std::string& head)>;

    // Listens on `address` and `port` (0: a free port). With `readPaceBytes`, every connection
    // reads at most that many bytes at a time, pausing `readPaceMs` after each read, through a
    // small receive buffer: a slow reader of request bodies.
    FakeDevice(const std::string& address, Handler handler, uint16_t port = 0, size_t readPaceBytes = 0,
               int readPaceMs = 0)
        : m_handler(std::move(handler))
        , m_paceBytes(readPaceBytes)
        , m_paceMs(readPaceMs)
    {
        Listening listening = listenTcp(address, port, 16, static_cast<int>(m_paceBytes));
        m_listener = std::move(listening.fd);
        m_port = listening.port;
        m_ok = m_listener.valid();
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }

    ~FakeDevice()
    {
        m_stopping = true;
        ::shutdown(m_listener.get(), SHUT_RDWR);
        const int current = m_current.load();
        if (current >= 0)
            ::shutdown(current, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }

    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    // Requests read so far.
    int requests() const { return m_requests.load(); }

private:
    void run()
    {
        while (!m_stopping) {
            zyn::platform::UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                return;
            m_current = connection.get();
            if (m_stopping) // the destructor may have looked before m_current was set
                ::shutdown(connection.get(), SHUT_RDWR);
            FakeConnection c(connection.get(), m_stopping);
            if (m_paceBytes > 0)
                c.setReadPace(m_paceBytes, m_paceMs);
            std::string head;
            while (!m_stopping && c.readRequest(head)) {
                ++m_requests;
                if (!m_handler(c, head))
                    break;
            }
            m_current = -1;
        }
    }

    Handler m_handler;
    size_t m_paceBytes = 0;
    int m_paceMs = 0;
    zyn::platform::UniqueFd m_listener;
    uint16_t m_port = 0;
    bool m_ok = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_current{-1};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

} // namespace zyn::test
