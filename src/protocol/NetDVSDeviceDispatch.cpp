// The link's packet handler: frames, status packets and the replies that fill the reply state.
#include "protocol/NetDVSDevice.h"

#include "protocol/FrameRecords.h"

#include "platform/LogMacros.h"

#include <array>

namespace {

// OnLinkPacket picks this code out in its switch before the table is consulted, which is why
// ReplyHandlers has no entry for it.
constexpr uint32_t kReplyStatus = 0x0100020D;
// OnEventSwitch serves two codes and compares against this one to tell them apart.
constexpr uint32_t kReplySwitchOn = 0x01000B01;

// The length is cast to an unsigned size, so a negative one would become huge; ProcRecvCmd rejects
// negative lengths before a handler gets here.
int wordAt(const uint8_t* data, int length, std::size_t offset)
{
    return static_cast<int>(zyn::readWord(data, static_cast<std::size_t>(length), offset));
}

// Copies the bytes so that the stored block does not depend on the packet buffer. A length of 0
// gives an empty vector without touching data, which may then be null.
std::vector<uint8_t> bytesOf(const uint8_t* data, int length)
{
    return length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
}

} // namespace

// Entry point for what the link delivers through LinkCallback. Null data with length -1 reports a
// lost link; null data with another length is ignored. Frames and the status code are handled
// here, and the remaining codes go to the table through ProcRecvCmd.
void CNetDVSDevice::OnLinkPacket(const char* data, int length)
{
    if (!data) {
        if (length == -1)
            OnLinkLost();
        return;
    }
    zyn::CommandReply reply;
    // The sign test has to come first, because the parser receives the length as an unsigned size.
    if (length < 0
        || !zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(data), static_cast<std::size_t>(length),
                                   &reply))
        return;
    switch (reply.code) {
    case zyn::kReplyLiveFrame: OnLiveFrame(reply); return;
    case zyn::kReplyOtherFrame: OnOtherFrame(reply); return;
    case kReplyStatus: {
        // The status is the word at offset 0, translated before it is reported. The callback gets
        // the address of this local, so the value must be read before the callback returns.
        const int mapped = MapDeviceError(wordAt(reply.data, static_cast<int>(reply.length), 0));
        Notify(kEventStatus, -1, &mapped);
        return;
    }
    default: ProcRecvCmd(reply.code, reply.data, static_cast<int>(reply.length));
    }
}

// Both states change before the event goes out, so a callback that asks for the login state
// already sees the loss. Command state 4 keeps a lost link distinct from 2 and 3, which the reply
// handlers set for done and failed.
void CNetDVSDevice::OnLinkLost()
{
    SetCommandState(4);
    {
        // The inner block ends this lock before Notify, so the callback does not run while it is
        // held.
        CSWL_AutoLock guard(m_progressLock);
        m_loginState = kLoginStateLoggedOut;
    }
    ZYN_LOGW("link lost, mac: %s", m_mac.c_str());
    Notify(kEventLinkLost, -1, nullptr);
}

// Turns a live packet into a descriptor and reports it. A packet that does not parse, or a frame
// that cannot be deciphered, is dropped without an event.
void CNetDVSDevice::OnLiveFrame(const zyn::CommandReply& reply)
{
    zyn::FramePacket packet;
    if (!zyn::parseFramePacket(reply.data, reply.length, &packet))
        return;
    uint32_t audioWord = 0;
    {
        // FinishCameraLogin writes these values under the same lock; the word is copied out so
        // that the frame work below runs without it.
        CSWL_AutoLock guard(m_replyLock);
        audioWord = m_replyValues.word36;
    }
    // The descriptor's frame is what gets deciphered below, and its address is passed to the
    // callback, so it lives only until this method returns.
    zyn::FrameDescriptor descriptor = zyn::makeFrameDescriptor(packet, audioWord);
    if (m_helloFields.digestMode != 0 && zyn::frameIsEnciphered(packet.info)
        && !DecipherFrameStart(&descriptor.frame))
        return;
    Notify(kEventFrame, -1, &descriptor);
}

// Deciphers the first 128 bytes of a frame copy in place; false for a shorter frame.
bool CNetDVSDevice::DecipherFrameStart(std::vector<uint8_t>* frame) const
{
    // A 100-byte frame, for example, fails here, and OnLiveFrame then drops it instead of
    // delivering it still enciphered.
    if (frame->size() < static_cast<std::size_t>(kEncipheredFrameBytes))
        return false;
    std::unique_ptr<uint8_t[]> unused;
    int length = 0;
    // The result is left in the frame's own buffer, so the separate output goes unread. Success is
    // judged by the reported length, which starts at 0.
    DecryptCmdData(frame->data(), kEncipheredFrameBytes, PayloadKeyText(m_helloFields.deviceValue), &unused,
                   &length);
    return length == kEncipheredFrameBytes;
}

