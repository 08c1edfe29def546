/*
 * Splits the byte stream of an RTSP connection into reply text and "$"-framed packets, then
 * rebuilds H.264 access units and audio frames from the RTP inside them. The feeding side parses
 * headers and bodies and puts whole packets on a bounded queue; the packet thread takes them off,
 * depacketises them and hands the results to InputData. The two sides meet in the queue, under
 * m_queueLock, while the parser and assembly state has no lock. It is therefore reset before the
 * packet thread starts. A video unit is handed on when a packet with another timestamp arrives, so
 * it leaves one frame late.
 */
#include "liveview/RtpReceiver.h"

#include "common/Log.h"
#include "liveview/H264Bits.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kRtpHeader = 12;
constexpr size_t kMinPacket = 14;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint8_t kPayloadVideo = 96;
constexpr uint8_t kPayloadMuLaw = 0;
constexpr uint8_t kPayloadALaw = 8;
constexpr uint8_t kNalFuA = 28;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kFuStart = 0x80;
constexpr int kReportedHeight = 1080;
// H.264 codes whole 16-line macroblock rows, so a 1080-line picture may be announced as 68 * 16 =
// 1088 lines.
constexpr int kCodedHeight = 1088;
constexpr int64_t kReceiverIdleWaitMs = 10;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr uint8_t kAudioHead[] = {0x00, 0x01, 0xA0, 0x00};

uint32_t be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t be32(const uint8_t* p)
{
    return be16(p) << 16 | be16(p + 2);
}

// The wall clock in whole seconds, as microseconds since 1970.
int64_t wholeSecondsNowUs()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() * 1000000;
}

// The time a clock moves between two RTP timestamps; a step back counts as one.
int64_t clockStep(uint32_t timestamp, uint32_t last, int64_t numerator, int64_t denominator)
{
    // The signed 32-bit difference survives a timestamp wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks.
    // The product is formed in 64 bits before the division.
    return static_cast<int64_t>(static_cast<int32_t>(timestamp - last)) * numerator / denominator;
}

} // namespace

RtpReceiver::RtpReceiver()
{
    m_packet.reserve(kMaxFrameLength + 1);
}

RtpReceiver::~RtpReceiver()
{
    m_packetThread.stop();
}

void RtpReceiver::resetAssembly()
{
    m_header = {};
    m_carried = 0;
    m_inReply = false;
    m_packet.clear();
    m_remaining = 0;
    m_inPacket = false;
    m_channel = 0;
    std::vector<uint8_t>().swap(m_frame); // the first packet of a stream makes the first step
    m_frameLength = 0;
    m_keyFrame = false;
    m_dropping = false;
    m_sizeKnown = false;
    m_videoStarted = false;
    m_lastVideoTimestamp = 0;
    m_videoClock = 0;
    m_audioStarted = false;
    m_lastAudioTimestamp = 0;
    m_audioClock = 0;
}

void RtpReceiver::startReceiving()
{
    // A deadline left from the previous stream must not report a stall in this one; watchFrames
    // arms it again.
    m_frameDeadline.disarm();
    resetAssembly();
    start();
    {
        std::lock_guard lock(m_queueLock);
        // Packets left over from the previous stream would otherwise be assembled into the new
        // one, so the queue is emptied before the packet thread starts.
        m_queue.clear();
    }
    m_packetThread.start(0);
}

void RtpReceiver::stopReceiving()
{
    // The packet thread goes first, so it no longer calls InputData when stop() runs.
    m_packetThread.stop();
    m_frameDeadline.disarm();
    stop();
}

void RtpReceiver::setStallListener(std::function<void()> listener)
{
    // Stored without a lock while packetLoop reads it, so it has to be set before startReceiving.
    m_stalled = std::move(listener);
}

void RtpReceiver::watchFrames(int64_t limitMs)
{
    m_frameDeadline.arm(limitMs);
}

size_t RtpReceiver::queuedPackets() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

// ---- interleaved frames -------------------------------------------------------------------------

bool RtpReceiver::feedInterleaved(const uint8_t* bytes, size_t count)
{
    size_t pos = 0;
    while (bytes && pos < count) {
        const uint8_t* at = bytes + pos;
        const size_t left = count - pos;
        if (m_inReply)
            pos += feedReply(at, left);
        else if (m_inPacket)
            pos += feedBody(at, left);
        else
            pos += feedHeader(at, left);
    }
    // True when the read ended inside a header or a packet; an unfinished reply does not count.
    return m_inPacket || m_carried > 0;
}

size_t RtpReceiver::onReplyBytes(const uint8_t* bytes, size_t count, bool /*continued*/)
{
    const void* dollar = std::memchr(bytes, '$', count);
    return dollar ? static_cast<size_t>(static_cast<const uint8_t*>(dollar) - bytes) : count;
}

