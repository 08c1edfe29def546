/*
 * Moves packets in both directions over one non-blocking socket and runs the threads that watch
 * it. Sends take m_sendLock and end in SendBuff; receives take m_recvLock and end in ReadExact,
 * after RecvPacketLocked has chosen between a whole body and a fragment for a slot. Both loops try
 * the socket first, poll briefly when it is not ready, and share m_broken, which stops them all
 * once set. The keep-alive or watchdog thread turns that flag into a callback. Init stores the
 * callback and ends earlier threads, so it comes before StartAutoRecv; Destroy clears the running
 * flags before the joins.
 */
#include "protocol/SwlTcpLink.h"

#include "protocol/SwlPublic.h"

#include "common/Log.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace {

constexpr char kMagic[4] = {'1', '1', '1', '1'};
constexpr uint32_t kPollMs = 10; // longest wait between tries of a pending read or write
constexpr uint32_t kIdlePollMs = 3; // longest wait of the receive thread between empty polls
constexpr int kStepsPerKeepAlive = 10; // keep-alive after this many steps
constexpr int kStepsPerSecond = 10; // watchdog: one "second" without data per ten steps
constexpr uint32_t kWatchdogSeconds = 20;
constexpr int kDropped = 4; // internal: a fragment was read and dropped; reads as 1
constexpr uint32_t kScratchBytes = 64 * 1024;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `p`
// matters: 2C 01 00 00 gives 300.
uint32_t readLe32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void writeLe32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The wait before the next try: at most `bound`, and never past the time-out.
uint32_t nextWait(uint32_t lastProgress, uint32_t now, uint32_t timeoutMs, uint32_t bound)
{
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t elapsed = now - lastProgress;
    // The first test keeps the subtraction from wrapping below zero. With a time-out of 20000 and
    // 19996 elapsed, the wait is 4 ms instead of the bound of 10.
    return elapsed >= timeoutMs ? 0 : std::min(bound, timeoutMs - elapsed);
}

} // namespace

CSWL_TCPLink* CSWL_TCPLink::Create(int sock, uint32_t peerAddress, uint16_t peerPort, const Limits& limits)
{
    CSWL_TCPLink* link = new (std::nothrow) CSWL_TCPLink(sock, peerAddress, peerPort, limits);
    // The caller has given up the socket on entry, so it must be closed here when there is no
    // object to own it.
    if (!link)
        SWL_CloseSocket(sock);
    return link;
}

CSWL_TCPLink::CSWL_TCPLink(int sock, uint32_t peerAddress, uint16_t peerPort, const Limits& limits)
    : m_socket(sock)
    , m_peerAddress(peerAddress)
    , m_peerPort(peerPort)
    , m_limits(limits)
{}

// Joins come first, because the loops use the socket and the other members. It must not run on one
// of the link's own threads, since StopThreads leaves the calling thread unjoined; Destroy sees to
// that.
CSWL_TCPLink::~CSWL_TCPLink()
{
    StopThreads();
    if (m_socket)
        shutdown(m_socket.get(), SHUT_RDWR);
    // The slots' buffers and the socket are released by their owners.
}

// ---- threads --------------------------------------------------------------------------------

int CSWL_TCPLink::Init(PacketCallback callback, void* user, int mode)
{
    if (OnOwnThread()) {
        ZYN_LOGE("Init called on one of the link's own threads; refused");
        return 1;
    }
    // Ends the receive thread too, so StartAutoRecv has to be called again after each Init. With
    // that thread joined, the callback can be replaced below although ReceiveLoop reads it without
    // a lock.
    StopThreads();
    CSWL_AutoLock guard(&m_threadLock);
    m_callback = callback;
    m_user = user;
    m_mode = mode;
    if (mode != 0) {
        // Silence from before this call must not count towards the new watchdog's limit. m_broken
        // is not reset: on a link already broken, the new thread reports it on its first pass.
        m_secondsWithoutData.store(0);
        m_watchdogThread = SWL_StartThread(WatchdogMain, this, &m_watchdogRunning);
    } else {
        m_keepAliveThread = SWL_StartThread(KeepAliveMain, this, &m_keepAliveRunning);
    }
    if (m_watchdogThread || m_keepAliveThread)
        return 0;
    ZYN_LOGW("CreateThread failed %d", errno);
    return 1;
}

