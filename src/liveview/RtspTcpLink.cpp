#include "liveview/RtspTcpLink.h"

#include "protocol/SwlPublic.h"

#include <netinet/in.h>
#include <poll.h>

#include <utility>

namespace zyn {

RtspTcpLink::RtspTcpLink(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port)
{
    SWL_Init();
}

RtspTcpLink::~RtspTcpLink()
{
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

int RtspTcpLink::send(const void* bytes, int count)
{
    if (!m_socket)
        return -1;
    return SWL_Send(m_socket.get(), bytes, count);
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
        if (n == 0 || (n < 0 && !SWL_WouldBlock()))
            return true; // closed by the peer, or broken
        if (n > 0 && m_callback && !m_callback(m_buffer.data(), n))
            return true;
    }
    return false;
}

} // namespace zyn
