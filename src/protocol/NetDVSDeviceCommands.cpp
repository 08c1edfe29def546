// The command set of a device object: live streams, the slots of the interface and the small
// commands without a wait.
#include "protocol/NetDVSDevice.h"

#include "protocol/SwlTcpLink.h"

#include "platform/LogMacros.h"

#include <algorithm>
#include <cstring>

namespace {

// Each value becomes four bytes, lowest byte first, whatever the byte order of the host: 0x201
// gives 01 02 00 00.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// The casts keep the low byte of both numbers, the same cut that the keys of m_streams get, so a
// count and its command mean the same stream.
std::vector<uint8_t> streamBody(int type, int index)
{
    return {static_cast<uint8_t>(type), static_cast<uint8_t>(index), 0, 0};
}

int sendVector(CNetDVSDevice& device, uint32_t code, const std::vector<uint8_t>& body)
{
    return device.SendPackcmd(code, static_cast<int>(body.size()), body.data());
}

// Audio frame information: kind 1, codec 32, byte 2 = 0, byte 3 = 1, the data length at 32.
constexpr int kFrameInfoBytes = 40;
constexpr uint8_t kAudioKind = 1;
constexpr uint8_t kAudioCodec = 32;

constexpr int kRecordBytes = 260;
constexpr uint32_t kRecordWaitMs = 10000;
constexpr uint32_t kSecondBlockWaitMs = 5000;
constexpr std::size_t k40EBytes = 160;

} // namespace

// ---- Live streams -------------------------------------------------------------------------

int CNetDVSDevice::StartLiveStream(int type, int index)
{
    // Held across the send as well, so two threads that open the same stream can't both find it
    // missing and both send 0x201.
    std::lock_guard<std::mutex> lock(m_streamMutex);
    const auto key = std::make_pair(static_cast<uint8_t>(type), static_cast<uint8_t>(index));
    if (auto it = m_streams.find(key); it != m_streams.end()) {
        // A stream that is already open gets one more user and a refresh instead of a second
        // 0x201. The result of the refresh is dropped: the count stays raised and the caller owes
        // a StopLiveStream either way.
        ++it->second;
        RefreshLiveStream(type, index);
        return kNetOk;
    }
    ZYN_LOGI("open live stream, type: %d, index: %d", type, index);
    const int sent = sendVector(*this, 0x201, streamBody(type, index));
    if (sent != kNetOk) {
        ZYN_LOGW("open live stream failed %d, type: %d, index: %d", sent, type, index);
        return sent;
    }
    ZYN_LOGI("open live stream succeed, type: %d, index: %d", type, index);
    // Counted only once the send has worked. After a failed open there is no entry, so the next
    // call sends 0x201 again.
    m_streams[key] = 1;
    return kNetOk;
}

int CNetDVSDevice::StopLiveStream(int type, int index)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    const auto it = m_streams.find(std::make_pair(static_cast<uint8_t>(type), static_cast<uint8_t>(index)));
    if (it == m_streams.end())
        return kNetNotConnected;
    // Other users remain. After two starts the first stop takes the count from 2 to 1 and sends
    // nothing; the second takes it to 0 and sends 0x202.
    if (--it->second > 0)
        return kNetOk;
    // The entry goes before the send and stays gone if the send fails, so a later start opens the
    // stream anew.
    m_streams.erase(it);
    ZYN_LOGI("close live stream, type: %d, index: %d", type, index);
    return sendVector(*this, 0x202, streamBody(type, index));
}

// The device takes the index alone, as a word.
int CNetDVSDevice::RefreshLiveStream(int /*type*/, int index)
{
    // StartLiveStream calls this with m_streamMutex held. That mutex isn't recursive, so it must
    // not be taken here.
    return sendVector(*this, 0x203, words({static_cast<uint32_t>(index)}));
}

// ---- Polling slots ------------------------------------------------------------------------

// Polls `code`; state 2 hands out the first data block (0), 4 gives 4, 3 gives 15.
int CNetDVSDevice::PollForFirstBlock(uint32_t code, int length, const void* body, std::vector<uint8_t>* out)
{
    int state = 0;
    const int result = PollCommand(code, length, body, pollLimitMs(), &state);
    if (result != kNetOk)
        return result;
    if (state != 2)
        return PollStateResult(state);
    // The reply lock is taken after the poll has ended and guards the copy of m_firstBlock, which
    // SendAndDropBlock clears under the same lock.
    CSWL_AutoLock guard(m_replyLock);
    if (out)
        *out = m_firstBlock;
    return kNetOk;
}

