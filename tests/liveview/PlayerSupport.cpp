/*
 * Builds the inputs that player tests feed in and reads back the colours they check. The format
 * and the flat picture both use two bytes a pixel, so the same width and height must go to both
 * for their sizes to agree.
 */
#include "PlayerSupport.h"

#include "../support/PatternPicture.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace zyn::test {

void ensureGuiApp()
{
    if (QGuiApplication::instance())
        return;
    // The platform plugin is chosen when the application is constructed, so this must come first;
    // a value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps references to argc and argv for the application's whole life, so they are static
    // too.
    static int argc = 1;
    static char name[] = "liveview_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

PictureFormat yuy2Format(int width, int height)
{
    PictureFormat format;
    format.width = width;
    format.height = height;
    format.planes = 1;
    format.bitCount = 16;
    format.compression = kFourCcYuy2;
    format.sizeImage = static_cast<uint32_t>(width * height * 2);
    return format;
}

_decode_frameInfo flatPicture(int width, int height, const Yuv& colour, uint8_t keyFrame)
{
    _decode_frameInfo picture;
    picture.kind = kFramePicture;
    picture.keyFrame = keyFrame;
    picture.width = width;
    picture.height = height;
    picture.data.resize(static_cast<size_t>(width) * height * 2);
    // Four bytes, Y U Y V, hold two pixels sharing one U and V: 4x2 pixels make 16 bytes, four
    // rounds.
    for (size_t i = 0; i + 3 < picture.data.size(); i += 4) {
        picture.data[i] = static_cast<uint8_t>(colour.y);
        picture.data[i + 1] = static_cast<uint8_t>(colour.u);
        picture.data[i + 2] = static_cast<uint8_t>(colour.y);
        picture.data[i + 3] = static_cast<uint8_t>(colour.v);
    }
    return picture;
}

FrameDescriptor videoDescriptor(const EncodedFrame& frame, uint32_t codec, int width, int height,
                                uint32_t channel)
{
    FrameDescriptor d;
    d.channel = channel;
    d.dataKind = kFrameKindVideo;
    d.keyFrame = frame.key ? 1 : 0;
    d.frameLength = static_cast<uint32_t>(frame.data.size());
    d.codec = codec;
    d.width = static_cast<uint32_t>(width);
    d.height = static_cast<uint32_t>(height);
    d.frame = frame.data;
    return d;
}

QRgb rgbOf(const Yuv& c)
{
    return limitedYuvToRgb(c);
}

bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return nearRgb(a, b, tolerance);
}

QRgb pixelAt(const QImage& picture, int x, int y)
{
    // For an RGB32 picture, 0 differs from real black, which reads as 0xff000000.
    if (!picture.valid(x, y))
        return 0;
    return picture.pixel(x, y);
}

} // namespace zyn::test
