#pragma once

// One live frame as the device connection hands it to the player (event 0): the fields of the
// 64-byte frame descriptor by meaning, with an owned copy of the frame bytes in place of the
// descriptor's address. Built from the 40-byte frame information that precedes each frame on the
// link. Every field comes from the device: a reader checks sizes before it trusts them.

#include <cstdint>
#include <vector>

namespace zyn {

// Data kinds of a frame descriptor.
inline constexpr uint8_t kFrameKindVideo = 0;
inline constexpr uint8_t kFrameKindAudio = 1;

struct FrameDescriptor
{
    uint32_t channel = 0; // always 0 from the device connection
    uint32_t dataKind = 0; // 0 video, 1 audio
    uint32_t keyFrame = 0; // video: the key-frame flag; audio: 1
    uint32_t reserved12 = 0;
    uint32_t seconds = 0; // time stamp in whole seconds
    uint32_t frameLength = 0; // bytes of the frame
    uint64_t timestampUs = 0; // time stamp in microseconds
    uint32_t word24 = 0; // frame information word at 24
    uint32_t word28 = 0; // frame information word at 28
    uint32_t byte2 = 0; // frame information byte 2
    uint32_t codec = 0; // frame information byte 1: 2 MJPEG, 3 H.265, other values H.264
    uint32_t width = 0; // video: picture width; audio: a login reply value
    uint32_t height = 0; // video: picture height; audio: 0
    std::vector<uint8_t> frame; // the frame bytes
    uint32_t reserved60 = 0;
};

} // namespace zyn