int CSWL_TCPLink::StartAutoRecv()
{
    CSWL_AutoLock guard(&m_threadLock);
    // ReceiveLoop does not clear this handle when it ends on an error, so StopAutoRecv is needed
    // before another start.
    if (m_recvThread)
        return 1;
    m_recvThread = SWL_StartThread(ReceiveMain, this, &m_recvRunning);
    if (m_recvThread)
        return 0;
    ZYN_LOGW("CreateThread failed %d", errno);
    return 2;
}

int CSWL_TCPLink::StopAutoRecv()
{
    // The receive thread never takes the thread lock, so joining it under the lock is safe.
    CSWL_AutoLock guard(&m_threadLock);
    SWL_StopThread(&m_recvThread, &m_recvRunning);
    return 0;
}

void CSWL_TCPLink::StopThreads()
{
    SWL_Thread threads[3];
    {
        // The keep-alive and watchdog threads take the thread lock to report: join outside it.
        CSWL_AutoLock guard(&m_threadLock);
        m_recvRunning.store(false);
        m_watchdogRunning.store(false);
        m_keepAliveRunning.store(false);
        // A thread that stops its own link ends by itself: its handle stays (never released on it).
        SWL_Thread* members[3] = {&m_recvThread, &m_watchdogThread, &m_keepAliveThread};
        // Moving the handles into locals lets the joins run after the lock is released, and leaves
        // the members free for new threads.
        for (int i = 0; i < 3; ++i)
            if (!SWL_IsCurrentThread(*members[i]))
                threads[i] = std::move(*members[i]);
    }
    // Must follow the clearing of the flags: a sleeper woken earlier would find its flag still set
    // and go back to sleep.
    WakeSleepers();
    for (SWL_Thread& thread : threads)
        SWL_StopThread(&thread, nullptr);
}

bool CSWL_TCPLink::OnOwnThread() const
{
    return SWL_IsCurrentThread(m_recvThread) || SWL_IsCurrentThread(m_watchdogThread)
           || SWL_IsCurrentThread(m_keepAliveThread);
}

// Stops reports, wakes the sleepers, breaks the link, and only then deletes. The joins themselves
// happen in the destructor, through StopThreads.
int CSWL_TCPLink::Destroy()
{
    bool ownThread = false;
    {
        // Under the thread lock, so that no report of a broken link starts after this point.
        CSWL_AutoLock guard(&m_threadLock);
        m_recvRunning.store(false);
        m_watchdogRunning.store(false);
        m_keepAliveRunning.store(false);
        ownThread = OnOwnThread();
    }
    WakeSleepers();
    // Set before the delete because ReadExact looks at m_broken and not at the running flags.
    // Without it, the join could wait for a half-read packet until the progress limit, 20 s by
    // default.
    m_broken.store(true);
    if (!ownThread) {
        delete this;
        return 0;
    }
    ZYN_LOGE(
        "Destroy called on one of the link's own threads; a helper thread joins them and deletes the link");
    // The helper's delete joins the calling thread as well, which can end only after its callback
    // has returned and its loop has seen the cleared flag. The object therefore stays valid for
    // the rest of that callback.
    if (!SWL_RunDetached([this] { delete this; }))
        ZYN_LOGE("the link is left behind");
    return 0;
}

// Joins nothing and frees nothing, so Destroy is still needed afterwards. The flags are cleared
// before m_broken is set; in the other order a loop could report the break in between.
void CSWL_TCPLink::Abort()
{
    {
        // Under the thread lock, as in Destroy: no report of the break starts after this point.
        CSWL_AutoLock guard(&m_threadLock);
        m_recvRunning.store(false);
        m_watchdogRunning.store(false);
        m_keepAliveRunning.store(false);
    }
    WakeSleepers();
    m_broken.store(true);
    shutdown(m_socket.get(), SHUT_RDWR);
}

