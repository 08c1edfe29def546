#pragma once

// A framed link over one connected, non-blocking TCP socket to a device: a stream of whole
// packets. Every packet travels behind an 8-byte head, "1111" and a little-endian signed 32-bit
// body length: 0 is a keep-alive (nothing follows), -1 announces a fragment (a 24-byte fragment
// header of six little-endian 32-bit fields - packet id, count, total length, 1-based index,
// fragment length, slot 0 or 1 - and the fragment's bytes) that is reassembled in one of two
// slots and handed out when its last fragment arrives.
//
// Results of the receive calls: 0 one whole packet (or all bytes); 1 nothing now (nothing
// arrived, a keep-alive, an unfinished or dropped fragment, a time-out where stated); 2 the peer
// closed; 3 an error, a time-out of a started read, a bad magic, input refused, or the link
// broken. Sends give 0 or -1.
//
// A receive that waits (RecvPacket with `wait`, RecvRawData) ends by its time-out counted from
// its start, whatever the device sends meanwhile: keep-alives, dropped fragments and bytes that
// trickle in never move it. A packet or raw read cut by it (or by the stop check, asked between
// tries) leaves the stream in the middle of a packet: the link is then broken. Inside that bound a
// started packet keeps the progress limit.
//
// Broken: the first failed send or receive, a send or started receive that makes no progress for
// the progress limit, a failed keep-alive, the watchdog, refused input or Destroy sets it, and it
// is never cleared; every later send and receive then fails. A bad magic alone returns 3 without
// setting it (the keep-alive thread finds out at the next failed send).
//
// Input from the device is not trusted: announced lengths above the packet limit, a slot other
// than 0 or 1, a head length below -1 or fragment bytes past the announced total break the link
// (result 3). A fragment that matches no open slot is read and dropped; a packet that closes with
// fewer bytes than its total is dropped. Nothing is ever allocated above the limit.
//
// Threads: the keep-alive thread (mode 0) sends an empty packet after every ten steps and
// reports a broken link within one step; the watchdog (mode 1) breaks the link after 20 seconds
// without received data; the receive thread (StartAutoRecv) hands every packet to the callback.
// The callback gets (user, packet, length) on the receive thread, and (user, null, -1) once, on
// the keep-alive or watchdog thread, when the link breaks. Senders are serialised by the send
// lock (a keep-alive never splits a packet); RecvPacket and RecvRawData by the receive lock.
// Waits are polls bounded by 10 ms (3 ms in the receive thread), never plain sleeps; the
// keep-alive and watchdog steps end early when the link stops, so joining them takes no step.
//
// Abort breaks the link from any thread without waiting: no report of the break follows, a
// running receive or send ends within one poll, and the peer sees the end of the stream.
//
// Lifetime: made by Create, ended only by Destroy, which may be called from any thread, the
// callback included: on one of the link's own threads it logs an error and leaves the joins and
// the delete to a helper thread. The link is not to be used after Destroy.

#include "protocol/SwlSync.h"
#include "protocol/SwlSystem.h"

#include "common/Mutex.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The literal figures of the link, as parameters so that tests can lower them.
struct CSWL_TCPLinkLimits
{
    uint32_t progressTimeoutMs = 20000; // send or started receive without progress
    uint32_t stepMs = 100; // keep-alive and watchdog step
    uint32_t maxPacketBytes = 32u << 20; // largest announced packet or fragment total (below 2 GiB)
};

class CSWL_TCPLink final
{
public:
    // (user data, packet bytes, length); (user data, null, -1) when the link broke.
    using PacketCallback = void (*)(void* user, const char* data, int length);

    using Limits = CSWL_TCPLinkLimits;

    static constexpr int kHeadSize = 8;
    static constexpr int kFragmentHeaderSize = 24;

    // Takes ownership of `sock` (closed here when no link can be made). Peer address and port are
    // only reported back. Null when memory is short.
    static CSWL_TCPLink* Create(int sock, uint32_t peerAddress, uint16_t peerPort,
                                const Limits& limits = Limits());

    // Joins earlier threads, stores the callback and starts the watchdog (mode other than 0) or
    // the keep-alive thread (mode 0). 0, or 1 when the thread cannot be created or the call comes
    // from one of the link's own threads (which cannot join themselves).
    int Init(PacketCallback callback, void* user, int mode);
    // 0 started; 1 the receive thread already exists; 2 it cannot be created.
    int StartAutoRecv();
    // Stops and joins the receive thread. 0.
    int StopAutoRecv();
    // True while the receive thread started by StartAutoRecv runs (it consumes every packet).
    bool IsAutoRecvRunning() const { return m_recvRunning.load(); }

    // Head and body. `keepGoing`, when given, is read before every try: false fails the send.
    int SendPacket(const void* data, int length, const std::atomic<bool>* keepGoing = nullptr);
    // Head -1, the 24-byte fragment header, then the fragment bytes the header announces.
    int SendFragment(const void* header, const void* data, const std::atomic<bool>* keepGoing = nullptr);
    // Bytes without framing; with `noTimeout` set the send waits as long as it takes.
    int SendRaw(const void* data, int length, bool noTimeout, uint32_t timeoutMs,
                const std::atomic<bool>* keepGoing);
    int SendKeepAlive();