// Has its own mapping of state 3 instead of PollStateResult: the error value 6 gives 3 and 5 gives
// 2. Other error values and other states end as kNetNoReply.
int CNetDVSDevice::QueryFirstBlock(std::vector<uint8_t>* out)
{
    int state = 0;
    const int result = PollCommand(0x405, 0, nullptr, pollLimitMs(), &state);
    if (result != kNetOk)
        return result;
    CSWL_AutoLock guard(m_replyLock);
    if (state == 2) {
        if (out)
            *out = m_firstBlock;
        return kNetOk;
    }
    if (state == 3 && m_errorValue == 6)
        return 3;
    if (state == 3 && m_errorValue == 5)
        return 2;
    return kNetNoReply;
}

int CNetDVSDevice::SendBlock(const void* data, int length)
{
    return SendPackcmd(0x408, length, data);
}

int CNetDVSDevice::ExchangeBlock(const void* data, int length, std::vector<uint8_t>* out)
{
    // Lets one exchange run at a time: a second caller's 0x407 starts only after the first has
    // copied its answer out of the shared m_firstBlock.
    std::lock_guard<std::mutex> lock(m_exchangeMutex);
    return PollForFirstBlock(0x407, length, data, out);
}

int CNetDVSDevice::QueryBlock(std::vector<uint8_t>* out)
{
    // Emptied up front, so a failed query leaves an empty vector and not the caller's old content.
    // ExchangeBlock leaves the vector as it was on failure.
    if (out)
        out->clear();
    return PollForFirstBlock(0x208, 0, nullptr, out);
}

int CNetDVSDevice::SendAndDropBlock()
{
    const int sent = SendPackcmd(0x406, 0, nullptr);
    CSWL_AutoLock guard(m_replyLock);
    // The stored block and the state are dropped even when the send failed; the caller still gets
    // the result of the send.
    m_firstBlock.clear();
    m_commandState = 0;
    return sent;
}

int CNetDVSDevice::QueryState()
{
    int state = 0;
    const int result = PollCommand(0x505, 0, nullptr, pollLimitMs(), &state);
    if (result != kNetOk)
        return result;
    return PollStateResult(state);
}

int CNetDVSDevice::QueryValue302(int* value)
{
    int state = 0;
    const int result = PollCommand(0x30D, 0, nullptr, pollLimitMs(), &state);
    if (result != kNetOk)
        return result;
    if (state != 2)
        return PollStateResult(state);
    CSWL_AutoLock guard(m_replyLock);
    if (value)
        *value = m_value302;
    return kNetOk;
}

int CNetDVSDevice::StartAudioSend()
{
    int state = 0;
    const int result = PollCommand(0x701, 0, nullptr, pollLimitMs(), &state);
    if (result != kNetOk)
        return result;
    // State 3 becomes kNetRefused here, and a state other than 2 or 3 counts as no reply.
    return state == 2 ? kNetOk : state == 3 ? kNetRefused : kNetNoReply;
}

// ---- Event waits --------------------------------------------------------------------------

int CNetDVSDevice::QueryRecord(uint8_t* out)
{
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::Record, 0x206, 0, nullptr, kRecordWaitMs, &outcome);
    if (sent != kNetOk)
        return sent;
    // Two results are kept apart: sent tells whether the command went out, outcome how the wait
    // ended. A wait that ended neither by signal nor by timeout is reported as not connected.
    if (outcome != WaitOutcome::Signalled)
        return outcome == WaitOutcome::TimedOut ? kNetTimeout : kNetNotConnected;
    CSWL_AutoLock guard(m_replyLock);
    if (out) {
        // The caller's buffer must hold 260 bytes even for a short record. A record of 200 bytes
        // leaves 60 zeros at the end; a longer one is cut at 260.
        std::memset(out, 0, kRecordBytes);
        std::memcpy(out, m_record260.data(), std::min<std::size_t>(m_record260.size(), kRecordBytes));
    }
    return kNetOk;
}

