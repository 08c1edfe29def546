// Upgrade, SD-card format, activation, QR-code import and the recorder's upgrade exchanges.
#include "protocol/NetDVSDevice.h"

#include "platform/LogMacros.h"

#include <cstring>

namespace {

constexpr uint32_t kUpgradeModeReply = 0x01000A06;
constexpr uint32_t kFormatResultReply = 0x01000505;
constexpr uint32_t kActivateReply = 0x01000211;
constexpr uint32_t kQrReplies[] = {0x0100020F, 0x01000214};
constexpr uint32_t kRecorderPercentReply = 0x000A0004;
// Both wait limits apply after the command is sent; time spent in the send itself does not count.
constexpr uint32_t kUpgradeModeWaitMs = 5000;
constexpr uint32_t kActivateWaitMs = 15000;
constexpr uint32_t kQrPollLimitMs = 6000; // 60 polls of 100 ms
constexpr int kActivationDataBytes = 64;
// Three little-endian words stand before each block: package size, block number, block length.
constexpr int kRecorderBlockHeader = 12;

// The upgrade data codes by type (0..3), for SendUpgradeData and for slot 12.
constexpr uint32_t kUpgradeCodes[] = {0xA02, 0x801, 0x802, 0x805};
// SendUpgradePacket sends type 3 under this code, while SendUpgradeData sends type 3 under 0x805
// from the table.
constexpr uint32_t kSlot12Type3Code = 0xA04;

// Writes the word lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01. `out` must have room for 4 bytes.
void putWord(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Succeeds when three things hold: the command went out, the event was signalled in time, and the
// reply left state 2 with value 1. The preset 255 stands for "no value stored", so a signal
// without a stored value cannot pass as success. Value and state are set before the send, because
// a quick reply would otherwise be overwritten.
int CNetDVSDevice::SetUpgradeMode(int mode)
{
    PresetReply(kUpgradeModeReply, 255);
    SetCommandState(1);
    uint8_t body[4];
    putWord(body, static_cast<uint32_t>(mode));
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::Command, 0xA06, sizeof body, body, kUpgradeModeWaitMs, &outcome);
    if (sent != kNetOk) {
        ZYN_LOGW("set upgrade mode failed %d, mac: %s", sent, m_mac.c_str());
        return sent;
    }
    if (outcome == WaitOutcome::TimedOut) {
        ZYN_LOGW("set upgrade mode timeout, mac: %s", m_mac.c_str());
        return kNetTimeout;
    }
    if (outcome != WaitOutcome::Signalled) {
        ZYN_LOGW("set upgrade mode failed, mac: %s", m_mac.c_str());
        return kNetNotConnected;
    }
    // A signalled event alone proves nothing, since failed or finished commands set it too. State
    // 1 here means nobody has changed the state set above, so it counts as a time-out.
    const int state = CommandState();
    if (state == 2)
        return ReplyValue(kUpgradeModeReply) == 1 ? kNetOk : kNetNotConnected;
    ZYN_LOGW("request failed %d, mac: %s", state, m_mac.c_str());
    return state == 4 ? kNetNoReply : state == 1 ? kNetTimeout : kNetNotConnected;
}

// Clears the percentage and the error of an earlier run before the device hears of the new one.
// With flag 0 that is all it does. The stored 0 makes PollProgress answer "not started" (8) until
// a percentage arrives.
int CNetDVSDevice::StartUpgrade(int flag)
{
    {
        CSWL_AutoLock guard(m_progressLock);
        m_progress = 0;
        m_upgradeError = 0;
    }
    if (!flag)
        return kNetOk;
    uint8_t body[4];
    putWord(body, 1);
    return SendPackcmd(0xA01, sizeof body, body);
}

int CNetDVSDevice::SendUpgradeData(const void* data, int length, int type)
{
    // The type is used as an index into the four-entry table, so this check must stay in step with
    // its size.
    if (type < 0 || type > 3)
        return kNetNotConnected;
    return SendPackcmd(kUpgradeCodes[type], length, data);
}

int CNetDVSDevice::SendUpgradePacket(const void* data, int length, int type)
{
    {
        CSWL_AutoLock guard(m_progressLock);
        // Stores -1 rather than the 0 of StartUpgrade, so PollProgress answers "no news" (3)
        // instead of 8. This happens for each packet, so a percentage stored before the call is
        // forgotten.
        m_progress = zyn::kProgressNone;
        m_upgradeError = 0;
    }
    if (type == 3)
        return SendPackcmd(kSlot12Type3Code, length, data);
    return SendUpgradeData(data, length, type);
}

// A time-out of 0 or below returns as soon as the command is sent. Otherwise the caller gets the
// device's stored value as it stands, not one of the kNet codes. Any send failure is reported as
// kNetNoReply, whatever the send returned.
int CNetDVSDevice::FormatSDCard(int64_t timeoutMs)
{
    SetProgress(zyn::kProgressNone);
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::Command, 0x504, 0, nullptr, timeoutMs, &outcome);
    if (sent != kNetOk)
        return kNetNoReply;
    switch (outcome) {
    case WaitOutcome::NotWaited: return kNetOk; // the result reply sets the command event
    case WaitOutcome::Signalled: return ReplyValue(kFormatResultReply);
    case WaitOutcome::TimedOut:
        ZYN_LOGW("CMD_REPLY_FORMAT_FAIL timeout, mac: %s", m_mac.c_str());
        return kNetTimeout;
    case WaitOutcome::Failed: break;
    }
    ZYN_LOGW("WaitForSingleObject failed %d, mac: %s", -1, m_mac.c_str());
    return -1;
}

