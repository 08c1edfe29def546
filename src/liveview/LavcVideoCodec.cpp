#include "liveview/LavcVideoCodec.h"

#include "common/Log.h"
#include "liveview/CHisi_VideoCodecH265.h"

#include <cstring>
#include <mutex>

namespace zyn {

namespace {

// Full-range JPEG layouts decode like their plain twins: samples are handed on unchanged.
AVPixelFormat plainLayout(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
    }
}

void lavcLogCallback(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int printPrefix = 1;
    // Only ever installed through the loaded table, so it is there.
    platform::lavc()->av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    const int kitLevel = level <= AV_LOG_ERROR ? 0 : 1;
    CHisi_VideoCodecH265::HW265D_Log(0, kitLevel, "%s", line);
}

} // namespace

const platform::Lavc* lavcCalls()
{
    const platform::Lavc* const calls = platform::lavc();
    static std::once_flag logged;
    if (!calls)
        std::call_once(logged,
                       [] { ZYN_LOGE("video decoding is unavailable: %s", platform::lavcLoadError()); });
    return calls;
}

void installLavcLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const platform::Lavc* av = lavcCalls())
            av->av_log_set_callback(lavcLogCallback);
    });
}

// The objects below exist only when the table was loaded.
void LavcVideoCodec::ContextFree::operator()(AVCodecContext* c) const
{
    platform::lavc()->avcodec_free_context(&c);
}

void LavcVideoCodec::FrameFree::operator()(AVFrame* f) const
{
    platform::lavc()->av_frame_free(&f);
}

void LavcVideoCodec::PacketFree::operator()(AVPacket* p) const
{
    platform::lavc()->av_packet_free(&p);
}

void LavcVideoCodec::ScalerFree::operator()(SwsContext* s) const
{
    platform::lavc()->sws_freeContext(s);
}

LavcVideoCodec::LavcVideoCodec(const char* decoderName) : m_decoderName(decoderName)
{}

LavcVideoCodec::~LavcVideoCodec() = default;

int LavcVideoCodec::decBegin(const PictureFormat& input, const PictureFormat& output)
{
    installLavcLog();
    decEnd();
    m_inputFormat = input;
    m_outputFormat = output;
    if (pictureBytes(output) == 0 || output.width % 2 != 0) {
        ZYN_LOGW("unusable output size %d x %d", output.width, output.height);
        return 1;
    }
    const platform::Lavc* const av = lavcCalls();
    if (!av)
        return 1;
    const AVCodec* codec = av->avcodec_find_decoder_by_name(m_decoderName);
    if (!codec) {
        ZYN_LOGE("no decoder %s", m_decoderName);
        return 1;
    }
    m_context.reset(av->avcodec_alloc_context3(codec));
    m_frame.reset(av->av_frame_alloc());
    m_packet.reset(av->av_packet_alloc());
    if (!m_context || !m_frame || !m_packet) {
        decEnd();
        return 1;
    }
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->thread_count = 0;
    if (av->avcodec_open2(m_context.get(), codec, nullptr) < 0) {
        ZYN_LOGW("cannot open decoder %s", m_decoderName);
        decEnd();
        return 1;
    }
    return 0;
}

int LavcVideoCodec::decDecode(const uint8_t* data, int length, std::span<uint8_t> picture, int& pictureLength,
                              int)
{
    pictureLength = static_cast<int>(pictureBytes(m_outputFormat));
    if (!m_context || !data || length <= 0)
        return 1;
    bool have = false;
    int sent = sendPacket(data, length);
    if (sent == AVERROR(EAGAIN)) {
        // The decoder holds a picture not taken yet: take it, then the packet goes in.
        have = receivePicture();
        sent = sendPacket(data, length);
    }
    if (sent < 0)
        return 1;
    if (!have)
        have = receivePicture();
    return have && scaleInto(picture) ? 0 : 1;
}

int LavcVideoCodec::decEnd()
{
    m_scaler.reset();
    m_packet.reset();
    m_frame.reset();
    m_context.reset();
    return 0;
}

// libavcodec's answer to the packet: 0 taken, AVERROR(EAGAIN) a picture must be taken first, any
// other negative value refused (logged).
int LavcVideoCodec::sendPacket(const uint8_t* data, int length)
{
    const size_t n = static_cast<size_t>(length);
    m_padded.resize(n + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_padded.data(), data, n);
    std::memset(m_padded.data() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_padded.data();
    m_packet->size = length;
    const int result = platform::lavc()->avcodec_send_packet(m_context.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (result < 0 && result != AVERROR(EAGAIN))
        ZYN_LOGD("%s refused a packet of %d bytes (%d)", m_decoderName, length, result);
    return result;
}

// Takes the next picture into m_frame; false when none is ready or it is damaged.
bool LavcVideoCodec::receivePicture()
{
    const platform::Lavc* const av = platform::lavc();
    av->av_frame_unref(m_frame.get());
    if (av->avcodec_receive_frame(m_context.get(), m_frame.get()) < 0)
        return false;
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        av->av_frame_unref(m_frame.get());
        return false;
    }
    return m_frame->width > 0 && m_frame->height > 0;
}

// Scales m_frame from its own size to the stored output size as packed YUY2.
bool LavcVideoCodec::scaleInto(std::span<uint8_t> picture)
{
    const int width = m_outputFormat.width;
    const int height = m_outputFormat.height;
    if (picture.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 2)
        return false;
    // At the decoded size the picture is repacked, not filtered: each chroma row serves the rows
    // it covers, which lets libswscale take its unscaled path.
    const bool sameSize = m_frame->width == width && m_frame->height == height;
    const platform::Lavc* const av = platform::lavc();
    m_scaler.reset(av->sws_getCachedContext(m_scaler.release(), m_frame->width, m_frame->height,
                                            plainLayout(m_frame->format), width, height, AV_PIX_FMT_YUYV422,
                                            sameSize ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler)
        return false;
    uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 2, 0, 0, 0};
    const int rows =
        av->sws_scale(m_scaler.get(), m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
    av->av_frame_unref(m_frame.get());
    return rows > 0;
}

} // namespace zyn