void CSWL_TCPLink::SleepStep(const std::atomic<bool>& running)
{
    std::unique_lock<std::mutex> lock(m_stepMutex);
    // The predicate is tested before the first wait, so a flag already cleared costs no time, and
    // a spurious wake-up does not shorten the step.
    m_stepWake.wait_for(lock, std::chrono::milliseconds(m_limits.stepMs),
                        [&running] { return !running.load(); });
}

void CSWL_TCPLink::WakeSleepers()
{
    // Under the lock: a sleeper between its look at the cleared flag and its wait is not missed.
    std::lock_guard<std::mutex> lock(m_stepMutex);
    m_stepWake.notify_all();
}

// Tests the flag under the lock that Destroy and Abort hold to clear it, so either the report is
// already running or it does not happen. The callback runs with m_threadLock held; a Destroy from
// inside it takes that lock again on the same thread, so the lock has to be recursive.
void CSWL_TCPLink::ReportBroken(const std::atomic<bool>& running)
{
    CSWL_AutoLock guard(&m_threadLock);
    if (running.load() && m_callback)
        m_callback(m_user, nullptr, -1);
}

unsigned CSWL_TCPLink::ReceiveMain(void* link)
{
    static_cast<CSWL_TCPLink*>(link)->ReceiveLoop();
    return 0;
}

unsigned CSWL_TCPLink::KeepAliveMain(void* link)
{
    static_cast<CSWL_TCPLink*>(link)->KeepAliveLoop();
    return 0;
}

unsigned CSWL_TCPLink::WatchdogMain(void* link)
{
    static_cast<CSWL_TCPLink*>(link)->WatchdogLoop();
    return 0;
}

void CSWL_TCPLink::ReceiveLoop()
{
    while (m_recvRunning.load()) {
        char* data = nullptr;
        int length = 0;
        // Called without waiting, so the receive lock is released between packets and the running
        // flag is looked at again after each one.
        const int result = RecvPacket(&data, &length, false, 0);
        if (result == 0) {
            if (m_callback)
                m_callback(m_user, data, length);
            // The buffer is only lent to the callback, which must copy whatever it wants to keep.
            FreeBuffer(data);
            continue;
        }
        if (result != 1)
            return; // the keep-alive or watchdog thread reports the broken link
        // Result 1 also covers a keep-alive or an unfinished fragment; if more bytes are already
        // there, the poll returns at once and nothing is delayed.
        WaitReadable(kIdlePollMs);
    }
}

void CSWL_TCPLink::KeepAliveLoop()
{
    int steps = 0;
    while (m_keepAliveRunning.load()) {
        if (m_broken.load()) {
            ReportBroken(m_keepAliveRunning);
            return;
        }
        // Ten steps of 100 ms make about one second between keep-alives by default. m_broken is
        // checked on every step, so a break found elsewhere is reported without waiting for the
        // next send.
        if (steps == kStepsPerKeepAlive) {
            if (SendKeepAlive() != 0) {
                m_broken.store(true);
                ReportBroken(m_keepAliveRunning);
                return;
            }
            steps = 0;
        }
        SleepStep(m_keepAliveRunning);
        ++steps;
    }
}

// Counts ten steps of 100 ms as a second, so with the default limits the link breaks after about
// 20 s. Only ReadExact resets the count while the loop runs, so somebody must be receiving: bytes
// left unread in the socket do not count as data.
void CSWL_TCPLink::WatchdogLoop()
{
    int steps = 0;
    while (m_watchdogRunning.load()) {
        if (m_secondsWithoutData.load() >= kWatchdogSeconds || m_broken.load()) {
            m_broken.store(true);
            ReportBroken(m_watchdogRunning);
            return;
        }
        SleepStep(m_watchdogRunning);
        if (++steps == kStepsPerSecond) {
            steps = 0;
            // An atomic add, so that a reset to 0 by the receiving thread at the same moment is
            // not overwritten with an old count.
            m_secondsWithoutData.fetch_add(1);
        }
    }
}

