#pragma once

// Small real streams for the decoder tests, made by libavcodec's own encoders: a picture of four
// flat colour quadrants, encoded as a run of frames with a key frame every `gop` frames.

#include "liveview/PlayerFrames.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zyn::test {

struct EncodedFrame
{
    std::vector<uint8_t> data;
    bool key = false;
};

struct Yuv
{
    int y;
    int u;
    int v;
};

// Top left, top right, bottom left, bottom right.
extern const std::array<Yuv, 4> kQuadrantColours;

inline constexpr int kStreamWidth = 320;
inline constexpr int kStreamHeight = 240;

// `frames` encoded pictures from the encoder named (libx264, libx265, mjpeg); empty on failure.
// The pixel format (an AVPixelFormat) defaults to 4:2:0, full-range for mjpeg.
std::vector<EncodedFrame> encodeQuadrants(const std::string& encoder, int frames, int gop = 10,
                                          int pixelFormat = -1);
// The same at another size.
std::vector<EncodedFrame> encodeQuadrantsSized(const std::string& encoder, int frames, int width, int height,
                                               int gop = 10, int pixelFormat = -1);

// A camera-like stream: a textured picture (fine noise over coarse blotches) that pans by a few
// pixels per frame, with fresh sensor noise in every frame, encoded at about `bitRate` bits per
// second at 25 frames per second (libx264 or libx265, 4:2:0). Empty on failure.
std::vector<EncodedFrame> encodeMovingTexture(const std::string& encoder, int frames, int width, int height,
                                              int gop, int64_t bitRate);

// An input picture record carrying one encoded frame.
InputFrame pictureRecord(const EncodedFrame& frame, int decodeType);

// The mean Y, U and V of one quadrant of a packed YUY2 picture, away from the quadrant's edges.
Yuv quadrantMean(const std::vector<uint8_t>& yuy2, int width, int height, int quadrant);

// The NAL units of an Annex B stream, each with its start code.
std::vector<std::vector<uint8_t>> splitNalUnits(const std::vector<uint8_t>& stream);

} // namespace zyn::test