// The body has a fixed size of 68 bytes: the length word, the data, then zeros. With 10 bytes of
// data it holds the word 10, the 10 bytes and 54 zeros. Length 0 is accepted, and then `data` may
// be null.
int CNetDVSDevice::ActivateDevice(const void* data, int length)
{
    if (length < 0 || length > kActivationDataBytes || (length > 0 && !data))
        return kNetNotConnected;
    uint8_t body[4 + kActivationDataBytes] = {};
    putWord(body, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(body + 4, data, static_cast<std::size_t>(length));
    // Here 0 means success, and ReplyValue also gives 0 for a code without an entry. Without the
    // preset -1, a signal that stored no value would look like an accepted activation.
    PresetReply(kActivateReply, -1);
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::Command, 0x213, sizeof body, body, kActivateWaitMs, &outcome);
    if (sent != kNetOk)
        return sent;
    if (outcome == WaitOutcome::TimedOut) {
        ZYN_LOGW("CMD_REPLY_ACTIVE_DEVICE timeout");
        return kNetTimeout;
    }
    if (outcome != WaitOutcome::Signalled) {
        ZYN_LOGW("WaitForSingleObject failed %d", -1);
        return kNetNotConnected;
    }
    return ReplyValue(kActivateReply) == 0 ? kNetOk : kNetNotConnected;
}

// Polls the command state instead of waiting on the event. A poll time-out is turned into
// kNetNotConnected, so callers do not see kNetTimeout from the poll.
int CNetDVSDevice::ImportQrCode(const void* data, int length, int* value)
{
    // Each possible reply stores its value under its own code: forget earlier ones first.
    for (uint32_t code : kQrReplies) {
        CSWL_AutoLock guard(m_replyLock);
        m_replyMap.erase(code);
    }
    int state = 0;
    const int result = PollCommand(0x212, length, data, kQrPollLimitMs, &state);
    if (result == kNetTimeout)
        return kNetNotConnected;
    if (result != kNetOk)
        return result;
    // kNetOk from PollCommand says just that the state left 1; whether the device accepted the
    // code is decided by state 2.
    if (state != 2)
        return PollStateResult(state);
    CSWL_AutoLock guard(m_replyLock);
    // If neither code has an entry, `*value` stays as it was and the result is still kNetOk. If
    // both have one, the later code in the table wins.
    for (uint32_t code : kQrReplies)
        if (auto it = m_replyMap.find(code); it != m_replyMap.end() && value)
            *value = it->second;
    return kNetOk;
}

// ---- Recorder upgrade ---------------------------------------------------------------------

int CNetDVSDevice::RecorderExchange(uint32_t code, int length, const void* body, RecorderReply* reply)
{
    std::string packet;
    const int result = SyncExchange(code, length, body, &packet);
    if (result != kNetOk)
        return result;
    zyn::CommandReply parsed;
    zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), &parsed);
    if (reply) {
        reply->code = parsed.code;
        // The byte is read as signed, so 0xFF gives -1. Under any other reply code the first byte
        // is not a percentage, and 0 is stored.
        reply->percent = parsed.code == kRecorderPercentReply
                             ? static_cast<int8_t>(zyn::readByte(parsed.data, parsed.length, 0))
                             : 0;
    }
    return kNetOk;
}

// Uses the same command code as StartUpgrade, but with an empty body and with the answer read back
// within the call.
int CNetDVSDevice::RequestRecorderUpgrade(RecorderReply* reply)
{
    return RecorderExchange(0xA01, 0, nullptr, reply);
}

int CNetDVSDevice::SendRecorderUpgradeData(uint32_t packageSize, uint32_t blockNumber, const void* block,
                                           int length, RecorderReply* reply)
{
    // Checked before the size is computed, because a negative length would turn into a wrong or
    // huge vector size. An empty block is allowed and sends the 12-byte header alone.
    if (length < 0 || (length > 0 && !block))
        return kNetNoReply;
    // A block of 1024 bytes makes a body of 1036: the words at 0, 4 and 8, the data from 12 on.
    std::vector<uint8_t> body(static_cast<std::size_t>(kRecorderBlockHeader + length));
    putWord(body.data(), packageSize);
    putWord(body.data() + 4, blockNumber);
    putWord(body.data() + 8, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(body.data() + kRecorderBlockHeader, block, static_cast<std::size_t>(length));
    return RecorderExchange(0xA02, static_cast<int>(body.size()), body.data(), reply);
}

int CNetDVSDevice::FinishRecorderUpgrade(RecorderReply* reply)
{
    return RecorderExchange(0xA05, 0, nullptr, reply);
}
