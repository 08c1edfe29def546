/*
 * Connects to a dotted IPv4 host, receives on a thread of its own and finishes a frame cut short
 * before the next one begins. connect sets the socket, callbacks and buffer before it starts the
 * thread, which then reads them without a lock. Writers meet in m_rest under m_sendLock: sendWhole
 * puts a frame there and drainLocked empties it into the socket.
 */
#include "liveview/RtspTcpLink.h"

#include "protocol/SwlPublic.h"

#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace zyn {

RtspTcpLink::RtspTcpLink(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port)
{
    SWL_Init();
}

RtspTcpLink::~RtspTcpLink()
{
    // The receive loop polls and reads m_socket, so it must have ended before the descriptor is
    // closed.
    m_thread.stop();
    m_socket.reset();
    SWL_Quit();
}

bool RtspTcpLink::connect(Callback callback, uint32_t timeoutMs, EndCallback ended)
{
    uint32_t address = 0;
    if (m_thread.isRunning() || SWL_ParseIPv4(m_host.c_str(), &address) != 0)
        return false;
    m_thread.stop(); // a receive thread that ended on its own is joined before the next one
    {
        std::lock_guard lock(m_sendLock);
        m_rest.clear(); // an earlier connection's unfinished frame
    }
    m_socket.reset(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    if (!m_socket)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(m_port);
    peer.sin_addr.s_addr = address;
    if (SWL_ConnectTimeout(m_socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer, timeoutMs)
        != 0) {
        m_socket.reset();
        return false;
    }
    m_callback = std::move(callback);
    m_ended = std::move(ended);
    m_buffer.resize(kReadSize);
    return m_thread.start(0);
}

bool RtspTcpLink::sendWhole(const void* bytes, size_t count, std::chrono::steady_clock::time_point deadline)
{
    std::lock_guard lock(m_sendLock);
    if (!m_socket || drainLocked(deadline) != Drain::Done)
        return false; // an earlier frame's rest goes first: this one is dropped whole
    m_rest.assign(static_cast<const char*>(bytes), count);
    const Drain drained = drainLocked(deadline);
    // Example: of a 100-byte frame the socket takes 40 by the deadline; 60 are left, so the result
    // is true and the next call sends those 60 first. With all 100 left nothing has gone out, and
    // the frame can be dropped without breaking the framing.
    if (drained == Drain::Done || (drained == Drain::Waiting && m_rest.size() < count))
        return true;
    m_rest.clear(); // nothing of it went, or the connection broke
    return false;
}

RtspTcpLink::Drain RtspTcpLink::drainLocked(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    while (!m_rest.empty()) {
        const size_t chunk = std::min<size_t>(m_rest.size(), INT_MAX);
        const int sent = SWL_Send(m_socket.get(), m_rest.data(), static_cast<int>(chunk));
        if (sent > 0) {
            m_rest.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent == 0 || !SWL_WouldBlock())
            return Drain::Failed;
        // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as expired. The test
        // follows the send, so even a past deadline gets one attempt.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return Drain::Waiting;
        SWL_Poll(m_socket.get(), POLLOUT, static_cast<uint32_t>(left));
    }
    return Drain::Done;
}

void RtspTcpLink::receiveLoop()
{
    if (receiveUntilEnd() && m_ended)
        m_ended();
}

bool RtspTcpLink::receiveUntilEnd()
{
    while (!m_thread.isStopRequested()) {
        const int ready = SWL_Poll(m_socket.get(), POLLIN, kPollMs);
        if (ready < 0)
            return true;
        if (ready == 0)
            continue;
        const int n = SWL_Recv(m_socket.get(), m_buffer.data(), kReadSize);
        // A would-block after a ready poll is no end: the loop just polls again.
        if (n == 0 || (n < 0 && !SWL_WouldBlock()))
            return true; // closed by the peer, or broken
        if (n > 0 && m_callback && !m_callback(m_buffer.data(), n))
            return true;
    }
    return false;
}

} // namespace zyn
