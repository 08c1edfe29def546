#pragma once

// A scripted RTSP camera for the client's tests: listens on a loopback address, takes one
// connection at a time, collects every request (up to its blank line) and answers each with the
// writes its script gives, with a short pause between writes so that they tend to arrive in
// reads of their own. Interleaved frames the client sends ("$", channel, length) are collected
// apart. Used inside the test's private network namespace.
//
//   ScriptedCamera peer([](const std::string& request) -> ScriptedCamera::Writes {
//       return {"RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"};
//   });
//   client.connect("admin", "pw", "127.0.0.1", peer.port(), {});

#include "../support/Listener.h"
#include "../support/Eventually.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zyn::test {

class ScriptedCamera final
{
public:
    using Writes = std::vector<std::string>;
    using Script = std::function<Writes(const std::string& request)>;

    explicit ScriptedCamera(Script script, const std::string& address = "127.0.0.1", uint16_t port = 0)
        : m_script(std::move(script))
        , m_listening(listenTcp(address, port))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedCamera()
    {
        m_stop = true;
        m_thread.join();
    }
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;

    bool listening() const { return m_listening.fd.valid(); }
    uint16_t port() const { return m_listening.port; }
    std::vector<std::string> requests() const { return m_requests.all(); }
    std::vector<std::string> frames() const { return m_frames.all(); }
    size_t frameCount() const { return m_frames.size(); }
    bool waitRequests(size_t count) const
    {
        return eventually([&] { return m_requests.size() >= count; });
    }
    // Requests whose text begins with `method`.
    std::vector<std::string> requestsOf(const std::string& method) const
    {
        std::vector<std::string> out;
        for (const std::string& r : requests())
            if (r.rfind(method + " ", 0) == 0)
                out.push_back(r);
        return out;
    }
    // Closes the current connection from this side.
    void hangUp() { m_hangUp = true; }
    // While held, nothing is read: the client's writes pile up until its socket takes no more.
    void holdReading(bool hold) { m_holdReading = hold; }
    bool connectionEnded() const { return m_ended.load(); }

private:
    void serve()
    {
        while (!m_stop.load()) {
            pollfd p{m_listening.fd.get(), POLLIN, 0};
            if (poll(&p, 1, 10) != 1)
                continue;
            platform::UniqueFd peer(accept(m_listening.fd.get(), nullptr, nullptr));
            if (!peer)
                continue;
            const int on = 1;
            setsockopt(peer.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_ended = false;
            converse(peer.get());
            m_ended = true;
        }
    }

    void converse(int fd)
    {
        std::string pending;
        char buffer[4096];
        while (!m_stop.load() && !m_hangUp.exchange(false)) {
            pollfd p{fd, POLLIN, 0};
            if (m_holdReading.load()) {
                poll(nullptr, 0, 10);
                continue;
            }
            if (poll(&p, 1, 10) != 1)
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<size_t>(n));
            while (takeOne(fd, pending)) {}
        }
    }

    // Handles one whole request or frame at the front of `pending`; false when none is whole.
    bool takeOne(int fd, std::string& pending)
    {
        if (!pending.empty() && pending[0] == '$') {
            if (pending.size() < 4)
                return false;
            const size_t length = static_cast<uint8_t>(pending[2]) << 8 | static_cast<uint8_t>(pending[3]);
            if (pending.size() < 4 + length)
                return false;
            m_frames.add(pending.substr(0, 4 + length));
            pending.erase(0, 4 + length);
            return true;
        }
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string request = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        m_requests.add(request);
        bool first = true;
        for (const std::string& write : m_script(request)) {
            if (!first)
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a write of its own
            first = false;
            send(fd, write.data(), write.size(), MSG_NOSIGNAL);
        }
        return true;
    }

    Script m_script;
    Listening m_listening;
    Reports<std::string> m_requests;
    Reports<std::string> m_frames;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUp{false};
    std::atomic<bool> m_holdReading{false};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

// The CSeq value of a request, -1 without one.
inline int cseqOf(const std::string& request)
{
    const size_t at = request.find("CSeq: ");
    return at == std::string::npos ? -1 : std::atoi(request.c_str() + at + 6);
}

// A reply with the request's CSeq, the extra header lines and a body with its Content-Length.
inline std::string rtspReply(const std::string& request, const std::string& status,
                             const std::string& headers = {}, const std::string& body = {})
{
    std::string reply =
        "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseqOf(request)) + "\r\n" + headers;
    if (!body.empty())
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return reply + "\r\n" + body;
}

} // namespace zyn::test
