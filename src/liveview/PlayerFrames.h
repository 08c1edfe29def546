#pragma once

// The records that travel through a channel's decoder: the input record the player queues (one
// frame of the device's stream) and the decoded record the decoder hands back. Each owns its
// bytes; a record queued is a private copy, and the consumer of a decoded record owns its picture.

#include <cstdint>
#include <vector>

namespace zyn {

// What a record carries (byte 1 of both records).
enum FrameKind : uint8_t {
    kFramePicture = 0, // compressed video, decoded to a picture
    kFrameRaw = 1, // raw data copied through (device audio)
    kFrameBlock = 6, // a 40-byte block copied through
    kFrameRaw7 = 7, // raw data copied through
};

// Decode types of an input record: 2 MJPEG, 3 H.265, any other value H.264.
inline constexpr int32_t kDecodeTypeH264 = 0;
inline constexpr int32_t kDecodeTypeMjpeg = 2;
inline constexpr int32_t kDecodeTypeH265 = 3;

// One frame queued to a channel's decoder.
struct InputFrame
{
    uint8_t channel = 0;
    uint8_t kind = kFramePicture;
    uint8_t keyFrame = 0; // non-zero on frames that can start decoding
    uint32_t passA = 0; // handed on to the decoded record
    uint32_t passB = 0; // handed on to the decoded record
    uint64_t timestamp = 0; // microseconds
    uint32_t reserved = 0; // not used by the decoder
    int32_t decodeType = kDecodeTypeH264;
    int32_t width = 0; // as the device announces it
    int32_t height = 0;
    std::vector<uint8_t> payload;
};

// One decoded frame. For pictures, `data` is packed YUY2 (or the output format's layout), rows
// top to bottom, of `width` x `height` pixels: the size the picture was produced at, which is
// what a consumer converts by. Copied-through kinds carry 0 x 0.
struct _decode_frameInfo
{
    uint8_t channel = 0;
    uint8_t kind = kFramePicture;
    uint8_t keyFrame = 0;
    uint32_t passA = 0;
    uint32_t passB = 0;
    uint64_t timestamp = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data; // its size is the record's size
};

} // namespace zyn
