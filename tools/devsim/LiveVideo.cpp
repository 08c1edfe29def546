// The live video of a simulated device: pattern, encoder and sender thread.
#include "devsim/LiveVideo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/Lavc.h"

namespace devsim {

// Indexed by (lower half) * 2 + (right half): 0 is top left, 1 top right, 2 bottom left and 3
// bottom right. paintPattern depends on this order.
const std::array<PatternYuv, 4> kPatternQuadrants = {
    {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}}};

namespace {

constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kGrey = 126;
constexpr uint8_t kNeutral = 128;
constexpr int kBarWidth = 16;
constexpr int kBarStep = 4;
constexpr size_t kAudioBytes = 320; // 40 ms of 8 kHz G.711
constexpr uint8_t kMuLawSilence = 0xFF;

using zyn::platform::Lavc;
using zyn::platform::lavc;

// These objects are made only through the loaded table, so it is there when they go.
struct CodecFree
{
    // The libavcodec free functions take the address of a pointer and null it; here that is the
    // local parameter, while the unique_ptr looks after its own copy.
    void operator()(AVCodecContext* c) const { lavc()->avcodec_free_context(&c); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { lavc()->av_frame_free(&f); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { lavc()->av_packet_free(&p); }
};

const char* encoderName(LiveCodec codec)
{
    switch (codec) {
    case LiveCodec::H265: return "libx265";
    case LiveCodec::Mjpeg: return "mjpeg";
    case LiveCodec::H264: break;
    }
    return "libx264";
}

// Luma of (x, y) in the pattern; the chroma of the bands is neutral.
uint8_t bandLuma(int x, int y, int width, uint32_t number)
{
    if (y < kBlockRows) {
        // Block 0 at the left carries the highest bit of the number, the order in which
        // readFrameNumber puts the bits together again.
        const int block = std::min(x * kFrameNumberBlocks / width, kFrameNumberBlocks - 1);
        return (number >> (kFrameNumberBlocks - 1 - block)) & 1 ? kWhite : kBlack;
    }
    // Leaves room for the whole bar at the right edge. At width 320 the span is 304, so the bar
    // moves 4 pixels a frame and starts again at the left on frame 76.
    const int span = std::max(1, width - kBarWidth);
    const int barX = static_cast<int>((number * kBarStep) % static_cast<uint32_t>(span));
    return x >= barX && x < barX + kBarWidth ? kWhite : kGrey;
}

bool inBand(int y, int height)
{
    return y < kBlockRows || y >= height - kBarRows;
}

void configure(AVCodecContext* c, LiveCodec codec, const LiveVideoKnobs& k)
{
    c->width = k.width;
    c->height = k.height;
    // One time unit is one frame, which is why encode can use the frame number itself as the
    // timestamp.
    c->time_base = {1, std::max(1, k.fps)};
    c->framerate = {std::max(1, k.fps), 1};
    c->gop_size = std::max(1, k.gop);
    // Without B-frames the packets come out in the order the pictures went in.
    c->max_b_frames = 0;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One encoding thread per simulated device: a fleet of senders already keeps every core busy,
    // and the encoders' own worker pools hand work over outside what ThreadSanitizer can follow.
    c->thread_count = 1;
    if (codec == LiveCodec::Mjpeg) {
        // Limited-range 4:2:0 is not strict JPEG; the decoders take it and the colours stay put.
        c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        c->color_range = AVCOL_RANGE_MPEG;
        // Fixed-quality mode with quantiser 2, so the size of a picture varies with its content.
        // The function then returns because the options below are for the x264 and x265 encoders.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
        return;
    }
    const auto set = lavc()->av_opt_set;
    set(c->priv_data, "preset", "ultrafast", 0);
    set(c->priv_data, "tune", "zerolatency", 0);
    if (codec == LiveCodec::H264) {
        set(c->priv_data, "x264-params", "repeat-headers=1", 0);
        set(c->priv_data, "forced-idr", "1", 0);
    } else {
        // Without a pool, wavefront and sliced lookahead are off: said here so x265 need not warn.
        set(c->priv_data, "x265-params",
            "log-level=warning:repeat-headers=1:pools=none:frame-threads=1:wpp=0:lookahead-slices=0", 0);
        set(c->priv_data, "forced-idr", "1", 0);
    }
}

} // namespace

// Upper and lower case are alike, but the whole text must match: "H264" is accepted, "h.264" is
// not. On false, *out is left alone.
bool parseLiveCodec(const std::string& text, LiveCodec* out)
{
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (t == "h264")
        *out = LiveCodec::H264;
    else if (t == "h265")
        *out = LiveCodec::H265;
    else if (t == "mjpeg")
        *out = LiveCodec::Mjpeg;
    else
        return false;
    return true;
}

const char* liveCodecName(LiveCodec codec)
{
    switch (codec) {
    case LiveCodec::H265: return "h265";
    case LiveCodec::Mjpeg: return "mjpeg";
    case LiveCodec::H264: break;
    }
    return "h264";
}

// These numbers go into the codec field of the frame packets and are spelled out here so that they
// do not depend on the order of the enum.
uint8_t liveCodecWire(LiveCodec codec)
{
    switch (codec) {
    case LiveCodec::H265: return 3;
    case LiveCodec::Mjpeg: return 2;
    case LiveCodec::H264: break;
    }
    return 1;
}

// Writes planar 4:2:0: a full-size luma plane and two chroma planes of half the width and height.
// The strides may exceed the widths, so rows are addressed by stride.
void paintPattern(uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int cStride, int width, int height,
                  uint32_t number)
{
    for (int row = 0; row < height; ++row) {
        uint8_t* line = y + static_cast<ptrdiff_t>(row) * yStride;
        for (int x = 0; x < width; ++x)
            line[x] = inBand(row, height) ? bandLuma(x, row, width, number)
                                          : kPatternQuadrants[(row >= height / 2) * 2 + (x >= width / 2)].y;
    }
    for (int row = 0; row < height / 2; ++row) {
        uint8_t* lu = u + static_cast<ptrdiff_t>(row) * cStride;
        uint8_t* lv = v + static_cast<ptrdiff_t>(row) * cStride;
        for (int x = 0; x < width / 2; ++x) {
            // A chroma row covers two luma rows, hence the doubling here and the quarter in the
            // quadrant test: at height 240, chroma row 60 starts the lower half, as luma row 120
            // does.
            const bool band = inBand(row * 2, height);
            const PatternYuv& c = kPatternQuadrants[(row >= height / 4) * 2 + (x >= width / 4)];
            lu[x] = band ? kNeutral : c.u;
            lv[x] = band ? kNeutral : c.v;
        }
    }
}

uint32_t readFrameNumber(const std::function<int(int x, int y)>& luma, int width, int height)
{
    uint32_t number = 0;
    const int rowTop = height * (kBlockRows / 4) / 240; // the middle half of the band's rows
    const int rowBottom = std::max(rowTop + 1, height * (kBlockRows * 3 / 4) / 240);
    for (int b = 0; b < kFrameNumberBlocks; ++b) {
        // Samples the middle half of each block, since compression blurs the edges: a block 40
        // pixels wide is read from its pixel 10 up to, but not including, 30. The max keeps at
        // least one column in very small pictures.
        const int x0 = width * (4 * b + 1) / (4 * kFrameNumberBlocks);
        const int x1 = std::max(x0 + 1, width * (4 * b + 3) / (4 * kFrameNumberBlocks));
        long sum = 0;
        long count = 0;
        for (int yy = rowTop; yy < rowBottom; ++yy)
            for (int xx = x0; xx < x1; ++xx, ++count)
                sum += luma(xx, yy);
        // The average decides the bit, so single pixels changed by the codec do not matter.
        // Shifting left each time makes the leftmost block the highest bit.
        number = number << 1 | (count > 0 && sum / count > 128 ? 1u : 0u);
    }
    return number;
}

// ---- LiveEncoder --------------------------------------------------------------------------

struct LiveEncoder::Impl
{
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
};

LiveEncoder::LiveEncoder() : d(std::make_unique<Impl>())
{}

// Defined here, where Impl is complete; the unique_ptr in the class could not delete it otherwise.
LiveEncoder::~LiveEncoder() = default;

void quietCodecLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const Lavc* const av = lavc();
        // The level is shared by the whole process, so it is only ever made less talkative; a
        // level already at or below warning stays.
        if (av && av->av_log_get_level() > AV_LOG_WARNING)
            av->av_log_set_level(AV_LOG_WARNING);
    });
}