// ---- sending --------------------------------------------------------------------------------

int CSWL_TCPLink::SendPacket(const void* data, int length, const std::atomic<bool>* keepGoing)
{
    // A negative length would be read by the peer as a marker, -1 being a fragment. Length 0 is
    // accepted and looks just like a keep-alive on the wire.
    if (length < 0)
        return -1;
    // Held across head and body, so that no other send can put its bytes between them.
    CSWL_AutoLock guard(&m_sendLock);
    if (SendHead(length, keepGoing) != 0)
        return -1;
    return SendBuff(data, length, false, m_limits.progressTimeoutMs, keepGoing);
}

int CSWL_TCPLink::SendFragment(const void* header, const void* data, const std::atomic<bool>* keepGoing)
{
    // The fragment length is the fifth 32-bit field, at offset 16. The caller's `data` must hold
    // at least that many bytes.
    const uint32_t fragmentLength = readLe32(static_cast<const unsigned char*>(header) + 16);
    if (fragmentLength > static_cast<uint32_t>(INT32_MAX))
        return -1;
    CSWL_AutoLock guard(&m_sendLock);
    if (SendHead(-1, keepGoing) != 0
        || SendBuff(header, kFragmentHeaderSize, false, m_limits.progressTimeoutMs, keepGoing) != 0)
        return -1;
    return SendBuff(data, static_cast<int>(fragmentLength), false, m_limits.progressTimeoutMs, keepGoing);
}

int CSWL_TCPLink::SendRaw(const void* data, int length, bool noTimeout, uint32_t timeoutMs,
                          const std::atomic<bool>* keepGoing)
{
    CSWL_AutoLock guard(&m_sendLock);
    return SendBuff(data, length, noTimeout, timeoutMs, keepGoing);
}

int CSWL_TCPLink::SendKeepAlive()
{
    // Waits for a packet in progress to finish, so a keep-alive can be late while a long send
    // holds the lock.
    CSWL_AutoLock guard(&m_sendLock);
    return SendHead(0, nullptr);
}

// The caller holds m_sendLock. A length of 300 goes out as the magic and 2C 01 00 00; -1 becomes
// four FF bytes.
int CSWL_TCPLink::SendHead(int32_t length, const std::atomic<bool>* keepGoing)
{
    unsigned char head[kHeadSize];
    std::memcpy(head, kMagic, sizeof kMagic);
    writeLe32(head + 4, static_cast<uint32_t>(length));
    return SendBuff(head, kHeadSize, false, m_limits.progressTimeoutMs, keepGoing);
}

// Sends until nothing is left, taking partial sends as they come. The time-out restarts with every
// byte accepted, so it limits a stall and not the whole transfer. A length of 0 or less returns 0
// without touching the socket.
int CSWL_TCPLink::SendBuff(const void* data, int length, bool noTimeout, uint32_t timeoutMs,
                           const std::atomic<bool>* keepGoing)
{
    const char* p = static_cast<const char*>(data);
    int left = length;
    uint32_t lastProgress = SWL_GetTickCount();
    while (left > 0) {
        if (m_broken.load() || (keepGoing && !keepGoing->load()))
            return -1;
        const int sent = SWL_Send(m_socket.get(), p, left);
        if (sent > 0) {
            p += sent;
            left -= sent;
            lastProgress = SWL_GetTickCount();
            continue;
        }
        if (sent == 0 || !SWL_WouldBlock() || m_broken.load()) {
            m_broken.store(true);
            ZYN_LOGW("send failed %d", errno);
            return -1;
        }
        uint32_t now = 0;
        if (!noTimeout && SWL_TickElapsed(lastProgress, timeoutMs, &now)) {
            // Part of a packet may already be out, and the peer could not find the next head after
            // it, so a stall breaks the link instead of just failing this send.
            m_broken.store(true);
            return -1;
        }
        // With `noTimeout` the tick check above is skipped and `now` stays 0, so the plain poll
        // bound is used. The short wait lets m_broken and `keepGoing` be seen soon.
        WaitWritable(noTimeout ? kPollMs : nextWait(lastProgress, now, timeoutMs, kPollMs));
    }
    return 0;
}

