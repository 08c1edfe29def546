// The live view's work per frame beside the floor any viewer without a GPU must pay, on a
// camera-like stream: a textured picture that pans, with fresh noise in every frame, 1920 x 1080
// at 25 fps and about 4 Mbit/s, H.264 and H.265 (100 frames, a key frame every 50).
//
// - Floor: libavcodec's decode (low delay, slice threads, as the codecs open it) plus one
//   libswscale conversion of the decoded planes to RGB32 at the side panel's video size
//   (350 x 197), into a buffer that is reused.
// - Pipeline: the player's steps called in a loop (its 10 ms pauses would set the pace):
//   VideoDecoder::decodeNext (decode and YUY2 record), VideoRender::pushFrame (the queued copy),
//   VideoRender::present (conversion to the view and the composed picture handed to a surface
//   shown in a 350 x 197 view whose repaint only counts).
// - Stage shares: decode is the floor's decode; YUY2 packing is libswscale's repack of the same
//   decoded frames as the codec does it; conversion to the view is a channel target of the view's
//   size drawing each decoded record; copies are the rest of decodeNext plus pushFrame; paint is
//   present minus the conversion.
//
// Each figure is its own median over five runs. The goal, printed beside each ratio, is a pipeline at
// most 1.3 times the floor. The flat four-colour pattern of the tests runs too: it decodes almost
// for free, so its ratio is reported, not judged.
//
// Run: build/default/bench/liveview_bench

#include "../tests/liveview/TestStreams.h"
#include "common/MainThread.h"
#include "liveview/VideoD3DChannelRender.h"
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
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 100;
constexpr int kGop = 50;
constexpr int64_t kBitRate = 4'000'000;
constexpr int kRuns = 5;
constexpr double kGoal = 1.3;
const QRect kView(0, 0, 350, 197); // the side panel's video area

using Clock = std::chrono::steady_clock;
using Frames = std::vector<zyn::test::EncodedFrame>;

// Accumulates the time of the calls it wraps.
struct Stopwatch
{
    Clock::duration total{};

    template <typename Fn>
    auto time(Fn&& fn)
    {
        const auto begin = Clock::now();
        auto result = fn();
        total += Clock::now() - begin;
        return result;
    }
    double msPerFrame() const { return std::chrono::duration<double, std::milli>(total).count() / kFrames; }
};

zyn::PictureFormat announced()
{
    zyn::PictureFormat f;
    f.width = kWidth;
    f.height = kHeight;
    f.planes = 1;
    f.bitCount = 16;
    return f;
}

zyn::PictureFormat yuy2Output()
{
    zyn::PictureFormat f = announced();
    f.compression = zyn::kFourCcYuy2;
    return f;
}

// Milliseconds per frame of one run.
struct PipelineTimes
{
    double total = 0;
    double decodeNext = 0;
    double pushFrame = 0;
    double present = 0;
    double conversion = 0; // a channel target of the view's size drawing each record
    int shown = 0; // repaints the surface asked for
};

struct FloorTimes
{
    double decode = 0;
    double toView = 0; // planes to RGB32 at the view's size
    double packing = 0; // planes to YUY2 at the decoded size, as the codecs do (not in the floor)
    int decoded = 0;
    double total() const { return decode + toView; }
};

PipelineTimes pipelineRun(const Frames& frames, int decodeType)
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
    render.setDisplay(surface, kView);
    VideoD3DChannelRender probe(1, {});
    probe.setDisplay(nullptr, kView);
    probe.setFormat(yuy2Output());
    Stopwatch decoding, pushing, presenting, converting;
    bool first = true;
    zyn::_decode_frameInfo picture;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (decoding.time([&] { return decoder.decodeNext(picture); })) {
            if (first)
                render.setChannelFormat(0, decoder.outputFormat());
            first = false;
            pushing.time([&] { return render.pushFrame(0, picture); });
        }
        // Outside the pipeline's time (its total is the three calls'): the same conversion on a
        // target of its own, just before the renderer's.
        const auto probeBegin = Clock::now();
        if (!picture.data.empty())
            probe.draw(picture);
        converting.total += Clock::now() - probeBegin;
        presenting.time([&] {
            render.present();
            return 0;
        });
    }
    surface->detach();
    PipelineTimes t;
    t.decodeNext = decoding.msPerFrame();
    t.pushFrame = pushing.msPerFrame();
    t.present = presenting.msPerFrame();
    t.total = t.decodeNext + t.pushFrame + t.present;
    t.conversion = converting.msPerFrame();
    t.shown = repaints;
    return t;
}

struct ContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ScalerFree
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

// Converts `frame` to `format` at w x h into `out` with a cached context.
void convertFrame(Scaler& scaler, const AVFrame* frame, AVPixelFormat format, int w, int h, int flags,
                  std::vector<uint8_t>& out, int bytesPerPixel)
{
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), w, h, format, flags, nullptr,
                                      nullptr, nullptr));
    out.resize(static_cast<size_t>(w) * h * bytesPerPixel);
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * bytesPerPixel, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
}

