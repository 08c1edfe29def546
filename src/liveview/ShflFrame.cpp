/*
 * Builds SHFL containers and reads them back through a locked, reference-counted view of a buffer.
 * The info builders make the 12-byte block that buildShflFrame places between the frame header and
 * the payload. On the reading side magicMatches decides whether the type and flag bytes count,
 * headerless whether a frame header follows, and payloadSpan and mediaInfoSpan turn announced
 * sizes into checked ranges. Those four take no lock themselves; the public methods call them with
 * m_lock held.
 */
#include "liveview/ShflFrame.h"

#include "common/FileUtil.h"
#include "protocol/LoginRecords.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using zyn::kShflBodyOffset;
using zyn::kShflHeaderSize;
using zyn::readByte;
using zyn::readWord;

namespace {

constexpr uint8_t kHeaderlessTypeA = 11;
constexpr uint8_t kHeaderlessTypeB = 12;

void writeHalf(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Low byte first: 0x80, 0x07 gives 0x0780, that is 1920.
uint16_t readHalf(const uint8_t* in)
{
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}

// 5 gives 8, 8 stays 8 and 0 stays 0, so an empty payload gets no padding.
size_t roundedUp4(size_t length)
{
    return (length + 3) / 4 * 4;
}

} // namespace

namespace zyn {

ShflMediaInfo videoMediaInfo(uint32_t codec, uint16_t width, uint16_t height)
{
    ShflMediaInfo info{};
    writeWord(info.data() + 4, codec);
    writeHalf(info.data() + 8, width);
    writeHalf(info.data() + 10, height);
    return info;
}

ShflMediaInfo audioMediaInfo(uint16_t channels, uint16_t format)
{
    ShflMediaInfo info{};
    info[1] = 1;
    writeHalf(info.data() + 2, format);
    writeHalf(info.data() + 4, 8);
    writeHalf(info.data() + 6, channels);
    writeWord(info.data() + 8, channels / 2u);
    return info;
}

uint16_t mediaInfoAudioFormat(const uint8_t* info)
{
    return readHalf(info + 2);
}

// No length comes with the pointer: the caller must pass a whole 12-byte block, since that size is
// handed to readWord as the bound.
uint32_t mediaInfoCodec(const uint8_t* info)
{
    return readWord(info, kShflMediaInfoSize, 4);
}

uint16_t mediaInfoWidth(const uint8_t* info)
{
    return readHalf(info + 8);
}

uint16_t mediaInfoHeight(const uint8_t* info)
{
    return readHalf(info + 10);
}

uint64_t shflTimeNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // Split into whole seconds and the remainder in nanoseconds: 1500000 us become 1 s and
    // 500000000 ns.
    return fileTimeFromUnix(us / 1000000, us % 1000000 * 1000);
}

std::vector<uint8_t> buildShflFrame(std::span<const uint8_t> payload, uint8_t kind,
                                    const ShflMediaInfo* mediaInfo, uint64_t fileTime)
{
    const size_t infoSize = mediaInfo ? kShflMediaInfoSize : 0;
    // With 5 payload bytes and media information this is 24 + 8 + 12 = 44, so the buffer has 88
    // bytes, the payload starts at 80 and the padding at 85 to 87 stays zero. The frame header
    // records the unpadded 5.
    const size_t body = kShflFrameHeaderSize + roundedUp4(payload.size()) + infoSize;
    std::vector<uint8_t> frame(kShflHeaderSize + body, 0);
    uint8_t* h = frame.data();
    writeWord(h, kShflMagic);
    h[7] = mediaInfo ? 1 : 0;
    writeWord(h + 24, static_cast<uint32_t>(body));
    uint8_t* f = h + kShflHeaderSize;
    f[0] = kind;
    f[1] = static_cast<uint8_t>(infoSize);
    writeWord(f + 4, static_cast<uint32_t>(payload.size()));
    writeWord(f + 16, static_cast<uint32_t>(fileTime));
    writeWord(f + 20, static_cast<uint32_t>(fileTime >> 32));
    if (mediaInfo)
        std::copy(mediaInfo->begin(), mediaInfo->end(), h + kShflBodyOffset);
    if (!payload.empty())
        std::memcpy(h + kShflBodyOffset + infoSize, payload.data(), payload.size());
    return frame;
}

} // namespace zyn

CFrameDataEx::CFrameDataEx(const uint8_t* data, size_t length, bool copy)
    : m_length(data ? length : 0)
    , m_owns(copy)
{
    if (!copy) {
        m_data = const_cast<uint8_t*>(data); // borrowed: only the setters write, on the caller's own buffer
        return;
    }
    // At least one byte is allocated, so an owned buffer is not null even when the input is empty.
    m_data = new uint8_t[std::max<size_t>(m_length, 1)];
    if (m_length)
        std::memcpy(m_data, data, m_length);
}