size_t RtpReceiver::feedReply(const uint8_t* bytes, size_t count)
{
    const size_t took = std::min(onReplyBytes(bytes, count, true), count);
    // Taking every byte means the reply may go on in the next read. Anything less, even 0, ends
    // it, so the caller's loop moves on to a header.
    m_inReply = took == count;
    return took;
}

size_t RtpReceiver::feedBody(const uint8_t* bytes, size_t count)
{
    const size_t take = std::min(m_remaining, count);
    m_packet.insert(m_packet.end(), bytes, bytes + take);
    m_remaining -= take;
    if (m_remaining == 0)
        queuePacket();
    return take;
}

size_t RtpReceiver::feedHeader(const uint8_t* bytes, size_t count)
{
    const size_t take = std::min(m_header.size() - m_carried, count);
    std::memcpy(m_header.data() + m_carried, bytes, take);
    m_carried += take;
    if (m_carried < m_header.size())
        return take; // the rest of the header comes with the next read
    m_carried = 0;
    const size_t length = be16(m_header.data() + 2);
    if (m_header[0] == '$' && length <= kMaxFrameLength) {
        m_channel = m_header[1];
        m_remaining = length;
        m_packet.clear();
        m_inPacket = true;
        // An empty body has no byte to wait for, so it is queued now instead of at the next read;
        // onRtpPacket drops it as too short.
        if (length == 0)
            queuePacket();
        return take;
    }
    if (std::memcmp(m_header.data(), "RTSP", 4) == 0) {
        m_inReply = onReplyBytes(m_header.data(), m_header.size(), false) >= m_header.size();
        return take;
    }
    return take + resync(bytes + take, count - take);
}

size_t RtpReceiver::resync(const uint8_t* bytes, size_t count)
{
    // A "$" inside the refused header starts the next try; else skip to the next "$" read.
    const auto dollar = std::find(m_header.begin() + 1, m_header.end(), '$');
    // For example, a refused "x", "$", 0, 0 keeps its last three bytes as the start of the next
    // header, and no further input is used up.
    if (dollar != m_header.end()) {
        m_carried = static_cast<size_t>(m_header.end() - dollar);
        std::copy(dollar, m_header.end(), m_header.begin());
        return 0;
    }
    const void* next = std::memchr(bytes, '$', count);
    return next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) : count;
}

void RtpReceiver::queuePacket()
{
    // Copied, not moved, so m_packet keeps the capacity reserved in the constructor for the next
    // body.
    Packet packet{m_packet, m_channel};
    m_packet.clear();
    m_inPacket = false;
    {
        std::lock_guard lock(m_queueLock);
        // When the consumer falls behind, the oldest packet is lost, which bounds memory and keeps
        // the newest data.
        if (m_queue.size() >= kMaxQueuedPackets)
            m_queue.pop_front();
        m_queue.push_back(std::move(packet));
    }
    m_wake.set();
}

bool RtpReceiver::takeQueued(std::vector<uint8_t>& bytes, uint8_t& channel)
{
    std::lock_guard lock(m_queueLock);
    if (m_queue.empty())
        return false;
    bytes = std::move(m_queue.front().bytes);
    channel = m_queue.front().channel;
    m_queue.pop_front();
    return true;
}

void RtpReceiver::packetLoop()
{
    std::vector<uint8_t> bytes;
    uint8_t channel = 0;
    // Packets are handled outside the queue lock, so a slow InputData does not block feeding. The
    // bounded wait lets an idle loop still notice a stop request, and the deadline is checked
    // after packets too, so traffic without frames cannot hide a stall.
    while (!m_packetThread.isStopRequested()) {
        if (takeQueued(bytes, channel))
            onRtpPacket(bytes.data(), bytes.size(), channel);
        else
            m_wake.wait(kReceiverIdleWaitMs);
        if (m_frameDeadline.expiredOnce() && m_stalled)
            m_stalled();
    }
}

// ---- depacketising ------------------------------------------------------------------------------

void RtpReceiver::onRtpPacket(const uint8_t* packet, size_t length, uint8_t channel)
{
    // Interleaved RTP conventionally uses the even channels and RTCP the odd ones.
    if (!packet || length < kMinPacket || channel % 2 != 0)
        return;
    size_t end = length;
    if (packet[0] & kPaddingBit) {
        // The last byte counts the padding including itself: 4 in a 100-byte packet leaves end at
        // 96. A count reaching into the fixed header is refused.
        const size_t padding = packet[length - 1];
        if (padding > end - kRtpHeader)
            return;
        end -= padding;
    }
    // The CSRC list and a header extension come before the payload.
    size_t offset = kRtpHeader + 4 * size_t(packet[0] & kCsrcCountMask);
    // The extension's length field counts 32-bit words after its own 4 bytes. With two CSRC
    // entries and a length of 1, the payload starts at 12 + 8 + 4 + 4 = 28.
    if ((packet[0] & kExtensionBit) && offset + 4 <= end)
        offset += 4 + 4 * size_t(be16(packet + offset + 2));
    else if (packet[0] & kExtensionBit)
        return;
    // Catches CSRC or extension lengths that run past the packet, and guarantees the one payload
    // byte that appendNal reads unchecked.
    if (offset >= end)
        return;
    const uint8_t payloadType = packet[1] & 0x7F;
    const uint32_t timestamp = be32(packet + 4);
    if (payloadType == kPayloadVideo)
        onVideo(packet + offset, end - offset, timestamp);
    else if (payloadType == kPayloadMuLaw || payloadType == kPayloadALaw)
        onAudio(packet + offset, end - offset, timestamp);
}

