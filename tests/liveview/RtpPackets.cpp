/*
 * Builds the bytes that the receiver tests feed in and records what comes out. An encoded frame is
 * cut into NAL units, these into payloads, the payloads are wrapped in RTP packets, and the
 * packets can be put into interleaved frames. The recording receiver takes the place of the media
 * port; a mutex guards its records, because the packet thread may write them while a test reads.
 * The builders check no arguments, so sizes and counts must fit their header fields.
 */
#include "RtpPackets.h"

#include <algorithm>

namespace zyn::test {

namespace {

// Only the low 16 bits are written, so a larger value loses its upper part without notice.
void putBe16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putBe32(Bytes& out, uint32_t v)
{
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}

} // namespace

Bytes rtpPacket(const Bytes& payload, const RtpShape& shape)
{
    Bytes p;
    const bool extension = shape.extensionWords >= 0;
    // The low four bits are the CSRC count, which must stay within 0 to 15 or it spills into the
    // flag bits. Two entries without extension or padding give 0x82.
    p.push_back(
        static_cast<uint8_t>(0x80 | (shape.padding ? 0x20 : 0) | (extension ? 0x10 : 0) | shape.csrcCount));
    // The type is written as it is, with the marker bit clear as long as the value is below 128.
    p.push_back(shape.payloadType);
    putBe16(p, shape.sequence);
    putBe32(p, shape.timestamp);
    putBe32(p, 0x5A5A0001); // SSRC
    for (int i = 0; i < shape.csrcCount; ++i)
        putBe32(p, 0x07000000u + i); // a type-7 look-alike where a fixed header would read the payload
    if (extension) {
        putBe16(p, 0xBEDE);
        // The length counts 32-bit words after this 4-byte header, so 0 is valid and leaves the
        // header alone.
        putBe16(p, static_cast<uint32_t>(shape.extensionWords));
        p.insert(p.end(), 4 * size_t(shape.extensionWords), 0x1C); // FU-A look-alike bytes
    }
    p.insert(p.end(), payload.begin(), payload.end());
    if (shape.padding) {
        // The last byte counts itself: a padding of 7 is six zeros and then a 7.
        p.insert(p.end(), shape.padding - 1u, 0);
        p.push_back(shape.padding);
    }
    return p;
}

Bytes interleaved(uint8_t channel, const Bytes& packet)
{
    Bytes f{'$', channel};
    putBe16(f, static_cast<uint32_t>(packet.size()));
    f.insert(f.end(), packet.begin(), packet.end());
    return f;
}

// A NAL unit that is too long loses its first byte, which is spread over the two FU-A bytes: its
// upper three bits go into the indicator, its type into the header. With 300 bytes allowed, 298
// are data, so a 700-byte unit gives fragments with 298, 298 and 103 bytes. `maxPayload` must be
// at least 3 when a unit is split, or the step is not a usable length.
std::vector<Bytes> nalPayloads(const Bytes& nal, size_t maxPayload)
{
    if (nal.size() <= maxPayload)
        return {nal};
    std::vector<Bytes> out;
    const uint8_t indicator = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
    const size_t step = maxPayload - 2;
    for (size_t at = 1; at < nal.size(); at += step) {
        const size_t n = std::min(step, nal.size() - at);
        uint8_t header = nal[0] & 0x1F;
        // 0x80 marks the first fragment and 0x40 the last. One fragment cannot have both, since a
        // unit that is split has more data than one step holds.
        if (at == 1)
            header |= 0x80;
        if (at + n == nal.size())
            header |= 0x40;
        Bytes fu{indicator, header};
        fu.insert(fu.end(), nal.begin() + static_cast<std::ptrdiff_t>(at),
                  nal.begin() + static_cast<std::ptrdiff_t>(at + n));
        out.push_back(std::move(fu));
    }
    return out;
}

std::vector<Bytes> nalUnitsOf(const EncodedFrame& frame)
{
    std::vector<Bytes> out;
    for (Bytes unit : splitNalUnits(frame.data)) {
        // A start code is zeros and then a 1, so the first 1 ends it whether it is three or four
        // bytes long. The unit must begin with one.
        const auto body = std::find(unit.begin(), unit.end(), 1); // the start code's last byte
        out.emplace_back(body + 1, unit.end());
    }
    return out;
}

Bytes x264Sps(int width, int height)
{
    const auto frames = encodeQuadrantsSized("libx264", 1, width, height);
    for (const EncodedFrame& frame : frames)
        for (const Bytes& nal : nalUnitsOf(frame))
            if (!nal.empty() && (nal[0] & 0x1F) == 7)
                return nal;
    return {};
}

// The bytes are copied, so the record stays valid after the caller reuses its buffer. The time is
// not recorded.
bool RecordingReceiver::InputData(const uint8_t* bytes, size_t length, int64_t, bool withMediaInfo,
                                  uint8_t kind)
{
    std::lock_guard lock(m_lock);
    m_handed.push_back({Bytes(bytes, bytes + length), withMediaInfo, kind});
    return true;
}

void RecordingReceiver::setVideoSize(int width, int height)
{
    std::lock_guard lock(m_lock);
    m_size = {width, height};
}

// A copy is returned under the lock, so the caller can go through it while more units arrive.
std::vector<Handed> RecordingReceiver::handed() const
{
    std::lock_guard lock(m_lock);
    return m_handed;
}

std::pair<int, int> RecordingReceiver::size() const
{
    std::lock_guard lock(m_lock);
    return m_size;
}

std::string RecordingReceiver::replyText() const
{
    std::lock_guard lock(m_lock);
    return m_reply;
}

void RecordingReceiver::drain()
{
    Bytes bytes;
    uint8_t channel = 0;
    while (takeQueued(bytes, channel))
        onRtpPacket(bytes.data(), bytes.size(), channel);
}

// The base class decides how many bytes belong to the reply, and only those are recorded. It is
// called before the lock is taken, since std::mutex must not be locked twice by one thread.
size_t RecordingReceiver::onReplyBytes(const uint8_t* bytes, size_t count, bool continued)
{
    const size_t took = RtpReceiver::onReplyBytes(bytes, count, continued);
    std::lock_guard lock(m_lock);
    m_reply.append(reinterpret_cast<const char*>(bytes), took);
    return took;
}

} // namespace zyn::test
