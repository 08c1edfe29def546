// Login, the command sender and the release of a device object.
#include "protocol/NetDVSDevice.h"

#include "protocol/SwlConnectProc.h"
#include "protocol/SwlTcpLink.h"

#include "platform/LogMacros.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string textOf(const char* text)
{
    return text ? text : "";
}

// A passed deadline gives 0 instead of a negative count wrapping to a huge unsigned wait.
// Fractions are cut off, so 0.9 ms left also counts as 0.
uint32_t msUntil(std::chrono::steady_clock::time_point end)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

} // namespace

zyn::LoginInput CNetDVSDevice::MakeLoginInput(const char* user, const char* password, bool flag) const
{
    zyn::LoginInput input;
    input.user = textOf(user);
    input.password = textOf(password);
    input.localMac = m_localMac;
    input.flag = flag;
    // A nonce is added only when the hello fields show encrypt type 0 together with a digest mode;
    // otherwise the input keeps its default.
    if (m_helloFields.encryptType == 0 && m_helloFields.digestMode != 0)
        input.nonce = zyn::nextLoginNonce();
    return input;
}

// Builds header and body as one packet and sends it in a single call. It takes no lock itself: the
// caller must hold m_linkMutex so that the link stays alive.
int CNetDVSDevice::Send(CSWL_TCPLink* link, const std::string& mac, uint32_t code, int length,
                        const void* body)
{
    if (length < 0 || (length > 0 && !body))
        return kNetNoReply;
    // The non-throwing form lets a failed allocation come back as kNetOutOfMemory instead of an
    // exception.
    std::unique_ptr<uint8_t[]> packet(new (std::nothrow)
                                          uint8_t[zyn::kCommandHeaderSize + std::size_t(length)]);
    if (!packet)
        return kNetOutOfMemory;
    // The header states the body length alone; the packet sent is longer by kCommandHeaderSize.
    zyn::writeCommandHeader(packet.get(), code, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(packet.get() + zyn::kCommandHeaderSize, body, static_cast<std::size_t>(length));
    // A missing link takes the same path as a failed send, through the value -1.
    const int sent = link ? link->SendPacket(packet.get(), zyn::kCommandHeaderSize + length) : -1;
    if (sent != 0) {
        ZYN_LOGW("send cmd failed %d, cmdType: 0x%08x, mac: %s", sent, code, mac.c_str());
        return kNetNoReply;
    }
    ZYN_LOGI("send cmd succeed, cmdType: 0x%08x, dataLength: %d, mac: %s", code, length, mac.c_str());
    return kNetOk;
}

int CNetDVSDevice::SendPackcmd(uint32_t code, int length, const void* body)
{
    // Shared, so several senders may hold it together, while Release, which needs it exclusively,
    // cannot take the link away during a send.
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    return Send(m_link, m_mac, code, length, body);
}

// Under the shared link lock.
int CNetDVSDevice::Exchange(const uint8_t* record, int size, std::string* packet,
                            const CancelPredicate& cancel)
{
    // An aborted link (Release on another thread) gets no new keep-alive thread.
    if (!m_link || m_link->IsBroken() || m_link->Init(&CNetDVSDevice::LinkCallback, this, 0) != 0)
        return kNetNoReply;
    if (Send(m_link, m_mac, zyn::kCmdLogin, size, record) != kNetOk)
        return kNetNoReply;
    if (RecvOne(packet, kLoginReplyMs, cancel) != kNetOk) {
        ZYN_LOGW("no login reply, mac: %s", m_mac.c_str());
        return kNetNoReply;
    }
    return kNetOk;
}

// Under the shared link lock.
int CNetDVSDevice::RecvOne(std::string* packet, uint32_t ms, const CancelPredicate& cancel, uint32_t totalMs)
{
    if (!m_link)
        return kNetNoReply;
    char* data = nullptr;
    int length = 0;
    // Starts as "not complete", so leaving the loop before any read ends in kNetNoReply.
    int received = 1;
    // A fragment that does not yet complete the packet ends one read early: read on until the
    // packet is whole or the time is up. Without a fragment pending, a packet must begin in `ms`.
    const auto now = std::chrono::steady_clock::now();
    // Two limits apply: a packet must begin by this one and be whole by the next. With ms 2000 and
    // totalMs 8000, after 2500 ms the wait is over if nothing has arrived, but a pending fragment
    // still has 5500 ms. A totalMs of 0 makes both limits equal.
    const auto beginBy = now + std::chrono::milliseconds(ms);
    const auto end = now + std::chrono::milliseconds(totalMs != 0 ? totalMs : ms);
    for (;;) {
        const uint32_t left = msUntil(end);
        const uint32_t begin = m_link->HasPartialPacket() ? left : std::min(left, msUntil(beginBy));
        if (begin == 0 || (cancel && cancel()))
            break;
        received = m_link->RecvPacket(&data, &length, true, begin, cancel, left);
        // 1 means read on; 0 means a whole packet; any other value is a failure.
        if (received != 1)
            break;
    }
    if (received != 0)
        return kNetNoReply;
    // The bytes are copied first because the link's buffer is given back on the next line.
    packet->assign(data, static_cast<std::size_t>(length));
    m_link->FreeBuffer(data);
    return kNetOk;
}

// Under the shared link lock. Sends the login record and sorts its reply: kNetOk with *accepted
// set when the reply carries `codes.accepted`; the device's mapped error for `codes.refused`;
// kNetOk with *accepted false for any other code (the login state stays 4, which callers check);
// kNetNoReply when nothing usable came back. `reply` points into `packet`.
int CNetDVSDevice::LoginExchange(const uint8_t* record, int size, LoginCodes codes,
                                 const CancelPredicate& cancel, std::string* packet, zyn::CommandReply* reply,
                                 bool* accepted)
{
    *accepted = false;
    if (Exchange(record, size, packet, cancel) != kNetOk)
        return kNetNoReply;
    if (!zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet->data()), packet->size(), reply)) {
        ZYN_LOGW("login reply of %zu bytes, mac: %s", packet->size(), m_mac.c_str());
        return kNetNoReply;
    }
    // The refusal carries the device's error in its first word, which is mapped to the error
    // returned to the caller.
    if (reply->code == codes.refused)
        return MapDeviceError(static_cast<int>(zyn::readWord(reply->data, reply->length, 0)));
    if (reply->code != codes.accepted) {
        ZYN_LOGW("unexpected login reply 0x%08x, mac: %s", reply->code, m_mac.c_str());
        return kNetOk;
    }
    *accepted = true;
    return kNetOk;
}

