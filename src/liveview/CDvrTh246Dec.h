#pragma once

// The H.264 codec of the live view (decode types other than 2 and 3), over libavcodec's "h264".

#include "liveview/LavcVideoCodec.h"

class CDvrTh246Dec final : public zyn::LavcVideoCodec
{
public:
    CDvrTh246Dec() : LavcVideoCodec("h264") {}
};
