/*
 * Connects to one IPv4 peer and hands out either the bare socket or a link over it. Every form
 * ends in ConnectSynEx, which holds the connect lock while ConnectSlices makes the tries and
 * OpenSocket supplies a socket when none is held. The asynchronous calls store callback and
 * time-out under the thread lock, then start a worker that takes the same path and reports once.
 * m_busy keeps a second worker from starting. m_abort is set by Destroy and not cleared again.
 */
#include "protocol/SwlConnectProc.h"

#include "protocol/SwlPublic.h"
#include "protocol/SwlSync.h"
#include "protocol/SwlTcpLink.h"

#include "common/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <new>

namespace {

constexpr uint32_t kSliceMs = 1000;

} // namespace

CSWL_ConnectProc* CSWL_ConnectProc::Create(const char* peerIp, uint16_t peerPort, const char* localIp,
                                           uint16_t localPort)
{
    return new (std::nothrow) CSWL_ConnectProc(peerIp, peerPort, localIp, localPort);
}

CSWL_ConnectProc::CSWL_ConnectProc(const char* peerIp, uint16_t peerPort, const char* localIp,
                                   uint16_t localPort)
    : m_peerIp(peerIp ? peerIp : "")
    , m_peerPort(peerPort)
    , m_localIp(localIp ? localIp : "")
    , m_localPort(localPort)
{
    m_peerValid = SWL_ParseIPv4(m_peerIp.c_str(), &m_peerAddress) == 0;
}

// The worker uses the members, so its thread has to be finished before they are destroyed.
CSWL_ConnectProc::~CSWL_ConnectProc()
{
    CSWL_AutoLock guard(&m_threadLock);
    SWL_CloseThread(m_worker);
}

int CSWL_ConnectProc::Destroy()
{
    // Set before anything waits for the worker, so that it stops after the slice in progress
    // instead of using up its whole time-out.
    m_abort.store(true);
    bool onWorker = false;
    {
        CSWL_AutoLock guard(&m_threadLock);
        onWorker = SWL_IsCurrentThread(m_worker);
    }
    if (onWorker) {
        // Called from the completion callback: the worker cannot join itself.
        ZYN_LOGE("Destroy called on the connect thread; a helper thread joins it and deletes the object");
        if (!SWL_RunDetached([this] { delete this; }))
            ZYN_LOGE("the connect object is left behind");
        return 0;
    }
    delete this; // the worker is joined and a socket still held closed with the members
    return 0;
}

// Fails just when no socket can be created. A local address that does not parse, like a failed
// bind, leaves the choice of address to the system.
bool CSWL_ConnectProc::OpenSocket()
{
    m_socket.reset(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    if (!m_socket) {
        SWL_Diag(__FILE__, __LINE__);
        return false;
    }
    if (m_localIp.empty()) {
        ZYN_LOGW("not specified local ip");
        return true;
    }
    ZYN_LOGI("localIp: %s", m_localIp.c_str());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_localPort);
    if (SWL_ParseIPv4(m_localIp.c_str(), &local.sin_addr.s_addr) == 0)
        SWL_Bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local),
                 sizeof local); // a failed bind is ignored
    return true;
}

bool CSWL_ConnectProc::ConnectSlices(uint32_t ms)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = m_peerAddress;
    peer.sin_port = htons(m_peerPort);
    // Rounds up: 2500 ms gives (2500 + 999) / 1000 = 3 slices of 1000, 1000 and 500 ms, while 2000
    // ms gives two full ones.
    const uint32_t slices = ms == 0 ? 1 : (ms + kSliceMs - 1) / kSliceMs;
    for (uint32_t i = 0; i < slices && !m_abort.load(); ++i) {
        if (!m_socket && !OpenSocket())
            return false;
        const bool last = i + 1 == slices;
        // A remainder of 0 must become a full slice; otherwise 2000 ms would end with a slice of 0
        // ms.
        const uint32_t slice = (last && ms % kSliceMs != 0) ? ms % kSliceMs : kSliceMs;
        if (SWL_ConnectTimeout(m_socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer, slice)
            == 0)
            return true;
        // errno has to be read before any other call can change it. EINPROGRESS keeps the socket,
        // so the pending connect carries on in the next slice or in a later call.
        if (errno != EINPROGRESS)
            m_socket.reset(); // failed: the next slice starts on a fresh socket
    }
    return false;
}

