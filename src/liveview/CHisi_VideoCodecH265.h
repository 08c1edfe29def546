#pragma once

// The H.265 codec of the live view (decode type 3), over libavcodec's "hevc". Its begin logs the
// decoder library's version; `HW265D_Log` is where the decoder library's own messages go.

#include "liveview/LavcVideoCodec.h"

#include <cstdint>

class CHisi_VideoCodecH265 final : public zyn::LavcVideoCodec
{
public:
    CHisi_VideoCodecH265() : LavcVideoCodec("hevc") {}

    int decBegin(const zyn::PictureFormat& input, const zyn::PictureFormat& output) override;

    // Writes one decoder message (formatted into at most 1024 bytes) to the log: level 0 as an
    // error, 1 a warning, 2 info, 3 (and above) debug. Any thread may call it.
    static void HW265D_Log(uint32_t channel, int level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
};
