#pragma once

// The MJPEG codec of the live view (decode type 2), over libavcodec's "mjpeg".
//
// A frame is one whole JPEG picture: a payload that does not end with the end-of-image marker
// (trailing zero bytes allowed) is cut short and gives no picture. libavcodec would otherwise
// finish a cut picture with whatever the missing rows decode to.

#include "liveview/LavcVideoCodec.h"

class CHisi_MJPEGCodec final : public zyn::LavcVideoCodec
{
public:
    CHisi_MJPEGCodec() : LavcVideoCodec("mjpeg") {}

    int decDecode(const uint8_t* data, int length, std::span<uint8_t> picture, int& pictureLength,
                  int flag) override;
};
