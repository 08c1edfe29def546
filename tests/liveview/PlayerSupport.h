#pragma once

// Helpers for the player and renderer tests: the offscreen GUI application that text drawing
// needs, decoded YUY2 pictures of flat colours, frame descriptors around encoded frames, and
// colour comparisons on composed RGB32 pictures.

#include "TestStreams.h"
#include "liveview/PlayerFrames.h"
#include "liveview/PictureFormat.h"
#include "protocol/FrameRecords.h"

#include <QColor>
#include <QImage>

#include <cstdint>

namespace zyn::test {

// A QGuiApplication on the offscreen platform, made once per process.
void ensureGuiApp();

PictureFormat yuy2Format(int width, int height);

// A decoded picture of one flat colour.
_decode_frameInfo flatPicture(int width, int height, const Yuv& colour, uint8_t keyFrame = 1);

// A video descriptor (data kind 0) carrying one encoded frame.
FrameDescriptor videoDescriptor(const EncodedFrame& frame, uint32_t codec, int width = kStreamWidth,
                                int height = kStreamHeight, uint32_t channel = 0);

// The RGB a limited-range BT.601 YUV colour shows as.
QRgb rgbOf(const Yuv& colour);

// True when each of red, green and blue differs by at most `tolerance`.
bool nearColour(QRgb a, QRgb b, int tolerance = 24);

// The pixel of `picture` at (x, y), or 0 outside it.
QRgb pixelAt(const QImage& picture, int x, int y);

inline constexpr Yuv kRed{81, 90, 240};
inline constexpr Yuv kBlue{41, 240, 110};
inline constexpr Yuv kGreen{145, 54, 34};

} // namespace zyn::test
