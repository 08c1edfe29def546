#pragma once

// The "SHFL" frame container the media port takes, and its reader.
//
// Layout (little-endian; one buffer per frame):
//   0   header, 44 bytes: magic "SHFL" (0x4C464853) at 0, frame type at 6, media-information flag
//       at 7, four 32-bit fields at 8..23, the byte count after the header at 24 (24 + the payload
//       rounded up to a multiple of 4, + 12 with media information), a settable field at 36
//   44  frame header, 24 bytes: kind at 0 (0 video, 1 audio), media-information size at 1 (12 or
//       0), payload length at 4, time at 16 (100 ns units since 1601-01-01 UTC)
//   68  media information (12 bytes) when flagged, then the payload, zero-padded to 4 bytes.
// Frame types 11 and 12 carry no frame header: their payload starts at 44.
//
// The reader trusts nothing it is given: a buffer shorter than the header has frame type 0 and
// no header, and a frame header whose payload length or media-information size runs past the
// buffer gives no payload (or no media information) rather than bytes beyond it.
//
// Threading: `CFrameDataEx` runs every reader and the count under its own lock; the writers are
// plain functions.

#include "common/Mutex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zyn {

inline constexpr uint32_t kShflMagic = 0x4C464853;
inline constexpr size_t kShflHeaderSize = 44;
inline constexpr size_t kShflFrameHeaderSize = 24;
inline constexpr size_t kShflMediaInfoSize = 12;
inline constexpr size_t kShflBodyOffset = kShflHeaderSize + kShflFrameHeaderSize; // 68
inline constexpr uint8_t kShflVideo = 0;
inline constexpr uint8_t kShflAudio = 1;

using ShflMediaInfo = std::array<uint8_t, kShflMediaInfoSize>;

// Video media information: codec (a four-character code such as "H264") at 4, width at 8 and
// height at 10 (16 bits each).
ShflMediaInfo videoMediaInfo(uint32_t codec, uint16_t width, uint16_t height);
// The sound format at byte 2 of audio media information: G.711 A-law or mu-law (the numbers the
// port's capture modes use too).
inline constexpr uint16_t kShflAudioALaw = 3;
inline constexpr uint16_t kShflAudioMuLaw = 7;
// Audio media information: 1 at byte 1, the format at 2, 8 at 4, the channel count at 6 (16 bits)
// and half of it at 8 (32 bits).
ShflMediaInfo audioMediaInfo(uint16_t channels, uint16_t format = kShflAudioALaw);
// The format of audio media information.
uint16_t mediaInfoAudioFormat(const uint8_t* info);
// The codec, width and height of video media information.
uint32_t mediaInfoCodec(const uint8_t* info);
uint16_t mediaInfoWidth(const uint8_t* info);
uint16_t mediaInfoHeight(const uint8_t* info);

// The wall clock as a file time (microseconds x 10 + 116444736000000000).
uint64_t shflTimeNow();

// One container around `payload`; with `mediaInfo` the flag is set and the block written.
std::vector<uint8_t> buildShflFrame(std::span<const uint8_t> payload, uint8_t kind,
                                    const ShflMediaInfo* mediaInfo, uint64_t fileTime);

} // namespace zyn

// A reference-counted frame buffer that reads the container. Built with copy set it owns a
// private copy of the bytes (and deletes itself when `release` brings the count to 0: such an
// object must be made with new); otherwise it borrows them for its own lifetime. The count
// starts at 0.
class CFrameDataEx
{
public:
    CFrameDataEx(const uint8_t* data, size_t length, bool copy);
    virtual ~CFrameDataEx();
    CFrameDataEx(const CFrameDataEx&) = delete;
    CFrameDataEx& operator=(const CFrameDataEx&) = delete;

    int addRef();
    int release();

    // The 44-byte header; false when the buffer is shorter.
    bool getHeader(std::array<uint8_t, zyn::kShflHeaderSize>& out) const;
    // The buffer holds a header that begins with the magic.
    bool hasMagic() const;
    // Header byte 7 when the magic matches, else false.
    bool hasMediaInfo() const;
    // Header byte 6 when the buffer holds a header with the magic, else 0.
    uint8_t getFrameType() const;
    // Writes header byte 6 when the buffer holds a header.
    void setFrameType(uint8_t type);
    // The four 32-bit fields at 8..23; zeros without the magic.
    std::array<uint32_t, 4> getHeaderFields() const;
    // Writes the 32-bit field at 36 when the buffer holds a header.
    void setHeaderValue(uint32_t value);
    // The 24-byte frame header; false when the buffer is shorter than 68 bytes.
    bool getFrameHeader(std::array<uint8_t, zyn::kShflFrameHeaderSize>& out) const;
    // The payload and its length; null and 0 when it does not lie wholly inside the buffer.
    const uint8_t* getPayload() const;
    size_t getPayloadLength() const;
    // The media information (null for types 11 and 12 or when it runs past the buffer) and the
    // size the frame header announces (0 for types 11 and 12).
    const uint8_t* getMediaInfo() const;
    uint8_t getMediaInfoSize() const;
    // The kind byte of the frame header (0 without one).
    uint8_t getKind() const;
    const uint8_t* getData() const { return m_data; }
    size_t getLength() const { return m_length; }

private:
    struct Span
    {
        size_t offset = 0;
        size_t length = 0;
        bool valid = false;
    };
    bool headerPresent() const { return m_length >= zyn::kShflHeaderSize; }
    bool magicMatches() const;
    bool headerless() const;
    Span payloadSpan() const;
    Span mediaInfoSpan() const;

    uint8_t* m_data = nullptr;
    size_t m_length = 0;
    int m_refCount = 0;
    mutable zyn::CriticalSection m_lock;
    bool m_owns = false;
};

// A picture the media port displayed: its frame buffer, a type (2 picture, 3 a frame without a
// picture) and the five values of the port's picture information.
class CDecodeFrameData final : public CFrameDataEx
{
public:
    using CFrameDataEx::CFrameDataEx;

    int type = 0;
    std::array<uint32_t, 5> pictureValues{};
};