// ---- receiving ------------------------------------------------------------------------------

bool CSWL_TCPLink::WaitReadable(uint32_t ms) const
{
    return SWL_Poll(m_socket.get(), POLLIN, ms) > 0;
}

bool CSWL_TCPLink::WaitWritable(uint32_t ms) const
{
    return SWL_Poll(m_socket.get(), POLLOUT, ms) > 0;
}

// Every framed and raw read ends here, with m_recvLock held by the caller. Returns 0 only with all
// `size` bytes; `rule` decides whether an empty socket is waited for and what a time-out returns.
int CSWL_TCPLink::ReadExact(void* buffer, int size, const ReadRule& rule)
{
    char* p = static_cast<char*>(buffer);
    int got = 0;
    bool someArrived = false;
    uint32_t lastProgress = SWL_GetTickCount();
    while (!m_broken.load()) {
        // Tested before the receive, so a read of 0 bytes, as for an empty fragment, succeeds. A
        // receive of 0 bytes would return 0 and be taken for a closed peer.
        if (got == size)
            return 0;
        const int n = SWL_Recv(m_socket.get(), p + got, size - got);
        if (n > 0) {
            m_secondsWithoutData.store(0);
            got += n;
            lastProgress = SWL_GetTickCount();
            someArrived = true;
            continue;
        }
        if (n == 0 || !SWL_WouldBlock()) {
            if (n == 0 || rule.logErrors)
                ZYN_LOG_AS(2, rule.method, "recv failed %d", n == 0 ? 0 : errno);
            m_broken.store(true);
            return n == 0 ? 2 : 3;
        }
        uint32_t now = 0;
        if (SWL_TickElapsed(lastProgress, rule.timeoutMs, &now)) {
            m_broken.store(true);
            return rule.timeoutResult;
        }
        // Giving up is possible only before the first byte. After 3 of 8 head bytes, leaving would
        // lose them and the framing with them. Standing before the bound check, this also lets a
        // stop between packets return 1 with the link intact.
        if (!rule.wait && !someArrived)
            return 1;
        if (m_bound.over()) {
            ZYN_LOG_AS(2, rule.method, "receive cut short after %d of %d bytes", got, size);
            m_broken.store(true);
            return rule.timeoutResult;
        }
        // Capped at 10 ms, so that the stop check, the whole bound and m_broken are looked at
        // again even when nothing arrives.
        WaitReadable(nextWait(lastProgress, now, rule.timeoutMs, kPollMs));
    }
    return 3;
}

// Mode 1 waits for bytes that must follow, such as a body after its head; any other mode returns 1
// when nothing has arrived yet.
int CSWL_TCPLink::RecvBuff(void* buffer, int size, int mode)
{
    return ReadExact(buffer, size,
                     {mode == 1, m_limits.progressTimeoutMs, 3, false, "CSWL_TCPLink::RecvBuff"});
}

int CSWL_TCPLink::RecvRawData(void* buffer, int size, uint32_t timeoutMs, const StopCheck& stop)
{
    CSWL_AutoLock guard(&m_recvLock);
    m_bound = WholeBound{SWL_GetTickCount(), timeoutMs, &stop};
    const int result = ReadExact(buffer, size, {true, timeoutMs, 1, true, "CSWL_TCPLink::RecvRawData"});
    // The bound points at the caller's `stop`, so it must not outlive this call.
    m_bound = WholeBound{};
    return result;
}