// Unlike live frames, these go out as the parsed bytes with their length, with no descriptor and
// no deciphering.
void CNetDVSDevice::OnOtherFrame(const zyn::CommandReply& reply)
{
    zyn::FramePacket packet;
    if (zyn::parseFramePacket(reply.data, reply.length, &packet))
        Notify(kEventOtherFrame, static_cast<int>(packet.length), packet.bytes);
}

// The map is built on the first call and is constant afterwards, so lookups need no lock. Several
// codes share a handler, which is why handlers receive the code as an argument.
const std::map<uint32_t, CNetDVSDevice::ReplyHandler>& CNetDVSDevice::ReplyHandlers()
{
    static const std::map<uint32_t, ReplyHandler> handlers = {
        {0x01000103, &CNetDVSDevice::OnReplyData},      {0x01000201, &CNetDVSDevice::OnRecord},
        {0x0100020A, &CNetDVSDevice::OnValue20A},       {0x0100020F, &CNetDVSDevice::OnMapValueDone},
        {0x01000211, &CNetDVSDevice::OnMapValueSignal}, {0x01000214, &CNetDVSDevice::OnMapValueDone},
        {0x01000301, &CNetDVSDevice::OnChannelValues},  {0x01000302, &CNetDVSDevice::OnValue302},
        {0x01000401, &CNetDVSDevice::OnFirstBlock},     {0x01000405, &CNetDVSDevice::OnFirstBlock},
        {0x01000402, &CNetDVSDevice::OnFailure402},     {0x01000406, &CNetDVSDevice::OnSecondBlock},
        {0x0100040F, &CNetDVSDevice::OnThirdBlock},     {0x01000504, &CNetDVSDevice::OnFormatStart},
        {0x01000505, &CNetDVSDevice::OnFormatResult},   {0x01000506, &CNetDVSDevice::OnFormatProgress},
        {0x01000507, &CNetDVSDevice::OnStateDone},      {0x01000508, &CNetDVSDevice::OnStateFailed},
        {0x01000701, &CNetDVSDevice::OnStateDone},      {0x01000702, &CNetDVSDevice::OnStateFailed},
        {0x01000801, &CNetDVSDevice::OnUpgradeFailed},  {0x01000A03, &CNetDVSDevice::OnUpgradeFailed},
        {0x01000802, &CNetDVSDevice::OnUpgradePercent}, {0x01000A04, &CNetDVSDevice::OnUpgradePercent},
        {0x01000A01, &CNetDVSDevice::OnSecondBlock},    {0x01000A02, &CNetDVSDevice::OnSecondBlock},
        {0x01000A06, &CNetDVSDevice::OnUpgradeMode},    {0x01000B01, &CNetDVSDevice::OnEventSwitch},
        {0x01000B02, &CNetDVSDevice::OnEventSwitch},
    };
    return handlers;
}

// Lets a null pointer through when the length is 0, so handlers must cope with an empty payload. A
// code without an entry is ignored.
void CNetDVSDevice::ProcRecvCmd(uint32_t code, const uint8_t* data, int length)
{
    if (length < 0 || (length > 0 && !data))
        return;
    const auto& handlers = ReplyHandlers();
    const auto it = handlers.find(code);
    if (it != handlers.end())
        (this->*(it->second))(code, data, length);
}

void CNetDVSDevice::OnReplyData(uint32_t, const uint8_t* data, int length)
{
    Notify(kEventReplyData, length, data);
}

// Keeps at most 260 bytes: a 300-byte payload is cut to its first 260, a shorter one keeps its own
// length.
void CNetDVSDevice::OnRecord(uint32_t, const uint8_t* data, int length)
{
    {
        CSWL_AutoLock guard(m_replyLock);
        m_record260 = bytesOf(data, std::min(length, 260));
    }
    // Set after the record is stored, so a woken thread finds the new data. OnValue20A sets the
    // same event, so the event alone does not tell which reply came.
    m_recordEvent.set();
}

void CNetDVSDevice::OnValue20A(uint32_t, const uint8_t* data, int length)
{
    {
        CSWL_AutoLock guard(m_replyLock);
        m_value20A = wordAt(data, length, 0);
    }
    m_recordEvent.set();
}

// 0x0100020F, 0x01000214: the value under the code, command state 2.
void CNetDVSDevice::OnMapValueDone(uint32_t code, const uint8_t* data, int length)
{
    // Value and state change under one hold of the lock, so a reader holding it cannot see this
    // reply's state 2 before its value.
    CSWL_AutoLock guard(m_replyLock);
    m_replyMap[code] = wordAt(data, length, 0);
    m_commandState = 2;
}

// 0x01000211: the activation result; the command event.
void CNetDVSDevice::OnMapValueSignal(uint32_t code, const uint8_t* data, int length)
{
    const int value = wordAt(data, length, 0);
    ZYN_LOGI("CMD_REPLY_ACTIVE_DEVICE %d, mac: %s", value, m_mac.c_str());
    // Must precede the event, or the woken thread could look for the value too early.
    PresetReply(code, value);
    m_commandEvent.set();
}

