/*
 * Listens on a given address and port and serves connections one after another on its own thread,
 * reading one request from each, sending the fixed body and closing. The constructor starts the
 * accept loop only if listening succeeded, so ok() is to be checked before port() is used. The
 * destructor stops and joins the thread before the members go, so the listening socket outlives
 * its use in run().
 */
#pragma once

// A loopback HTTP server that answers every request with one fixed 200 reply, for answers the
// simulated devices never give.

#include "../support/Listener.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zyn::test {

class FixedReplyServer final
{
public:
    FixedReplyServer(const std::string& address, uint16_t port, std::string replyBody)
        : m_body(std::move(replyBody))
        , m_listening(listenTcp(address, port))
    {
        if (ok())
            m_thread = std::thread([this] { run(); });
    }
    ~FixedReplyServer()
    {
        m_stop = true;
        // Wakes the thread out of a blocking accept4, which then fails and ends run(); the flag
        // alone would be seen only after another connection.
        if (ok())
            shutdown(m_listening.fd.get(), SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }
    FixedReplyServer(const FixedReplyServer&) = delete;
    FixedReplyServer& operator=(const FixedReplyServer&) = delete;

    bool ok() const { return m_listening.fd.valid(); }
    uint16_t port() const { return m_listening.port; }

private:
    void run()
    {
        while (!m_stop) {
            const platform::UniqueFd c(accept4(m_listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c)
                return;
            serve(c.get());
        }
    }
    void serve(int c)
    {
        std::string in;
        char buf[65536];
        size_t need = std::string::npos;
        bool continued = false;
        for (;;) {
            const size_t head = in.find("\r\n\r\n");
            if (head != std::string::npos && need == std::string::npos) {
                const size_t cl = in.find("Content-Length: ");
                // Header bytes, the 4 bytes of the separator and the declared body: head 100 with
                // Content-Length 20 gives 124. Without that header the body counts as empty.
                need =
                    head + 4
                    + (cl != std::string::npos && cl < head ? std::strtoul(in.c_str() + cl + 16, nullptr, 10)
                                                            : 0);
                if (!continued && in.find("Expect: 100-continue") != std::string::npos) {
                    // A client that sent this header may hold its body back until the interim
                    // reply arrives.
                    const char* go = "HTTP/1.1 100 Continue\r\n\r\n";
                    send(c, go, strlen(go), MSG_NOSIGNAL);
                    continued = true;
                }
            }
            if (need != std::string::npos && in.size() >= need)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.append(buf, static_cast<size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
        // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with
        // SIGPIPE.
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::string m_body;
    Listening m_listening;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace zyn::test