int CSWL_TCPLink::RecvHead(int32_t* length)
{
    unsigned char head[kHeadSize];
    // Mode 0, so 1 means that not one byte of a head was there. `length` is written only when the
    // result is 0.
    const int result = RecvBuff(head, kHeadSize, 0);
    if (result != 0)
        return result;
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return 3; // the stream is lost; the caller treats 3 as a lost link
    *length = static_cast<int32_t>(readLe32(head + 4));
    return 0;
}

// The refused bytes stay unread in the stream, so no later head could be found; hence the link is
// broken along with the error.
int CSWL_TCPLink::Refuse(const char* what, int64_t value)
{
    ZYN_LOGW("refused %s %lld; the link is broken", what, static_cast<long long>(value));
    m_broken.store(true);
    return 3;
}

bool CSWL_TCPLink::WholeBound::over() const
{
    // An empty std::function would throw when called, so it is tested first. A default WholeBound
    // has no limits and is never over.
    return (totalMs != 0 && SWL_TickElapsed(start, totalMs, nullptr)) || (stop && *stop && (*stop)());
}

bool CSWL_TCPLink::WholeBound::beganLate() const
{
    return beginMs != 0 && SWL_TickElapsed(start, beginMs, nullptr);
}

int CSWL_TCPLink::RecvPacket(char** data, int* length, bool wait, uint32_t timeoutMs, const StopCheck& stop,
                             uint32_t totalMs)
{
    *data = nullptr;
    *length = 0;
    CSWL_AutoLock guard(&m_recvLock);
    // Two limits run from the same start. With timeoutMs 5000 and totalMs 60000, a packet must
    // begin within 5 s, but one begun at 4 s may take until 60 s.
    m_bound = wait ? WholeBound{SWL_GetTickCount(), totalMs != 0 ? totalMs : timeoutMs, &stop, timeoutMs}
                   : WholeBound{};
    const int result = RecvPacketLocked(data, length, wait);
    m_bound = WholeBound{};
    return result;
}

// Keep-alives and dropped fragments are read on while `wait` holds, within the whole bound.
int CSWL_TCPLink::RecvPacketLocked(char** data, int* length, bool wait)
{
    for (;;) {
        int32_t announced = 0;
        const int result = RecvHead(&announced);
        if (result == 0 && announced == -1) {
            const int fragment = RecvFragment(data, length);
            if (fragment != kDropped)
                return fragment; // a fragment that does not close its packet returns 1 at once
        } else if (result == 0 && announced != 0) {
            return RecvBody(announced, data, length);
        } else if (result != 0 && result != 1) {
            return result;
        }
        // Reached after a keep-alive, a dropped fragment or an empty socket. No packet is half
        // read at this point, so stopping here leaves the link usable.
        if (!wait || m_bound.over() || m_bound.beganLate())
            return 1;
        // After a keep-alive or a dropped fragment the next head may already be there, so only an
        // empty socket is waited on.
        if (result == 1) // nothing arrived
            WaitReadable(kPollMs);
    }
}

int CSWL_TCPLink::RecvBody(int32_t announced, char** data, int* length)
{
    if (announced < -1)
        return Refuse("head length", announced);
    // The cast is sound because negative lengths have been refused above. With the default limit,
    // 33554432 bytes pass and 33554433 do not.
    if (static_cast<uint32_t>(announced) > m_limits.maxPacketBytes)
        return Refuse("packet length", announced);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(announced)]);
    if (!buffer)
        return Refuse("packet length without memory", announced);
    const int result = RecvBuff(buffer.get(), announced, 1);
    if (result != 0)
        return result;
    *data = buffer.release();
    *length = announced;
    return 0;
}

