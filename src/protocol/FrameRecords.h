#pragma once

// Live frames as devices send them (commands 0x01000C01 and 0x01000C03) and the descriptor a
// device object hands its owner for each video or audio frame.
//
// Frame information (40 bytes, little-endian, at the start of the command data; the frame bytes
// follow it): byte 0 kind (0 video, 1 audio), byte 1 codec (2 MJPEG, 3 H.265, other values
// H.264), byte 2, byte 3 key-frame flag of video, words at 8 and 12 (video: width and height),
// 64-bit time stamp in microseconds at 16, words at 24 and 28, frame length at 32. It is read
// field by field, never laid over a struct.
//
// Input from the device is not trusted: a frame whose information is incomplete or whose length
// word exceeds the bytes behind the information gives nothing (parseFramePacket is false).
//
// Threading: plain functions over the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyn {

inline constexpr std::size_t kFrameInfoSize = 40;
inline constexpr uint32_t kReplyLiveFrame = 0x01000C01;
inline constexpr uint32_t kReplyOtherFrame = 0x01000C03;
inline constexpr uint8_t kFrameKindVideo = 0;
inline constexpr uint8_t kFrameKindAudio = 1;

struct FrameInfo
{
    uint8_t kind = 0;
    uint8_t codec = 0;
    uint8_t byte2 = 0;
    uint8_t keyFrame = 0;
    uint32_t width = 0; // video
    uint32_t height = 0; // video
    uint64_t timestampUs = 0;
    uint32_t word24 = 0;
    uint32_t word28 = 0;
    uint32_t length = 0;
};

// A frame packet's data split into its information and its frame bytes (which point into
// `data`). False when the data is shorter than the information or the length word exceeds the
// bytes behind it.
struct FramePacket
{
    FrameInfo info;
    const uint8_t* bytes = nullptr;
    std::size_t length = 0;
};
bool parseFramePacket(const uint8_t* data, std::size_t size, FramePacket* out);

// What the owner gets with event 0. Fields by meaning; the frame bytes are a copy that lives as
// long as the descriptor (only for the duration of the callback).
struct FrameDescriptor
{
    uint32_t channel = 0; // always 0
    uint32_t dataKind = 0; // 0 video, 1 audio
    uint32_t keyFrame = 0; // video: the key-frame flag; audio: 1
    uint32_t reserved12 = 0;
    uint32_t seconds = 0; // time stamp in whole seconds
    uint32_t frameLength = 0;
    uint64_t timestampUs = 0;
    uint32_t word24 = 0;
    uint32_t word28 = 0;
    uint32_t byte2 = 0;
    uint32_t codec = 0;
    uint32_t width = 0; // video: width; audio: the login reply's word at 36
    uint32_t height = 0; // video: height; audio: 0
    std::vector<uint8_t> frame; // the frame bytes
    uint32_t reserved60 = 0;
};

// The descriptor of a parsed frame with a copy of its bytes; `audioWord` fills the width of an
// audio frame.
FrameDescriptor makeFrameDescriptor(const FramePacket& packet, uint32_t audioWord);

// Whether a frame's first bytes travel enciphered in the digest modes: every audio frame, and
// video frames (any kind but audio) whose key-frame flag is set.
bool frameIsEnciphered(const FrameInfo& info);

} // namespace zyn
