// The reply state as the command senders see it: the three waiting patterns, the progress polls
// and the stored values.
#include "protocol/NetDVSDevice.h"

#include "protocol/SwlSystem.h"
#include "protocol/SwlTcpLink.h"

#include <chrono>
#include <mutex>
#include <thread>

// Gives a code a known value before its command is sent, so the sender can tell a stored reply
// from none. It replaces any value left from an earlier command.
void CNetDVSDevice::PresetReply(uint32_t code, int value)
{
    CSWL_AutoLock guard(m_replyLock);
    m_replyMap[code] = value;
}

// State 1 means "waiting". Senders set it before the command goes out and take any other value as
// the end: 2 for success, 4 for no reply.
void CNetDVSDevice::SetCommandState(int state)
{
    CSWL_AutoLock guard(m_replyLock);
    m_commandState = state;
}

int CNetDVSDevice::CommandState() const
{
    CSWL_AutoLock guard(m_replyLock);
    return m_commandState;
}

// A code without an entry reads as 0, the same as a stored 0. Callers for whom 0 has a meaning
// must call PresetReply first.
int CNetDVSDevice::ReplyValue(uint32_t code) const
{
    CSWL_AutoLock guard(m_replyLock);
    const auto it = m_replyMap.find(code);
    return it == m_replyMap.end() ? 0 : it->second;
}

zyn::Event& CNetDVSDevice::EventOf(ReplyEvent which)
{
    switch (which) {
    case ReplyEvent::Record: return m_recordEvent;
    case ReplyEvent::SecondBlock: return m_secondBlockEvent;
    case ReplyEvent::ThirdBlock: return m_thirdBlockEvent;
    case ReplyEvent::Command: break;
    }
    return m_commandEvent;
}

// For use after PollCommand. Unlike SetUpgradeMode, it turns state 1 into kNetNotConnected, not
// into a time-out.
int CNetDVSDevice::PollStateResult(int state)
{
    return state == 2 ? kNetOk : state == 4 ? kNetNoReply : kNetNotConnected;
}

// Sends the command and looks at the state every kPollStepMs until it is no longer 1. It sleeps
// before each look, so even an immediate reply costs one step, and a limit of 0 gives kNetTimeout
// without a look. After a failed send `*state` is 1.
int CNetDVSDevice::PollCommand(uint32_t code, int length, const void* body, uint32_t limitMs, int* state)
{
    m_commandEvent.reset();
    SetCommandState(1);
    const int sent = SendPackcmd(code, length, body);
    int now = 1;
    int result = sent;
    if (sent == kNetOk) {
        result = kNetTimeout;
        for (uint32_t waited = 0; waited < limitMs; waited += kPollStepMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
            now = CommandState();
            if (now != 1) {
                result = kNetOk;
                break;
            }
        }
    }
    if (state)
        *state = now;
    // Reached on success, time-out and failed send alike, so the event reset at the top does not
    // stay clear once the command is over.
    m_commandEvent.set();
    return result;
}

// The return value covers the send; how the wait ended is told through `*outcome`, so a time-out
// still returns kNetOk. After a failed send `*outcome` is not written, which is why callers start
// it as Failed.
int CNetDVSDevice::SendAndWait(ReplyEvent which, uint32_t code, int length, const void* body,
                               int64_t timeoutMs, WaitOutcome* outcome)
{
    zyn::Event& event = EventOf(which);
    // Must come before the send: a reply that arrives before the wait starts would otherwise have
    // its signal wiped out.
    event.reset();
    const bool command = which == ReplyEvent::Command;
    const int sent = SendPackcmd(code, length, body);
    if (sent != kNetOk) {
        if (command)
            m_commandEvent.set();
        return sent;
    }
    WaitOutcome got = WaitOutcome::NotWaited;
    if (timeoutMs > 0) {
        const int waited = event.wait(timeoutMs);
        got = waited == zyn::Event::kSignalled ? WaitOutcome::Signalled
              : waited == zyn::Event::kTimeout ? WaitOutcome::TimedOut
                                               : WaitOutcome::Failed;
    }
    // After NotWaited the event stays clear, because the reply is still to come and will set it.
    // The other reply events are not set here.
    if (command && (got == WaitOutcome::TimedOut || got == WaitOutcome::Failed))
        m_commandEvent.set();
    if (outcome)
        *outcome = got;
    return kNetOk;
}

// Reads packets until one is accepted, holding the link lock shared throughout. `eachMs` limits
// the whole call: if an unwanted packet arrives after 1200 of 3000 ms, the next receive gets 1800.
// On success `*packet` holds the accepted packet.
int CNetDVSDevice::ReadReply(std::string* packet, const std::function<bool(const zyn::CommandReply&)>& accept,
                             uint32_t eachMs)
{
    const uint32_t start = SWL_GetTickCount();
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    for (;;) {
        // Packets the caller does not want never move the end.
        const uint32_t spent = SWL_GetTickCount() - start;
        // The first test keeps `eachMs - spent` from wrapping below zero. The tick difference is
        // unsigned, so it survives a wrap of the tick counter.
        if (spent >= eachMs || RecvOne(packet, eachMs - spent) != kNetOk)
            return kNetNoReply;
        zyn::CommandReply reply;
        const bool whole =
            zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet->data()), packet->size(), &reply);
        // Without an accept function the first packet is taken, even one that does not parse as a
        // whole reply.
        if (!accept || (whole && accept(reply)))
            return kNetOk;
    }
}

int CNetDVSDevice::Reserved1()
{
    return 0;
}

int CNetDVSDevice::Reserved23()
{
    return 0;
}

int CNetDVSDevice::PollUpgradeProgress(int* progress, uint32_t packageSize, int* tenth)
{
    CSWL_AutoLock guard(m_progressLock);
    if (m_loginState == kLoginStateLoggedOut) {
        // Forgetting the last value also ends a running finish estimate, since a last value of 98
        // is what marks it.
        m_upgradePoll.lastReported = -1;
        return kNetNoReply;
    }
    const zyn::UpgradePollResult r =
        zyn::pollUpgradeProgress(m_progress, &m_upgradePoll, SWL_GetTickCount(), packageSize);
    // The outputs are written just when there is something new, so callers must keep their earlier
    // values.
    if (progress && r.progress)
        *progress = *r.progress;
    if (tenth && r.tenth)
        *tenth = *r.tenth;
    return r.result;
}

// Keeps its own last value, apart from m_upgradePoll, so a value reported by one poll still counts
// as new for the other.
int CNetDVSDevice::PollProgress(int* progress)
{
    CSWL_AutoLock guard(m_progressLock);
    if (m_loginState == kLoginStateLoggedOut) {
        m_plainLastReported = -1;
        return kNetNoReply;
    }
    const zyn::PlainPollResult r = zyn::pollPlainProgress(m_progress, &m_plainLastReported);
    if (progress && r.progress)
        *progress = *r.progress;
    return r.result;
}

// Gives the stored percentage as it is, without the "one less" of the two polls; -1 means none has
// arrived.
int CNetDVSDevice::GetUpgradeProgress()
{
    CSWL_AutoLock guard(m_progressLock);
    return m_progress;
}

// Translates the stored error: 0 stays 0, 1 becomes 20, 22 stays 22, and any other value becomes
// 8.
int CNetDVSDevice::GetUpgradeError()
{
    CSWL_AutoLock guard(m_progressLock);
    switch (m_upgradeError) {
    case 0: return 0;
    case 1: return 20;
    case 22: return 22;
    default: return 8;
    }
}