void CNetDVSDevice::OnChannelValues(uint32_t, const uint8_t* data, int length)
{
    // The last two offsets are deliberately out of sequence: slot 2 comes from byte 12 and slot 3
    // from byte 8. One byte is read at each offset, not a whole word.
    const std::array<std::size_t, 4> offsets = {0, 4, 12, 8};
    CSWL_AutoLock guard(m_replyLock);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        m_valueTable[i] = zyn::readByte(data, static_cast<std::size_t>(length), offsets[i]);
}

void CNetDVSDevice::OnValue302(uint32_t, const uint8_t* data, int length)
{
    CSWL_AutoLock guard(m_replyLock);
    m_value302 = wordAt(data, length, 0);
    m_commandState = 2;
}

// Serves 0x01000401 and 0x01000405. An empty payload clears the block and still counts as done.
void CNetDVSDevice::OnFirstBlock(uint32_t, const uint8_t* data, int length)
{
    CSWL_AutoLock guard(m_replyLock);
    m_firstBlock = bytesOf(data, length);
    m_commandState = 2;
}

// The error word sits at offset 8 here, not at 0 as in the other single-value replies.
void CNetDVSDevice::OnFailure402(uint32_t, const uint8_t* data, int length)
{
    CSWL_AutoLock guard(m_replyLock);
    m_errorValue = wordAt(data, length, 8);
    m_commandState = 3;
}

// Three codes land here (0x01000406, 0x01000A01, 0x01000A02), and a later reply replaces the block
// of an earlier one.
void CNetDVSDevice::OnSecondBlock(uint32_t, const uint8_t* data, int length)
{
    {
        CSWL_AutoLock guard(m_replyLock);
        m_secondBlock = bytesOf(data, length);
    }
    m_secondBlockEvent.set();
}

// Carries the tunnelled HTTP answer: HttpRequestWithBody waits for this event and then copies
// m_thirdBlock under the same lock, so the block has to be stored before the event is set.
void CNetDVSDevice::OnThirdBlock(uint32_t, const uint8_t* data, int length)
{
    {
        CSWL_AutoLock guard(m_replyLock);
        m_thirdBlock = bytesOf(data, length);
    }
    m_thirdBlockEvent.set();
}

void CNetDVSDevice::OnFormatStart(uint32_t, const uint8_t*, int)
{
    SetProgress(0);
}

void CNetDVSDevice::OnFormatResult(uint32_t code, const uint8_t* data, int length)
{
    const int value = wordAt(data, length, 0);
    ZYN_LOGI("CMD_REPLY_FORMAT_FAIL %d, mac: %s", value, m_mac.c_str());
    PresetReply(code, value);
    m_commandEvent.set();
    SetProgress(0);
}

void CNetDVSDevice::OnFormatProgress(uint32_t, const uint8_t* data, int length)
{
    SetProgress(wordAt(data, length, 0));
}

void CNetDVSDevice::OnStateDone(uint32_t, const uint8_t*, int)
{
    SetCommandState(2);
}

void CNetDVSDevice::OnStateFailed(uint32_t, const uint8_t*, int)
{
    SetCommandState(3);
}

// Records the error under m_progressLock and leaves the progress value as it was.
void CNetDVSDevice::OnUpgradeFailed(uint32_t, const uint8_t* data, int length)
{
    const int value = wordAt(data, length, 0);
    ZYN_LOGW("upgrade failed %d, mac: %s", value, m_mac.c_str());
    CSWL_AutoLock guard(m_progressLock);
    m_upgradeError = value;
}

void CNetDVSDevice::OnUpgradePercent(uint32_t, const uint8_t* data, int length)
{
    const int value = wordAt(data, length, 0);
    ZYN_LOGW("upgrade percent %d, mac: %s", value, m_mac.c_str());
    SetProgress(value);
}

// Combines both ways of reporting: the value and state 2 for a thread that looks at the state,
// then the event for one that waits.
void CNetDVSDevice::OnUpgradeMode(uint32_t code, const uint8_t* data, int length)
{
    const int value = wordAt(data, length, 0);
    ZYN_LOGI("CMD_REPLY_UPDATE_MODE %d, mac: %s", value, m_mac.c_str());
    {
        CSWL_AutoLock guard(m_replyLock);
        m_replyMap[code] = value;
        m_commandState = 2;
    }
    m_commandEvent.set();
}

void CNetDVSDevice::OnEventSwitch(uint32_t code, const uint8_t* data, int length)
{
    const auto size = static_cast<std::size_t>(length);
    // The first word encodes which code came: 128 for 0x01000B01, 64 for 0x01000B02. The two
    // payload words follow, so the callback receives 12 bytes, valid during the call.
    const std::array<uint32_t, 3> words = {code == kReplySwitchOn ? 128u : 64u, zyn::readWord(data, size, 0),
                                           zyn::readWord(data, size, 4)};
    Notify(kEventSwitch, static_cast<int>(sizeof words), words.data());
}

// Format and upgrade replies share this one field, so it holds the latest value from either.
void CNetDVSDevice::SetProgress(int value)
{
    CSWL_AutoLock guard(m_progressLock);
    m_progress = value;
}
