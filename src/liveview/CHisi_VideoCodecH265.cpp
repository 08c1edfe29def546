/*
 * Logs the decoder library's version before the shared begin makes the decoder, and routes
 * printf-style decoder messages into the log at a matching level.
 */
#include "liveview/CHisi_VideoCodecH265.h"

#include "common/Log.h"

#include <cstdarg>
#include <cstdio>

int CHisi_VideoCodecH265::decBegin(const zyn::PictureFormat& input, const zyn::PictureFormat& output)
{
    const zyn::platform::Lavc* const av = zyn::lavcCalls();
    if (!av)
        return 1;
    const unsigned version = av->avcodec_version();
    ZYN_LOGI("version: %u.%u.%u", AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
             AV_VERSION_MICRO(version));
    return LavcVideoCodec::decBegin(input, output);
}

void CHisi_VideoCodecH265::HW265D_Log(uint32_t, int level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int logLevel = level <= 0   ? zyn::LogError
                         : level == 1 ? zyn::LogWarning
                         : level == 2 ? zyn::LogInfo
                                      : zyn::LogDebug;
    // Passing the text as an argument keeps its own percent signs from being read as a format.
    ZYN_LOG(logLevel, "%s", text);
}