// Has to succeed before encode is used. On false, *error holds the reason.
bool LiveEncoder::open(LiveCodec codec, const LiveVideoKnobs& knobs, std::string* error)
{
    quietCodecLogs();
    const Lavc* const av = lavc();
    if (!av) {
        *error = std::string("no video encoding: ") + zyn::platform::lavcLoadError();
        return false;
    }
    const AVCodec* found = av->avcodec_find_encoder_by_name(encoderName(codec));
    // Even sides are needed because the chroma planes are exactly half as wide and high.
    if (!found || knobs.width < 16 || knobs.height < 2 * kBlockRows + 2 || knobs.width % 2
        || knobs.height % 2) {
        *error = std::string("no encoder ") + encoderName(codec) + " for the settings";
        return false;
    }
    d->codec.reset(av->avcodec_alloc_context3(found));
    d->frame.reset(av->av_frame_alloc());
    d->packet.reset(av->av_packet_alloc());
    if (!d->codec || !d->frame || !d->packet) {
        *error = "out of memory";
        return false;
    }
    // The settings must be in place before avcodec_open2, which reads them.
    configure(d->codec.get(), codec, knobs);
    if (av->avcodec_open2(d->codec.get(), found, nullptr) < 0) {
        *error = std::string("the encoder ") + encoderName(codec) + " refused the settings";
        return false;
    }
    d->frame->format = d->codec->pix_fmt;
    d->frame->width = knobs.width;
    d->frame->height = knobs.height;
    if (av->av_frame_get_buffer(d->frame.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool LiveEncoder::encode(uint32_t number, bool key, EncodedLiveFrame* out)
{
    AVFrame* f = d->frame.get();
    if (!d->codec)
        return false;
    const Lavc* const av = lavc();
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before it is painted over.
    if (av->av_frame_make_writable(f) < 0)
        return false;
    paintPattern(f->data[0], f->linesize[0], f->data[1], f->data[2], f->linesize[1], f->width, f->height,
                 number);
    // Timestamps must rise from call to call, so number has to as well.
    f->pts = number;
    // The frame object is reused, so the type is set each time; NONE hands the choice back to the
    // encoder after a forced key frame.
    f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (av->avcodec_send_frame(d->codec.get(), f) < 0)
        return false;
    out->bytes.clear();
    out->key = false;
    // Takes everything the encoder has ready, until it asks for another picture. If that is
    // nothing, encode returns false.
    while (av->avcodec_receive_packet(d->codec.get(), d->packet.get()) == 0) {
        out->bytes.append(reinterpret_cast<const char*>(d->packet->data),
                          static_cast<size_t>(d->packet->size));
        out->key = out->key || (d->packet->flags & AV_PKT_FLAG_KEY) != 0;
        av->av_packet_unref(d->packet.get());
    }
    return !out->bytes.empty();
}

// ---- LiveSender ---------------------------------------------------------------------------

LiveSender::LiveSender(LiveCodec codec, const LiveVideoKnobs& knobs, const HelloProfile& profile, Sink sink)
    : m_codec(codec)
    , m_knobs(knobs)
    , m_profile(profile)
    , m_sink(std::move(sink))
{}

// The thread uses this object, so it must have ended before the members go. Joining also waits for
// a sink call in progress, which means the sender must not be destroyed from inside its own sink.
LiveSender::~LiveSender()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LiveSender::start()
{
    // A thread that has ended is still joinable, so a second start does nothing, even after the
    // encoder failed to open.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

// Only sets a flag that run picks up with its next frame; several requests before that frame give
// one key frame.
void LiveSender::requestKeyFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keyRequested = true;
}

// False when the sender is to stop.
bool LiveSender::waitUntil(std::chrono::steady_clock::time_point at)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_until returns the predicate's value, so a timeout gives false, here turned into true. A
    // time already past returns at once, and a stop is still noticed.
    return !m_wake.wait_until(lock, at, [this] { return m_stop; });
}

void LiveSender::run()
{
    LiveEncoder encoder;
    std::string error;
    if (!encoder.open(m_codec, m_knobs, &error)) {
        std::fprintf(stderr, "devsim: live video: %s\n", error.c_str());
        return;
    }
    const auto interval = std::chrono::microseconds(1000000 / std::max(1, m_knobs.fps));
    const auto begin = std::chrono::steady_clock::now();
    for (uint32_t number = 0;; ++number) {
        // Each time is counted from begin, not from the previous frame, so delays do not add up:
        // at 25 fps frame 50 is due 2 seconds after begin. A sender that falls behind sends
        // without pausing until it has caught up.
        if (!waitUntil(begin + interval * number))
            return;
        bool key = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Reads and clears the request in one step under the lock. The lock is released before
            // encoding and before the sink runs, so the sink may itself call requestKeyFrame.
            key = std::exchange(m_keyRequested, false);
        }
        EncodedLiveFrame frame;
        if (!encoder.encode(number, key, &frame))
            continue;
        m_sink({videoPacket(frame, number), number, true});
        if (m_knobs.audio)
            m_sink({audioPacket(number), number, false});
    }
}

std::string LiveSender::videoPacket(const EncodedLiveFrame& encoded, uint32_t number) const
{
    LiveFrame frame;
    frame.kind = 0;
    frame.codec = liveCodecWire(m_codec);
    // Every MJPEG picture can be decoded alone, so each one is marked as a key frame.
    frame.keyFrame = encoded.key || m_codec == LiveCodec::Mjpeg ? 1 : 0;
    // A nonzero announced size replaces the real one in the packet only; the encoded picture keeps
    // its own size.
    frame.width = m_knobs.announcedWidth != 0 ? m_knobs.announcedWidth : static_cast<uint32_t>(m_knobs.width);
    frame.height =
        m_knobs.announcedHeight != 0 ? m_knobs.announcedHeight : static_cast<uint32_t>(m_knobs.height);
    // Widened to 64 bits before multiplying: in 32 bits the product would wrap from frame 4295 on.
    frame.timestampUs = uint64_t(number) * 1000000u / uint64_t(std::max(1, m_knobs.fps));
    frame.bytes = encoded.bytes;
    return liveFramePacket(frame, m_profile);
}

std::string LiveSender::audioPacket(uint32_t number) const
{
    LiveFrame frame;
    frame.kind = 1;
    frame.codec = 0;
    frame.keyFrame = 1;
    // Computed as in videoPacket, so the sound and the picture of one number carry the same
    // timestamp.
    frame.timestampUs = uint64_t(number) * 1000000u / uint64_t(std::max(1, m_knobs.fps));
    frame.bytes.assign(kAudioBytes, static_cast<char>(kMuLawSilence));
    return liveFramePacket(frame, m_profile);
}

// ---- LiveFrameLog -------------------------------------------------------------------------

void LiveFrameLog::record(int device, uint32_t number, int64_t sentUs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LiveFrameSent>& list = m_frames[device];
    // Dropping the oldest half at once, not one entry per call, means the remaining entries are
    // rarely moved. The list never grows beyond kLimit.
    if (list.size() >= kLimit)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kLimit / 2));
    list.push_back({number, sentUs});
}

std::vector<LiveFrameSent> LiveFrameLog::frames(int device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_frames.find(device);
    // Returns a copy, which the caller can read while the senders go on recording. Using find
    // avoids adding an empty entry for an unknown device.
    return it == m_frames.end() ? std::vector<LiveFrameSent>() : it->second;
}

void LiveFrameLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

// Counts from an arbitrary start and is not moved by changes of the system time, so the values
// suit differences, not dates.
int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace devsim
