#pragma once

// The TCP connection of an RTSP preview, with its receive thread.
//
// - `connect` parses the host as dotted IPv4 text, makes a non-blocking socket and connects
//   within the time-out; on success the receive thread starts. False when the host is not an
//   IPv4 address or the connect failed (the socket is then closed).
// - The receive thread waits up to 10 ms at a time for data (data wakes it at once), reads up to
//   65535 bytes and hands them to the callback. It ends when the peer closes the connection, on a
//   socket error, when the callback returns false, or when the link is destroyed. Every end but
//   the last calls the end callback (when given) as the thread's last act.
// - `send` is one send (MSG_NOSIGNAL: a closed peer is an error result, never a signal): the
//   bytes sent, or -1 without a connection or on an error.
// - Destruction stops and joins the receive thread, then closes the socket.
//
// Threading: connect, send and destruction may come from any thread, but connect and destruction
// never from the receive thread itself (the callback runs there). send may run beside the
// receive thread.

#include "common/Thread.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zyn {

class RtspTcpLink final
{
public:
    // Bytes that arrived; false ends the receive thread.
    using Callback = std::function<bool(const uint8_t* bytes, int count)>;
    using EndCallback = std::function<void()>;
    static constexpr int kReadSize = 65535;
    static constexpr uint32_t kPollMs = 10;

    RtspTcpLink(std::string host, uint16_t port);
    ~RtspTcpLink();
    RtspTcpLink(const RtspTcpLink&) = delete;
    RtspTcpLink& operator=(const RtspTcpLink&) = delete;

    bool connect(Callback callback, uint32_t timeoutMs, EndCallback ended = {});
    int send(const void* bytes, int count);
    // True while the receive thread runs (false once the peer closed the connection).
    bool receiving() const { return m_thread.isRunning(); }

private:
    void receiveLoop();
    // True when the loop ends by itself (not by a stop).
    bool receiveUntilEnd();

    const std::string m_host;
    const uint16_t m_port;
    Callback m_callback;
    EndCallback m_ended;
    platform::UniqueFd m_socket;
    std::vector<uint8_t> m_buffer;
    Thread m_thread{[this] { receiveLoop(); }};
};

} // namespace zyn