CFrameDataEx::~CFrameDataEx()
{
    if (m_owns)
        delete[] m_data;
}

int CFrameDataEx::addRef()
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return ++m_refCount;
}

int CFrameDataEx::release()
{
    // The result is kept in a local and the lock let go before the delete, because deleting the
    // object destroys both m_refCount and m_lock. A borrowing object stays alive at 0; ending it
    // is up to its creator.
    int count = 0;
    {
        zyn::CriticalSectionGuard guard(&m_lock);
        count = --m_refCount;
    }
    if (count == 0 && m_owns)
        delete this;
    return count;
}

bool CFrameDataEx::magicMatches() const
{
    // The length is tested first: null data was given length 0, so it is not dereferenced, and a
    // match guarantees that header bytes 6 and 7 exist.
    return headerPresent() && readWord(m_data, m_length, 0) == zyn::kShflMagic;
}

bool CFrameDataEx::headerless() const
{
    const uint8_t type = magicMatches() ? m_data[6] : 0;
    return type == kHeaderlessTypeA || type == kHeaderlessTypeB;
}

bool CFrameDataEx::getHeader(std::array<uint8_t, kShflHeaderSize>& out) const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    if (!headerPresent())
        return false;
    std::copy_n(m_data, kShflHeaderSize, out.begin());
    return true;
}

bool CFrameDataEx::hasMagic() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return magicMatches();
}

bool CFrameDataEx::hasMediaInfo() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return magicMatches() && m_data[7] != 0;
}

uint8_t CFrameDataEx::getFrameType() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return magicMatches() ? m_data[6] : 0;
}

void CFrameDataEx::setFrameType(uint8_t type)
{
    zyn::CriticalSectionGuard guard(&m_lock);
    // Only the length is checked, not the magic. With the magic present, type 11 or 12 moves the
    // start of the payload to byte 44.
    if (headerPresent())
        m_data[6] = type;
}

std::array<uint32_t, 4> CFrameDataEx::getHeaderFields() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    std::array<uint32_t, 4> fields{};
    if (magicMatches())
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i] = readWord(m_data, m_length, 8 + 4 * i);
    return fields;
}

void CFrameDataEx::setHeaderValue(uint32_t value)
{
    zyn::CriticalSectionGuard guard(&m_lock);
    if (headerPresent())
        zyn::writeWord(m_data + 36, value);
}

bool CFrameDataEx::getFrameHeader(std::array<uint8_t, zyn::kShflFrameHeaderSize>& out) const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    if (m_length < kShflBodyOffset)
        return false;
    std::copy_n(m_data + kShflHeaderSize, out.size(), out.begin());
    return true;
}

CFrameDataEx::Span CFrameDataEx::mediaInfoSpan() const
{
    if (headerless() || m_length < kShflBodyOffset)
        return {};
    // The length test above keeps the subtraction below from wrapping. A 70-byte buffer announcing
    // 12 has only 2 bytes left, so the span is invalid, while getMediaInfoSize still reports 12.
    const size_t size = m_data[kShflHeaderSize + 1];
    return {kShflBodyOffset, size, size > 0 && size <= m_length - kShflBodyOffset};
}

CFrameDataEx::Span CFrameDataEx::payloadSpan() const
{
    if (headerless())
        return {kShflHeaderSize, m_length - kShflHeaderSize, true};
    if (m_length < kShflBodyOffset)
        return {};
    // In the 88-byte example the offset is 68 + 12 = 80, and the length 5 fits in the 8 bytes
    // left. Comparing the offset first keeps m_length - offset from wrapping, and no sum of the
    // two is formed that a huge announced length could overflow.
    const size_t offset = kShflBodyOffset + m_data[kShflHeaderSize + 1];
    const size_t length = readWord(m_data, m_length, kShflHeaderSize + 4);
    // The frame header's numbers are the sender's claim: a payload that runs past the buffer is none.
    const bool inside = offset <= m_length && length <= m_length - offset;
    return {offset, length, inside};
}

// The pointer leads into the frame's buffer, not to a copy, and the lock is released on return, so
// it must not be used after that buffer is gone.
const uint8_t* CFrameDataEx::getPayload() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    const Span span = payloadSpan();
    return span.valid ? m_data + span.offset : nullptr;
}

size_t CFrameDataEx::getPayloadLength() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    const Span span = payloadSpan();
    return span.valid ? span.length : 0;
}

const uint8_t* CFrameDataEx::getMediaInfo() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    const Span span = mediaInfoSpan();
    return span.valid ? m_data + span.offset : nullptr;
}

uint8_t CFrameDataEx::getMediaInfoSize() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return headerless() ? 0 : readByte(m_data, m_length, kShflHeaderSize + 1);
}

uint8_t CFrameDataEx::getKind() const
{
    zyn::CriticalSectionGuard guard(&m_lock);
    return headerless() ? 0 : readByte(m_data, m_length, kShflHeaderSize);
}