// Passes an empty predicate, so this form cannot be cancelled by the caller.
int CNetDVSDevice::Login(const char* user, const char* password, NetDeviceRecord* record, int flag)
{
    return Login(user, password, record, flag, {});
}

int CNetDVSDevice::Login(const char* user, const char* password, NetDeviceRecord* record, int flag,
                         const CancelPredicate& cancel)
{
    // Only bit 0 of flag counts: 3 sets it, 2 does not.
    const auto body = zyn::buildCameraLogin(MakeLoginInput(user, password, (flag & 1) != 0), m_helloFields);
    // Held until the method returns, because FinishCameraLogin still uses m_link. The packet must
    // live as long too, since reply points into it.
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    std::string packet;
    zyn::CommandReply reply;
    bool accepted = false;
    const int result = LoginExchange(body.data(), static_cast<int>(body.size()),
                                     {zyn::kReplyCameraLoginRefused, zyn::kReplyCameraLoginAccepted}, cancel,
                                     &packet, &reply, &accepted);
    return accepted ? FinishCameraLogin(reply, record) : result;
}

// Under the shared link lock.
int CNetDVSDevice::FinishCameraLogin(const zyn::CommandReply& reply, NetDeviceRecord* record)
{
    // Callers may pass a null record; this local then takes the values, so m_record is filled
    // either way.
    NetDeviceRecord own;
    NetDeviceRecord* target = record ? record : &own;
    const zyn::LoginReplyValues values = zyn::fillDeviceRecord(reply, target);
    {
        // Stored before automatic receiving starts, because OnLiveFrame reads word36 from these
        // values as soon as frames arrive.
        CSWL_AutoLock guard(m_replyLock);
        m_replyValues = values;
        m_record = *target;
    }
    // Must follow the login exchange, which reads its reply on the calling thread.
    m_link->StartAutoRecv();
    SetLoggedIn();
    // Reads the state again, since the link may have been lost meanwhile; the login then counts as
    // failed.
    return loginState() == kLoginStateLoggedIn ? kNetOk : kNetNoReply;
}

