#pragma once

// One TCP connection attempt to a device from a chosen local address.
//
// ConnectSynEx splits its time-out into slices of 1000 ms (the last one the remainder; a time-out
// of 0 makes one slice of 1000 ms) and tries once per slice until connected, out of slices or
// aborted. A connect still pending at the end of a slice goes on in the next one; a slice whose
// connect failed (refused, reset) closes the socket and opens a fresh one bound to the same local
// address, because a failed connect leaves a socket in no defined state.
//
// Results: the connected socket, which the caller then owns (the object keeps none), or -1; on
// -1 the object keeps its socket for a later call, and Destroy closes it.
//
// Threading: ConnectSynEx runs under the connect lock, so connects on one object are serialised.
// The asynchronous forms run at most one worker thread per object, which calls the callback.
// Destroy may be called from any thread; it aborts between slices, joins the worker and deletes
// the object. From the worker itself (inside the callback) it logs an error and leaves the join
// and the delete to a helper thread.

#include "protocol/SwlSystem.h"

#include "common/Mutex.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <string>

class CSWL_TCPLink;

class CSWL_ConnectProc final
{
public:
    // (link or null, user data, 0) and (socket or -1, user data, 0). The receiver owns what it
    // gets.
    using LinkCallback = void (*)(CSWL_TCPLink* link, void* user, int reserved);
    using SocketCallback = void (*)(int sock, void* user, int reserved);

    // An empty local address leaves its choice to the system. Null when memory is short.
    static CSWL_ConnectProc* Create(const char* peerIp, uint16_t peerPort, const char* localIp,
                                    uint16_t localPort);

    int ConnectSynEx(uint32_t ms);
    // ConnectSynEx, then a link over the socket (see CSWL_TCPLink); null on failure.
    CSWL_TCPLink* ConnectLink(uint32_t ms);
    // 0 started; 1 a connect of this object is already running; 2 no thread could be created.
    int ConnectLinkAsync(LinkCallback callback, void* user, uint32_t ms);
    int ConnectSocketAsync(SocketCallback callback, void* user, uint32_t ms);

    // Aborts, joins the worker, closes a socket still held and deletes the object. 0.
    int Destroy();

private:
    CSWL_ConnectProc(const char* peerIp, uint16_t peerPort, const char* localIp, uint16_t localPort);
    ~CSWL_ConnectProc();

    bool OpenSocket();
    bool ConnectSlices(uint32_t ms);
    int StartWorker(SWL_ThreadProc main, uint32_t ms);
    static unsigned LinkWorker(void* proc);
    static unsigned SocketWorker(void* proc);

    const std::string m_peerIp;
    const uint16_t m_peerPort;
    uint32_t m_peerAddress = 0;
    bool m_peerValid = false;
    const std::string m_localIp;
    const uint16_t m_localPort;
    zyn::platform::UniqueFd m_socket;
    uint32_t m_timeoutMs = 0;
    SWL_Thread m_worker;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_abort{false};
    LinkCallback m_linkCallback = nullptr;
    SocketCallback m_socketCallback = nullptr;
    void* m_user = nullptr;
    zyn::CriticalSection m_connectLock;
    zyn::CriticalSection m_threadLock;
};
