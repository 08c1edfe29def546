#pragma once

// FFmpeg's codec, utility and scaling libraries (libavcodec, libavutil, libswscale), opened on
// first use rather than when the program starts. About ninety libraries come with libavcodec, and
// loading them took about half of a program's start, though most runs never decode or encode a
// picture (the window without a preview, devsim without live video, most tests).
//
// lavc() returns the table of the FFmpeg calls this program makes, each field named and typed as
// FFmpeg's own function (`av->avcodec_open2(...)`). The libraries are opened by the major
// version the headers were built against ("libavcodec.so.59"), so the table always matches the
// headers' types and layouts.
//
// Results: the table, or nullptr when a library or one of the calls is missing; then
// lavcLoadError() names what failed (dlerror's text). The answer is settled by the first call and
// never changes. Nothing is retried and nothing is logged here: callers log their own failure.
//
// Never done: closing the libraries (the table stays valid to the process exit).
// Threading: any thread; the first call opens the libraries once, concurrent first calls wait for it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zyn::platform {

// Each call: X(library, name), the library one of avcodec, avutil, swscale.
#define ZYN_LAVC_CALLS(X)                                                                                    \
    X(avcodec, avcodec_version)                                                                              \
    X(avcodec, avcodec_find_decoder_by_name)                                                                 \
    X(avcodec, avcodec_find_encoder_by_name)                                                                 \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_frame)                                                                           \
    X(avcodec, avcodec_receive_packet)                                                                       \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_frame_get_buffer)                                                                           \
    X(avutil, av_frame_make_writable)                                                                        \
    X(avutil, av_opt_set)                                                                                    \
    X(avutil, av_log_set_callback)                                                                           \
    X(avutil, av_log_get_level)                                                                              \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_log_format_line2)                                                                           \
    X(swscale, sws_getCachedContext)                                                                         \
    X(swscale, sws_scale)                                                                                    \
    X(swscale, sws_freeContext)

struct Lavc
{
#define ZYN_LAVC_FIELD(library, name) decltype(&::name) name = nullptr;
    ZYN_LAVC_CALLS(ZYN_LAVC_FIELD)
#undef ZYN_LAVC_FIELD
};

// The table, or nullptr when the libraries could not be opened (see above).
const Lavc* lavc();
// Why lavc() is nullptr (opening the libraries first, as lavc() does); empty when it is not.
const char* lavcLoadError();

} // namespace zyn::platform