int CNetDVSDevice::QuerySecondBlock(uint8_t* out, int capacity, int* length)
{
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::SecondBlock, 0x401, 0, nullptr, kSecondBlockWaitMs, &outcome);
    if (sent != kNetOk)
        return sent;
    if (outcome != WaitOutcome::Signalled)
        return outcome == WaitOutcome::TimedOut ? kNetTimeout : kNetNotConnected;
    CSWL_AutoLock guard(m_replyLock);
    const int size = static_cast<int>(m_secondBlock.size());
    // A buffer that is too small gets nothing, not a part, and the call still returns kNetOk. With
    // capacity 100 and a block of 300, length is set to 300, so callers must compare it with their
    // capacity.
    if (out && capacity >= size && size > 0)
        std::memcpy(out, m_secondBlock.data(), m_secondBlock.size());
    if (length)
        *length = size;
    return kNetOk;
}

int CNetDVSDevice::QuerySecondBlockLength(int* length)
{
    // Not a cheap lookup: it sends 0x401 and waits up to five seconds like the full query, only
    // without a buffer to fill.
    return QuerySecondBlock(nullptr, 0, length);
}

int CNetDVSDevice::RequestD04(int* value)
{
    WaitOutcome outcome = WaitOutcome::Failed;
    // Waits on the same Record event as QueryRecord, but takes its answer from m_value20A.
    const int sent = SendAndWait(ReplyEvent::Record, 0xD04, 0, nullptr, kRecordWaitMs, &outcome);
    if (sent != kNetOk)
        return sent;
    if (outcome != WaitOutcome::Signalled)
        return outcome == WaitOutcome::TimedOut ? kNetTimeout : kNetNotConnected;
    CSWL_AutoLock guard(m_replyLock);
    if (value)
        *value = m_value20A;
    return kNetOk;
}

// ---- Channel values -----------------------------------------------------------------------

// Under the reply lock: the body of 0x301, the channel's values 0, 1, 3 and 2 as words.
std::vector<uint8_t> CNetDVSDevice::ChannelValuesBody(int channel) const
{
    // The channel isn't checked here; the caller must have done so before the table is indexed.
    const uint8_t* v = &m_valueTable[static_cast<std::size_t>(channel) * kValuesPerChannel];
    return words({v[0], v[1], v[3], v[2]});
}

int CNetDVSDevice::GetValueTable(uint8_t* out)
{
    CSWL_AutoLock guard(m_replyLock);
    if (out)
        std::memcpy(out, m_valueTable.data(), m_valueTable.size());
    return kNetOk;
}

// The values are read or stored under the reply lock and sent after it: no send under a lock of
// the object (the login holds the link lock while it takes the reply lock).
bool CNetDVSDevice::SetChannelValues(int channel, const uint8_t* rows)
{
    if (!rows || channel < 0 || channel >= kValueChannels)
        return false;
    // rows holds four bytes per channel from channel 0 on, so channel 2 uses bytes 8 to 11. The
    // stored m_valueTable is neither read nor changed.
    const uint8_t* row = rows + static_cast<std::size_t>(channel) * 4;
    return sendVector(*this, 0x301, words({row[0], row[1], row[3], row[2]})) == kNetOk;
}

int CNetDVSDevice::SetChannelValue(int channel, int kind, const void* value)
{
    // A null value is accepted only for kinds outside 0 to 6. Those read nothing from it and just
    // send the channel's stored values again.
    if (channel < 0 || channel >= kValueChannels || (!value && kind >= 0 && kind <= 6))
        return kNetNotConnected;
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (kind == 5)
        return sendVector(*this, 0x305, {static_cast<uint8_t>(channel), bytes[0], bytes[1], 0});
    // value must point to 12 readable bytes. The channel has been range-checked but isn't added to
    // this body.
    if (kind == 6)
        return SendPackcmd(0x303, 12, value);
    // Kinds 2 and 3 swap slots, and the body swaps them back: kind 2 is stored in slot 3, which
    // ChannelValuesBody sends as the third word.
    static constexpr int kSlotOfKind[5] = {0, 1, 3, 2, 4};
    std::vector<uint8_t> body;
    {
        CSWL_AutoLock guard(m_replyLock);
        if (kind >= 0 && kind <= 4)
            m_valueTable[static_cast<std::size_t>(channel) * kValuesPerChannel + kSlotOfKind[kind]] =
                bytes[0];
        // Built under the same lock as the store, so the body matches the table at that moment.
        // The stored value stays even if the send then fails.
        body = ChannelValuesBody(channel);
    }
    return sendVector(*this, 0x301, body);
}

// ---- Commands without a wait --------------------------------------------------------------

int CNetDVSDevice::SendNotice()
{
    return SendPackcmd(0x205, 0, nullptr);
}