// libavcodec's decode and the one conversion to the view, with the YUY2 repack timed beside.
FloorTimes floorRun(const Frames& frames, const char* decoderName)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
    std::unique_ptr<AVCodecContext, ContextFree> c(avcodec_alloc_context3(codec));
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = 0;
    FloorTimes t;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return t;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Scaler toView, toYuy2;
    std::vector<uint8_t> rgb, yuy2;
    Stopwatch decoding, viewing, packing;
    for (const auto& f : frames) {
        av_new_packet(packet, static_cast<int>(f.data.size()));
        std::copy(f.data.begin(), f.data.end(), packet->data);
        const bool have = decoding.time([&] {
            return avcodec_send_packet(c.get(), packet) == 0 && avcodec_receive_frame(c.get(), frame) == 0;
        });
        if (have) {
            ++t.decoded;
            viewing.time([&] {
                convertFrame(toView, frame, AV_PIX_FMT_RGB32, kView.width(), kView.height(), SWS_BILINEAR,
                             rgb, 4);
                return 0;
            });
            packing.time([&] {
                convertFrame(toYuy2, frame, AV_PIX_FMT_YUYV422, frame->width, frame->height, SWS_POINT, yuy2,
                             2);
                return 0;
            });
            av_frame_unref(frame);
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    t.decode = decoding.msPerFrame();
    t.toView = viewing.msPerFrame();
    t.packing = packing.msPerFrame();
    return t;
}

// The median of one figure over the runs.
template <typename T>
double median(const std::vector<T>& runs, double (*figure)(const T&))
{
    std::vector<double> values;
    for (const T& run : runs)
        values.push_back(figure(run));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char* name, const Frames& frames, int decodeType, const char* decoderName, bool judged)
{
    if (frames.size() != static_cast<size_t>(kFrames)) {
        std::printf("%s: the encoder gave %zu frames, not %d\n", name, frames.size(), kFrames);
        return;
    }
    size_t bytes = 0;
    for (const auto& f : frames)
        bytes += f.data.size();
    std::vector<PipelineTimes> pipelines;
    std::vector<FloorTimes> floors;
    for (int run = 0; run < kRuns; ++run) {
        pipelines.push_back(pipelineRun(frames, decodeType));
        floors.push_back(floorRun(frames, decoderName));
    }
    // Each figure is its own median: the machine may be loaded by other work.
    PipelineTimes p;
    p.decodeNext = median<PipelineTimes>(pipelines, [](const PipelineTimes& t) { return t.decodeNext; });
    p.pushFrame = median<PipelineTimes>(pipelines, [](const PipelineTimes& t) { return t.pushFrame; });
    p.present = median<PipelineTimes>(pipelines, [](const PipelineTimes& t) { return t.present; });
    p.conversion = median<PipelineTimes>(pipelines, [](const PipelineTimes& t) { return t.conversion; });
    p.total = median<PipelineTimes>(pipelines, [](const PipelineTimes& t) { return t.total; });
    p.shown = pipelines.front().shown;
    FloorTimes f;
    f.decode = median<FloorTimes>(floors, [](const FloorTimes& t) { return t.decode; });
    f.toView = median<FloorTimes>(floors, [](const FloorTimes& t) { return t.toView; });
    f.packing = median<FloorTimes>(floors, [](const FloorTimes& t) { return t.packing; });
    f.decoded = floors.front().decoded;
    const double floor = median<FloorTimes>(floors, [](const FloorTimes& t) { return t.total(); });
    const double copies = std::max(0.0, p.decodeNext - f.decode - f.packing) + p.pushFrame;
    const double paint = std::max(0.0, p.present - p.conversion);
    std::printf("%s %dx%d at %.1f Mbit/s, %d frames (%d decoded), view %dx%d, ms per frame:\n", name, kWidth,
                kHeight, static_cast<double>(bytes) * 8 * 25 / kFrames / 1e6, kFrames, f.decoded,
                kView.width(), kView.height());
    std::printf("  floor %.3f (decode %.3f, planes to RGB32 at the view %.3f)\n", floor, f.decode, f.toView);
    std::printf("  pipeline %.3f (decodeNext %.3f, pushFrame %.3f, present %.3f; %d repaints)\n", p.total,
                p.decodeNext, p.pushFrame, p.present, p.shown);
    auto share = [&p](double ms) { return p.total > 0 ? 100.0 * ms / p.total : 0.0; };
    std::printf(
        "  stages: decode %.3f (%.0f%%), YUY2 packing %.3f (%.0f%%), copies %.3f (%.0f%%), conversion "
        "to the view %.3f (%.0f%%), paint %.3f (%.0f%%)\n",
        f.decode, share(f.decode), f.packing, share(f.packing), copies, share(copies), p.conversion,
        share(p.conversion), paint, share(paint));
    std::printf("ratio %s pipeline/floor %.2f (goal <= %.1f%s)\n", name, floor > 0 ? p.total / floor : 0.0,
                kGoal, judged ? "" : "; reported, not judged");
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    zyn::MainThread::instance();
    using zyn::test::encodeMovingTexture;
    using zyn::test::encodeQuadrantsSized;
    compare("H.264 camera", encodeMovingTexture("libx264", kFrames, kWidth, kHeight, kGop, kBitRate),
            zyn::kDecodeTypeH264, "h264", true);
    compare("H.265 camera", encodeMovingTexture("libx265", kFrames, kWidth, kHeight, kGop, kBitRate),
            zyn::kDecodeTypeH265, "hevc", true);
    compare("H.264 flat pattern", encodeQuadrantsSized("libx264", kFrames, kWidth, kHeight, kGop),
            zyn::kDecodeTypeH264, "h264", false);
    compare("H.265 flat pattern", encodeQuadrantsSized("libx265", kFrames, kWidth, kHeight, kGop),
            zyn::kDecodeTypeH265, "hevc", false);
    return 0;
}
