// The live view's work per frame, beside libavcodec's bare decode of the same stream: for H.264
// and H.265 at 1280 x 720, 250 frames (a key frame every 50), the pipeline's steps
// (VideoDecoder::decodeNext, VideoRender::pushFrame, VideoRender::present into a surface whose
// repaint only counts) are called in a loop, since the player's 10 ms pauses would set the pace.
// The bare decode sends the same packets to a libavcodec decoder with the same settings (low
// delay, slice threads) and takes its frames. Each figure is the best of three runs.
//
// Run: build/default/bench/liveview_bench

#include "../tests/liveview/TestStreams.h"
#include "common/MainThread.h"
#include "liveview/VideoD3DRender.h"
#include "liveview/VideoDecoder.h"
#include "liveview/VideoSurface.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 250;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

double msPerFrame(Clock::duration elapsed, int frames)
{
    return std::chrono::duration<double, std::milli>(elapsed).count() / frames;
}

zyn::PictureFormat announced()
{
    zyn::PictureFormat f;
    f.width = kWidth;
    f.height = kHeight;
    f.planes = 1;
    f.bitCount = 16;
    return f;
}

struct PipelineTimes
{
    double total = 0; // ms per frame
    double decode = 0; // of which VideoDecoder::decodeNext
    int shown = 0; // pictures handed to the surface
};

// One run of the pipeline's steps over every frame.
PipelineTimes pipelineRun(const std::vector<zyn::test::EncodedFrame>& frames, int decodeType)
{
    auto surface = std::make_shared<zyn::VideoSurface>();
    int repaints = 0;
    surface->attach([&repaints] { ++repaints; }); // the GUI thread is this one: repaints run inline
    VideoDecoder decoder;
    decoder.setAcceptsYuy2(true).setInputFormat(announced()).setQueueLimit(kFrames + 1);
    for (const auto& frame : frames) {
        zyn::InputFrame record = zyn::test::pictureRecord(frame, decodeType);
        record.width = kWidth;
        record.height = kHeight;
        decoder.push(record);
    }
    VideoD3DRender render;
    render.init();
    render.setDisplay(surface, QRect(0, 0, kWidth, kHeight));
    bool first = true;
    Clock::duration decoding{};
    const auto begin = Clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        zyn::_decode_frameInfo picture;
        const auto decodeBegin = Clock::now();
        const bool decoded = decoder.decodeNext(picture);
        decoding += Clock::now() - decodeBegin;
        if (decoded) {
            if (first)
                render.setChannelFormat(0, decoder.outputFormat());
            first = false;
            render.pushFrame(0, picture);
        }
        render.present();
    }
    const auto elapsed = Clock::now() - begin;
    surface->detach();
    const int count = static_cast<int>(frames.size());
    return {msPerFrame(elapsed, count), msPerFrame(decoding, count), repaints};
}

struct ContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// One run of libavcodec alone over the same packets; the number of frames it gave in `decoded`.
double bareRun(const std::vector<zyn::test::EncodedFrame>& frames, const char* decoderName, int& decoded)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
    std::unique_ptr<AVCodecContext, ContextFree> c(avcodec_alloc_context3(codec));
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = 0;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    decoded = 0;
    const auto begin = Clock::now();
    for (const auto& f : frames) {
        av_new_packet(packet, static_cast<int>(f.data.size()));
        std::copy(f.data.begin(), f.data.end(), packet->data);
        if (avcodec_send_packet(c.get(), packet) == 0 && avcodec_receive_frame(c.get(), frame) == 0) {
            ++decoded;
            av_frame_unref(frame);
        }
        av_packet_unref(packet);
    }
    const auto elapsed = Clock::now() - begin;
    av_frame_free(&frame);
    av_packet_free(&packet);
    return msPerFrame(elapsed, static_cast<int>(frames.size()));
}

void compare(const char* name, const char* encoder, int decodeType, const char* decoderName)
{
    const auto frames = zyn::test::encodeQuadrantsSized(encoder, kFrames, kWidth, kHeight, 50);
    if (frames.size() != static_cast<size_t>(kFrames)) {
        std::printf("%s: the encoder gave %zu frames, not %d\n", name, frames.size(), kFrames);
        return;
    }
    PipelineTimes pipeline;
    pipeline.total = 1e9;
    double bare = 1e9;
    int decoded = 0;
    for (int run = 0; run < kRuns; ++run) {
        const PipelineTimes times = pipelineRun(frames, decodeType);
        if (times.total < pipeline.total)
            pipeline = times;
        bare = std::min(bare, bareRun(frames, decoderName, decoded));
    }
    std::printf(
        "%s %dx%d, %d frames: pipeline %.3f ms/frame (decodeNext %.3f, pushFrame and present %.3f; %d "
        "pictures shown), bare libavcodec decode %.3f ms/frame (%d frames), ratio %.2f\n",
        name, kWidth, kHeight, kFrames, pipeline.total, pipeline.decode, pipeline.total - pipeline.decode,
        pipeline.shown, bare, decoded, bare > 0 ? pipeline.total / bare : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    zyn::MainThread::instance();
    compare("H.264", "libx264", zyn::kDecodeTypeH264, "h264");
    compare("H.265", "libx265", zyn::kDecodeTypeH265, "hevc");
    return 0;
}