int CNetDVSDevice::RequestValue()
{
    return SendPackcmd(0x302, 0, nullptr);
}

int CNetDVSDevice::SendAudioFrame(const void* data, int length)
{
    if (length < 0 || (length > 0 && !data))
        return kNetNoReply;
    std::vector<uint8_t> frame(kFrameInfoBytes, 0);
    frame[0] = kAudioKind;
    frame[1] = kAudioCodec;
    frame[3] = 1;
    // The length covers the audio data without the 40 header bytes: 300 bytes of audio put 2C 01
    // 00 00 at offsets 32 to 35.
    const auto lengthWord = words({static_cast<uint32_t>(length)});
    std::copy(lengthWord.begin(), lengthWord.end(), frame.begin() + 32);
    const auto* bytes = static_cast<const uint8_t*>(data);
    frame.insert(frame.end(), bytes, bytes + length);
    return sendVector(*this, 0x702, frame);
}

int CNetDVSDevice::StopAudioSend()
{
    const int sent = SendPackcmd(0x703, 0, nullptr);
    // The state is reset whether or not the send worked.
    SetCommandState(0);
    return sent;
}

int CNetDVSDevice::SendWord30F(uint32_t word)
{
    return sendVector(*this, 0x30F, words({word}));
}

int CNetDVSDevice::SendCommand602()
{
    return sendVector(*this, 0x602, words({4, 0, 1}));
}

int CNetDVSDevice::SendEventSwitch(bool flag)
{
    // Both directions carry the same zero word; the flag shows only in the command code.
    return sendVector(*this, flag ? 0xB01 : 0xB02, words({0}));
}

// ---- Synchronous reads --------------------------------------------------------------------

bool CNetDVSDevice::ReceiveThreadRuns() const
{
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    return m_link && m_link->IsAutoRecvRunning();
}

// Sends and reads the next packet on this thread: 0, 4, or 15 while the receive thread runs.
int CNetDVSDevice::SyncExchange(uint32_t code, int length, const void* body, std::string* packet)
{
    // A running receive thread reads from the same link and could take the reply before this
    // thread does.
    if (ReceiveThreadRuns())
        return kNetNotConnected;
    const int sent = SendPackcmd(code, length, body);
    if (sent != kNetOk)
        return sent;
    return ReadReply(packet, {});
}

int CNetDVSDevice::Request40E(std::vector<uint8_t>* out)
{
    std::string packet;
    const int result = SyncExchange(0x40E, 0, nullptr, &packet);
    if (result != kNetOk)
        return result;
    zyn::CommandReply reply;
    zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), &reply);
    // Hands out at most 160 bytes: a reply of 200 is cut to 160, one of 90 gives 90.
    if (out)
        out->assign(reply.data, reply.data + std::min(reply.length, k40EBytes));
    return kNetOk;
}

// Shared by RequestD01 and RequestD03, which differ only in the command code. The answer is the
// word at offset 0 of the reply data.
int CNetDVSDevice::RequestFirstWord(uint32_t code, const void* data, int length, int* value)
{
    std::string packet;
    const int result = SyncExchange(code, length, data, &packet);
    if (result != kNetOk)
        return result;
    zyn::CommandReply reply;
    zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), &reply);
    if (value)
        *value = static_cast<int>(zyn::readWord(reply.data, reply.length, 0));
    return kNetOk;
}

int CNetDVSDevice::RequestD01(const void* data, int length, int* value)
{
    return RequestFirstWord(0xD01, data, length, value);
}

int CNetDVSDevice::RequestD03(const void* data, int length, int* value)
{
    return RequestFirstWord(0xD03, data, length, value);
}

int CNetDVSDevice::StartReceive()
{
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    if (!m_link)
        return kNetNotConnected;
    // A repeated call ends here with success and doesn't set the callback again.
    if (m_link->IsAutoRecvRunning())
        return kNetOk;
    // The callback is set before the thread starts, so the first packet already finds it. It gets
    // the bare this pointer, so the object must outlive the receiving.
    if (m_link->Init(&CNetDVSDevice::LinkCallback, this, 0) != 0)
        return kNetNotConnected;
    const int started = m_link->StartAutoRecv();
    // Both 0 and 1 count as started. While the thread runs, Request40E, RequestD01 and RequestD03
    // return kNetNotConnected.
    return started == 0 || started == 1 ? kNetOk : kNetNotConnected;
}