void RtpReceiver::onVideo(const uint8_t* payload, size_t length, uint32_t timestamp)
{
    // A changed timestamp, not the marker bit, ends a unit. This must come before the clock moves
    // on, because m_videoClock still holds the finished unit's time. An empty or dropped unit has
    // length 0 and is not handed on.
    if (m_videoStarted && m_lastVideoTimestamp != timestamp) {
        if (m_frameLength > 0) {
            InputData(m_frame.data(), m_frameLength, m_videoClock, m_keyFrame, kVideo);
            m_frameDeadline.noteFrame();
        }
        m_keyFrame = false;
        m_frameLength = 0;
        m_dropping = false;
    }
    // Converts 90 kHz ticks to microseconds: 3600 ticks * 100 / 9 = 40000. Further packets of the
    // same unit add 0.
    m_videoClock = m_videoStarted ? m_videoClock + clockStep(timestamp, m_lastVideoTimestamp, 100, 9)
                                  : wholeSecondsNowUs();
    m_videoStarted = true;
    m_lastVideoTimestamp = timestamp;
    appendNal(payload, length);
}

void RtpReceiver::appendNal(const uint8_t* payload, size_t length)
{
    const uint8_t type = payload[0] & 0x1F;
    if (type == kNalFuA) {
        if (length < 2)
            return;
        // The first fragment carries the NAL header in two parts: 0x7C and 0x85 give 0x60 | 0x05 =
        // 0x65. Later fragments add only their data, without a start code.
        if (payload[1] & kFuStart)
            appendStartCode(static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
        append(payload + 2, length - 2);
        return;
    }
    if (type < 1 || type > 23)
        return; // STAP-A, MTAP and the rest: not sent by the cameras previewed here
    int width = 0;
    int height = 0;
    if (type == kNalSps) {
        m_keyFrame = true;
        // The size is taken once per stream; if parsing fails, the next SPS is tried.
        if (!m_sizeKnown && zyn::parseSpsSize(payload, length, width, height)) {
            setVideoSize(width, height == kCodedHeight ? kReportedHeight : height);
            m_sizeKnown = true;
        }
    }
    append(kStartCode, sizeof kStartCode);
    append(payload, length);
}

void RtpReceiver::appendStartCode(uint8_t nalHeader)
{
    append(kStartCode, sizeof kStartCode);
    append(&nalHeader, 1);
}

void RtpReceiver::append(const uint8_t* bytes, size_t length)
{
    if (m_dropping)
        return;
    if (m_frameLength + length > kMaxAccessUnit) {
        // A timestamp that never changes would grow the unit without end: drop it.
        ZYN_LOGW("access unit over %zu bytes dropped", kMaxAccessUnit);
        // Stays set until onVideo sees the next timestamp, so the rest of this unit is ignored
        // instead of being passed on without its beginning.
        m_dropping = true;
        m_frameLength = 0;
        m_keyFrame = false;
        return;
    }
    try {
        // Grows in steps and keeps room for one more packet of the largest size beyond this piece,
        // so many appends need no resize.
        while (m_frameLength + length + kMaxFrameLength + 1 > m_frame.size())
            m_frame.resize(m_frame.size() + kFrameStep);
    } catch (const std::bad_alloc&) {
        m_dropping = true;
        m_frameLength = 0;
        return;
    }
    std::memcpy(m_frame.data() + m_frameLength, bytes, length);
    m_frameLength += length;
}

void RtpReceiver::onAudio(const uint8_t* payload, size_t length, uint32_t timestamp)
{
    // The first packet only starts the clock. An oversized payload is not handed on, yet still
    // advances the clock below, so later audio keeps its time.
    if (m_audioStarted && length <= kMaxAudioPayload) {
        std::copy(std::begin(kAudioHead), std::end(kAudioHead), m_audio.begin());
        std::copy(payload, payload + length, m_audio.begin() + sizeof kAudioHead);
        InputData(m_audio.data(), sizeof kAudioHead + length, m_audioClock, true, kAudio);
        m_frameDeadline.noteFrame();
    }
    // Converts 8 kHz ticks to microseconds: 160 samples * 125 = 20000.
    m_audioClock = m_audioStarted ? m_audioClock + clockStep(timestamp, m_lastAudioTimestamp, 125, 1)
                                  : wholeSecondsNowUs();
    m_audioStarted = true;
    m_lastAudioTimestamp = timestamp;
}