// Follows the camera login but fills no record and does not start automatic receiving, so later
// replies are still to be read on the calling thread, as ReadHttpReply does.
int CNetDVSDevice::LoginRecorder(const char* user, const char* password, int /*unused*/,
                                 const CancelPredicate& cancel)
{
    const auto body = zyn::buildRecorderLogin(MakeLoginInput(user, password, false), m_helloFields);
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    std::string packet;
    zyn::CommandReply reply;
    bool accepted = false;
    const int result = LoginExchange(body.data(), static_cast<int>(body.size()),
                                     {zyn::kReplyRecorderLoginRefused, zyn::kReplyRecorderLoginAccepted},
                                     cancel, &packet, &reply, &accepted);
    if (!accepted)
        return result;
    SetLoggedIn();
    return loginState() == kLoginStateLoggedIn ? kNetOk : kNetNoReply;
}

// A link that broke before this point has been or will be reported, and leaves the state at 4.
void CNetDVSDevice::SetLoggedIn()
{
    // Test and write share one hold of the lock that OnLinkLost also takes. A loss reported in
    // between has to wait and then sets the state back to logged out.
    CSWL_AutoLock guard(m_progressLock);
    m_loginState = m_link->IsBroken() ? kLoginStateLoggedOut : kLoginStateLoggedIn;
}

int CNetDVSDevice::loginState()
{
    CSWL_AutoLock guard(m_progressLock);
    return m_loginState;
}

// Null outputs are skipped. The first three values come from the last accepted camera login; the
// fourth is a constant.
void CNetDVSDevice::GetLoginValues(int* word36, int* byte34, int* byte35, int* fourth) const
{
    CSWL_AutoLock guard(m_replyLock);
    if (word36)
        *word36 = static_cast<int>(m_replyValues.word36);
    if (byte34)
        *byte34 = m_replyValues.byte34;
    if (byte35)
        *byte35 = m_replyValues.byte35;
    if (fourth)
        *fourth = 324;
}

NetDeviceRecord CNetDVSDevice::deviceRecord() const
{
    CSWL_AutoLock guard(m_replyLock);
    return m_record;
}

// Works in two steps: first abort, so that a call holding the link returns soon, then take the
// link under the exclusive lock and destroy it. Calling it again is harmless, as the pointers are
// null by then.
void CNetDVSDevice::Release()
{
    bool onLinkThread = false;
    {
        // A login holds m_linkMutex for its whole exchange, so waiting for that lock first would
        // delay the abort. This separate lock keeps m_link in place while it is used here.
        std::lock_guard<std::mutex> abort(m_abortLock);
        if (m_link) {
            onLinkThread = m_link->OnOwnThread();
            m_link->Abort(); // a running login or read ends within one poll
        }
    }
    CSWL_TCPLink* link = nullptr;
    CSWL_ConnectProc* proc = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(m_linkMutex, std::defer_lock);
        // Inside the event callback the call that holds the link may be joining this thread.
        if (onLinkThread)
            lock.try_lock();
        else
            lock.lock();
        // When the try fails inside the callback, the pointers stay where they are and nothing is
        // destroyed by this call.
        if (lock.owns_lock()) {
            // Needed besides the exclusive lock, because another Release may be using m_link in
            // its abort step. The exchange leaves null behind, so just one caller gets to destroy
            // the objects.
            std::lock_guard<std::mutex> abort(m_abortLock);
            link = std::exchange(m_link, nullptr);
            proc = std::exchange(m_proc, nullptr);
        }
    }
    // Done after the locks are dropped: the link's thread may be in a callback that itself wants
    // m_linkMutex, for instance through SendPackcmd.
    if (link)
        link->Destroy();
    if (proc)
        proc->Destroy();
    // Reached on all paths, even when the link could not be taken.
    CSWL_AutoLock guard(m_progressLock);
    m_loginState = kLoginStateLoggedOut;
}

// The user pointer is the object that Exchange handed to the link's Init.
void CNetDVSDevice::LinkCallback(void* user, const char* data, int length)
{
    static_cast<CNetDVSDevice*>(user)->OnLinkPacket(data, length);
}

// Runs the callback directly on the calling thread, often the link's own. Several callers pass
// addresses of locals, so data must not be kept after the callback returns. A length of -1 marks
// events whose data is a fixed type or null.
void CNetDVSDevice::Notify(int event, int length, const void* data)
{
    if (m_callback)
        m_callback(m_user, this, event, length, data);
}