    // True ends a waiting receive early (asked between tries, on the receiving thread).
    using StopCheck = std::function<bool()>;

    // One packet: 0 with a buffer (release it with FreeBuffer) and its length; otherwise 1, 2, 3
    // as above. With `wait` it reads on until a packet is whole; it ends early when no packet has
    // begun `timeoutMs` after the call (0: without limit), when `totalMs` have passed since the
    // call (0: timeoutMs) or when `stop` says so: 1 when no packet had begun, else 3.
    int RecvPacket(char** data, int* length, bool wait, uint32_t timeoutMs, const StopCheck& stop = {},
                   uint32_t totalMs = 0);
    // Exactly `size` bytes without framing, all within `timeoutMs` of the call: 0; 1 not all of
    // them in time or stopped (the link is then broken); 2 peer closed; 3 error or broken link.
    int RecvRawData(void* buffer, int size, uint32_t timeoutMs, const StopCheck& stop = {});
    int FreeBuffer(char* data);

    int GetPeerAddr(uint32_t* address, uint16_t* port) const;
    // The socket's own address and port: getsockname's result (0 success).
    int GetLocalAddr(uint32_t* address, uint16_t* port) const;
    bool IsBroken() const { return m_broken.load(); }
    // True while fragments of a packet that is not yet whole wait in a slot.
    bool HasPartialPacket();
    // See above.
    void Abort();
    // True on the receive, keep-alive or watchdog thread of this link.
    bool OnOwnThread() const;

    // Breaks the link, joins its threads, closes the socket and deletes the object. 0.
    int Destroy();

private:
    struct Slot
    {
        bool inUse = false;
        uint32_t packetId = 0;
        uint32_t count = 0;
        uint32_t total = 0;
        uint32_t received = 0;
        std::unique_ptr<char[]> buffer;
    };
    struct FragmentHeader
    {
        uint32_t packetId;
        uint32_t count;
        uint32_t total;
        uint32_t index;
        uint32_t length;
        uint32_t slot;
    };
    // How one read waits and ends (RecvBuff and RecvRawData differ only in these).
    struct ReadRule
    {
        bool wait; // go on when nothing has arrived yet
        uint32_t timeoutMs; // without progress
        int timeoutResult; // 3 for a framed read, 1 for a raw one
        bool logErrors; // log a failed receive, not only a closed peer
        const char* method; // for the log
    };
    // The bound of the whole waiting receive that runs (under the receive lock).
    struct WholeBound
    {
        uint32_t start = 0;
        uint32_t totalMs = 0; // 0: none
        const StopCheck* stop = nullptr;
        uint32_t beginMs = 0; // for a packet to begin; 0: none

        bool over() const;
        bool beganLate() const;
    };

    CSWL_TCPLink(int sock, uint32_t peerAddress, uint16_t peerPort, const Limits& limits);
    ~CSWL_TCPLink();

    int SendHead(int32_t length, const std::atomic<bool>* keepGoing);
    int SendBuff(const void* data, int length, bool noTimeout, uint32_t timeoutMs,
                 const std::atomic<bool>* keepGoing);
    int RecvHead(int32_t* length);
    int RecvBuff(void* buffer, int size, int mode);
    int ReadExact(void* buffer, int size, const ReadRule& rule);
    int RecvPacketLocked(char** data, int* length, bool wait);
    int RecvBody(int32_t length, char** data, int* outLength);
    int RecvFragment(char** data, int* outLength);
    int ReadFragmentInto(Slot& slot, const FragmentHeader& header, char** data, int* outLength);
    int DropBytes(uint32_t count);
    int Refuse(const char* what, int64_t value);
    bool WaitReadable(uint32_t ms) const;
    bool WaitWritable(uint32_t ms) const;
    // Calls the callback with (user, null, -1) unless `running` was cleared (by Destroy).
    void ReportBroken(const std::atomic<bool>& running);
    void StopThreads();
    // One keep-alive or watchdog step, cut short once `running` is cleared: a stop wakes the
    // sleepers (WakeSleepers) so that its join does not wait out the step.
    void SleepStep(const std::atomic<bool>& running);
    void WakeSleepers();

    void ReceiveLoop();
    void KeepAliveLoop();
    void WatchdogLoop();
    static unsigned ReceiveMain(void* link);
    static unsigned KeepAliveMain(void* link);
    static unsigned WatchdogMain(void* link);

    zyn::platform::UniqueFd m_socket;
    const uint32_t m_peerAddress;
    const uint16_t m_peerPort;
    const Limits m_limits;
    PacketCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<uint32_t> m_secondsWithoutData{0};
    int m_mode = 0;
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_recvRunning{false};
    std::atomic<bool> m_watchdogRunning{false};
    std::atomic<bool> m_keepAliveRunning{false};
    SWL_Thread m_recvThread;
    SWL_Thread m_watchdogThread;
    SWL_Thread m_keepAliveThread;
    Slot m_slots[2];
    WholeBound m_bound; // under m_recvLock
    zyn::CriticalSection m_sendLock;
    zyn::CriticalSection m_recvLock;
    zyn::CriticalSection m_threadLock;
    std::mutex m_stepMutex; // leaf lock of SleepStep's wait
    std::condition_variable m_stepWake;
};
