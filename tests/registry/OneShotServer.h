#pragma once

// A loopback HTTP server that answers every request with one fixed 200 reply, for answers the
// simulated devices never give.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zyn::test {

class FixedReplyServer
{
public:
    FixedReplyServer(const std::string& address, uint16_t port, std::string replyBody)
        : body_(std::move(replyBody))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
        if (ok_)
            thread_ = std::thread([this] { run(); });
    }
    ~FixedReplyServer()
    {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return ok_; }

private:
    void run()
    {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            serve(c);
            close(c);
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
                need =
                    head + 4
                    + (cl != std::string::npos && cl < head ? std::strtoul(in.c_str() + cl + 16, nullptr, 10)
                                                            : 0);
                if (!continued && in.find("Expect: 100-continue") != std::string::npos) {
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
                                  + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::string body_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zyn::test
