/*
 * Turns the data of a frame packet into a descriptor that owns its bytes. parseFramePacket checks
 * the lengths and points into the caller's buffer; makeFrameDescriptor then copies those bytes, so
 * the buffer must stay valid between the two calls. Any kind other than audio is handled as video.
 */
#include "protocol/FrameRecords.h"

#include "protocol/LoginRecords.h"

namespace zyn {

namespace {

uint64_t readWord64(const uint8_t* data, std::size_t size, std::size_t offset)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return readWord(data, size, offset) | (uint64_t(readWord(data, size, offset + 4)) << 32);
}

} // namespace

bool parseFramePacket(const uint8_t* data, std::size_t size, FramePacket* out)
{
    if (!data || size < kFrameInfoSize)
        return false;
    FrameInfo info;
    info.kind = data[0];
    info.codec = data[1];
    info.byte2 = data[2];
    info.keyFrame = data[3];
    info.width = readWord(data, size, 8);
    info.height = readWord(data, size, 12);
    info.timestampUs = readWord64(data, size, 16);
    info.word24 = readWord(data, size, 24);
    info.word28 = readWord(data, size, 28);
    info.length = readWord(data, size, 32);
    // The size check above keeps this subtraction from wrapping. With 100 bytes of data, a length
    // of 60 passes and 61 fails.
    if (info.length > size - kFrameInfoSize)
        return false;
    out->info = info;
    out->bytes = data + kFrameInfoSize;
    out->length = info.length;
    return true;
}

FrameDescriptor makeFrameDescriptor(const FramePacket& packet, uint32_t audioWord)
{
    const FrameInfo& info = packet.info;
    const bool audio = info.kind == kFrameKindAudio;
    FrameDescriptor d;
    d.dataKind = info.kind;
    d.keyFrame = audio ? 1u : info.keyFrame;
    d.seconds = static_cast<uint32_t>(info.timestampUs / 1000000u);
    d.frameLength = info.length;
    d.timestampUs = info.timestampUs;
    d.word24 = info.word24;
    d.word28 = info.word28;
    d.byte2 = info.byte2;
    d.codec = info.codec;
    d.width = audio ? audioWord : info.width;
    d.height = audio ? 0u : info.height;
    d.frame.assign(packet.bytes, packet.bytes + packet.length);
    return d;
}

bool frameIsEnciphered(const FrameInfo& info)
{
    return info.kind == kFrameKindAudio || info.keyFrame != 0;
}

} // namespace zyn
