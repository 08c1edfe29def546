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
// - `sendWhole` writes one frame (a request, an interleaved packet) whole or not at all, so the
//   stream stays framed whatever the socket takes: when the socket takes only part of it, the
//   rest waits in the link and goes out before any later byte. It waits for room until the
//   deadline (a deadline already past: no wait, as for talk audio, which is dropped rather than
//   held up). True when the frame went or its rest waits its turn; false when it was dropped
//   whole (an earlier frame's rest still waits, or the socket took nothing of it before the
//   deadline), without a connection or on an error. Writes use MSG_NOSIGNAL: a closed peer is an
//   error result, never a signal.
// - Destruction stops and joins the receive thread, then closes the socket.
//
// Threading: connect, sendWhole and destruction may come from any thread, but connect and
// destruction never from the receive thread itself (the callback runs there). sendWhole may run
// beside the receive thread; its writes keep their order under a lock of their own.

#include "common/Thread.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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
    bool sendWhole(const void* bytes, size_t count, std::chrono::steady_clock::time_point deadline);
    // True while the receive thread runs (false once the peer closed the connection).
    bool receiving() const { return m_thread.isRunning(); }

private:
    enum class Drain { Done, Waiting, Failed };
    // Writes m_rest until it is gone, the deadline passes or the connection fails.
    Drain drainLocked(std::chrono::steady_clock::time_point deadline);
    void receiveLoop();
    // True when the loop ends by itself (not by a stop).
    bool receiveUntilEnd();

    const std::string m_host;
    const uint16_t m_port;
    Callback m_callback;
    EndCallback m_ended;
    platform::UniqueFd m_socket;
    std::vector<uint8_t> m_buffer;
    std::mutex m_sendLock;
    std::string m_rest; // the unwritten end of a frame begun, under m_sendLock
    Thread m_thread{[this] { receiveLoop(); }};
};

} // namespace zyn