int CSWL_ConnectProc::ConnectSynEx(uint32_t ms)
{
    CSWL_AutoLock guard(&m_connectLock);
    if (!m_peerValid) {
        ZYN_LOGW("bad peer address %s", m_peerIp.c_str());
        return -1;
    }
    if (!m_socket && !OpenSocket())
        return -1;
    if (!ConnectSlices(ms))
        return -1;
    // Releasing the socket hands it to the caller and leaves the object without one, so a later
    // call opens a new socket.
    return m_socket.release();
}

CSWL_TCPLink* CSWL_ConnectProc::ConnectLink(uint32_t ms)
{
    const int sock = ConnectSynEx(ms);
    if (sock < 0)
        return nullptr;
    return CSWL_TCPLink::Create(sock, m_peerAddress, m_peerPort);
}

int CSWL_ConnectProc::StartWorker(SWL_ThreadProc main, uint32_t ms)
{
    // Under the thread lock with the caller's callback already stored.
    m_timeoutMs = ms;
    m_worker = SWL_StartThread(main, this, &m_busy);
    if (m_worker)
        return 0;
    SWL_Diag(__FILE__, __LINE__);
    return 2;
}

// Returns 1 before touching any field while a worker runs, so that worker keeps its own callback
// and user data. Setting the other callback to null leaves one kind of callback active.
int CSWL_ConnectProc::ConnectLinkAsync(LinkCallback callback, void* user, uint32_t ms)
{
    CSWL_AutoLock guard(&m_threadLock);
    if (m_busy.load())
        return 1;
    SWL_CloseThread(m_worker); // an earlier worker that has finished
    m_linkCallback = callback;
    m_socketCallback = nullptr;
    m_user = user;
    return StartWorker(LinkWorker, ms);
}

int CSWL_ConnectProc::ConnectSocketAsync(SocketCallback callback, void* user, uint32_t ms)
{
    CSWL_AutoLock guard(&m_threadLock);
    if (m_busy.load())
        return 1;
    SWL_CloseThread(m_worker);
    m_socketCallback = callback;
    m_linkCallback = nullptr;
    m_user = user;
    return StartWorker(SocketWorker, ms);
}

// The link goes to the callback, null if the connect failed; without a callback nobody would own
// it, so it is destroyed here.
unsigned CSWL_ConnectProc::LinkWorker(void* proc)
{
    auto* self = static_cast<CSWL_ConnectProc*>(proc);
    CSWL_TCPLink* link = self->ConnectLink(self->m_timeoutMs);
    if (self->m_linkCallback)
        self->m_linkCallback(link, self->m_user, 0);
    else if (link)
        link->Destroy();
    // Cleared after the callback, so starting another asynchronous connect from inside it returns
    // 1. If the callback called Destroy, the object still exists here, because the helper thread
    // joins this worker before the members go.
    self->m_busy.store(false);
    return 0;
}

// Works like LinkWorker but passes on the bare socket, or -1 on failure. The same rule holds for
// m_busy: it stays set until the callback has returned.
unsigned CSWL_ConnectProc::SocketWorker(void* proc)
{
    auto* self = static_cast<CSWL_ConnectProc*>(proc);
    int sock = self->ConnectSynEx(self->m_timeoutMs);
    if (self->m_socketCallback)
        self->m_socketCallback(sock, self->m_user, 0);
    else
        SWL_CloseSocket(sock);
    self->m_busy.store(false);
    return 0;
}