int CSWL_TCPLink::RecvFragment(char** data, int* length)
{
    unsigned char raw[kFragmentHeaderSize];
    const int result = RecvBuff(raw, kFragmentHeaderSize, 1);
    if (result != 0)
        return result;
    const FragmentHeader header{readLe32(raw),      readLe32(raw + 4),  readLe32(raw + 8),
                                readLe32(raw + 12), readLe32(raw + 16), readLe32(raw + 20)};
    // Checked before the value is used as an index into the two slots.
    if (header.slot > 1)
        return Refuse("fragment slot", header.slot);
    // Stands ahead of the slot lookup, so it also limits fragments that will only be dropped, and
    // keeps the later cast to int in range.
    if (header.length > m_limits.maxPacketBytes)
        return Refuse("fragment length", header.length);
    Slot& slot = m_slots[header.slot];
    if (header.index == 1) {
        if (header.total > m_limits.maxPacketBytes)
            return Refuse("fragment total", header.total);
        slot = Slot{}; // a new packet drops the partial one
        // Allocates the whole total at once, and later fragments are appended in order of arrival;
        // the index matters only for opening and closing a packet.
        slot.buffer.reset(new (std::nothrow) char[header.total]);
        if (!slot.buffer)
            return Refuse("fragment total without memory", header.total);
        slot.inUse = true;
        slot.packetId = header.packetId;
        slot.count = header.count;
        slot.total = header.total;
    } else if (!slot.inUse || slot.packetId != header.packetId || slot.total != header.total
               || slot.count != header.count) {
        // The bytes must be read even though nobody wants them, or the next head would be looked
        // for inside them.
        const int dropped = DropBytes(header.length);
        return dropped == 0 ? kDropped : dropped;
    }
    return ReadFragmentInto(slot, header, data, length);
}

int CSWL_TCPLink::ReadFragmentInto(Slot& slot, const FragmentHeader& header, char** data, int* length)
{
    // `received` never exceeds `total`, so the subtraction cannot wrap. With a total of 1000 and
    // 800 received, a fragment of 300 is refused and 1100 is logged.
    if (header.length > slot.total - slot.received)
        return Refuse("fragment bytes past the total", int64_t{slot.received} + header.length);
    const int result = RecvBuff(slot.buffer.get() + slot.received, static_cast<int>(header.length), 1);
    if (result != 0)
        return result;
    slot.received += header.length;
    if (header.index != slot.count)
        return 1;
    Slot done = std::move(slot);
    // Moving takes the buffer but leaves inUse and the counts as they were, so the slot has to be
    // reset explicitly.
    slot = Slot{};
    if (done.received < done.total) {
        ZYN_LOGW("packet %u closed with %u of %u bytes; dropped", done.packetId, done.received, done.total);
        return kDropped;
    }
    *data = done.buffer.release();
    *length = static_cast<int>(done.total);
    return 0;
}

// Reads through a small scratch buffer instead of allocating the full length: 150000 bytes go in
// chunks of 65536, 65536 and 18928.
int CSWL_TCPLink::DropBytes(uint32_t count)
{
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[std::min(count, kScratchBytes)]);
    if (count > 0 && !scratch)
        return Refuse("fragment to drop without memory", count);
    while (count > 0) {
        const uint32_t chunk = std::min(count, kScratchBytes);
        const int result = RecvBuff(scratch.get(), static_cast<int>(chunk), 1);
        if (result != 0)
            return result;
        count -= chunk;
    }
    return 0;
}

bool CSWL_TCPLink::HasPartialPacket()
{
    // Waits for a running receive to finish, so it can block as long as that receive does.
    CSWL_AutoLock guard(&m_recvLock);
    return m_slots[0].inUse || m_slots[1].inUse;
}

int CSWL_TCPLink::FreeBuffer(char* data)
{
    // Matches the new char[] of RecvBody and RecvFragment; a null pointer is allowed.
    delete[] data;
    return 0;
}

int CSWL_TCPLink::GetPeerAddr(uint32_t* address, uint16_t* port) const
{
    if (address)
        *address = m_peerAddress;
    if (port)
        *port = m_peerPort;
    return 0;
}

int CSWL_TCPLink::GetLocalAddr(uint32_t* address, uint16_t* port) const
{
    return SWL_GetSockName(m_socket.get(), address, port);
}
