/*
 * Encodes synthetic pictures into short in-memory streams and measures decoded pictures against
 * what was painted. An encoder is opened first, then a painter fills one reused frame per picture,
 * which is sent and followed by collecting whatever packets are ready; a final flush collects the
 * rest. A failure to open, allocate or send gives an empty vector instead of a partial stream. The
 * flat quadrants can be checked by their mean colour after decoding, while the moving texture
 * gives the encoder detail and motion to spend bits on.
 */
#include "TestStreams.h"

#include <cstring>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zyn::test {

// Indexed by row * 2 + column, so 2 is bottom left; painting and measuring both use this
// numbering.
const std::array<Yuv, 4> kQuadrantColours = {{{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}}};

namespace {

// The libav free functions take the address of a pointer so they can null it; here that is the
// deleter's own parameter.
struct CodecFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Gives an opened encoder, or null if the encoder is absent from this libavcodec or refuses the
// settings. A negative `pixelFormat` keeps the default for the encoder.
CodecPtr openEncoder(const std::string& name, int width, int height, int gop, int pixelFormat,
                     int64_t bitRate = 0)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        return {};
    CodecPtr c(avcodec_alloc_context3(codec));
    c->width = width;
    c->height = height;
    // One tick per picture, which lets encodeFrames use the frame index as the timestamp.
    c->time_base = {1, 25};
    c->framerate = {25, 1};
    c->gop_size = gop;
    // Without B-frames, packets come out in picture order, so packet i belongs to picture i.
    c->max_b_frames = 0;
    c->bit_rate = bitRate;
    c->pix_fmt = name == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    if (pixelFormat >= 0)
        c->pix_fmt = static_cast<AVPixelFormat>(pixelFormat);
    if (name == "mjpeg") {
        // Fixed quantiser instead of a bit rate; the quality is given in lambda units, hence the
        // factor.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    } else {
        // Private options have to be set before avcodec_open2, which reads them. zerolatency
        // removes the encoder's lookahead delay.
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    }
    if (name == "libx265")
        av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return {};
    return c;
}

void putSample(AVFrame* f, int plane, int x, int y, int value, int depth)
{
    // linesize counts bytes, so the row is found on the byte pointer before any cast to 16-bit
    // samples.
    uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
    // Scales the 8-bit value to the format's depth: 81 becomes 81 << 2 = 324 at 10 bits.
    if (depth > 8)
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value << (depth - 8));
    else
        row[x] = static_cast<uint8_t>(value);
}

// Paints the quadrants in any planar YUV layout (chroma subsampling and depth from the format).
void paintQuadrants(AVFrame* f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int depth = d->comp[0].depth;
    // The two comparisons make the quadrant index: in a 320 x 240 picture, (200, 10) gives 0 * 2 +
    // 1 = 1, top right.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            putSample(f, 0, x, y, kQuadrantColours[(y >= f->height / 2) * 2 + (x >= f->width / 2)].y, depth);
    // The shifts are 1 and 1 for 4:2:0, 1 and 0 for 4:2:2, and 0 for 4:4:4.
    const int cw = f->width >> d->log2_chroma_w;
    const int ch = f->height >> d->log2_chroma_h;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const Yuv& c = kQuadrantColours[(y >= ch / 2) * 2 + (x >= cw / 2)];
            putSample(f, 1, x, y, c.u, depth);
            putSample(f, 2, x, y, c.v, depth);
        }
}

// A cheap integer hash: the texture's and the noise's source of randomness.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    // Unsigned arithmetic wraps by definition, so equal inputs give equal pictures on every run.
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Frame `index` of the moving texture into an 8-bit 4:2:0 frame.
void paintMovingTexture(AVFrame* f, int index)
{
    // The pan: each picture moves the sampling point three pixels across and one down.
    const auto dx = static_cast<uint32_t>(index * 3);
    const auto dy = static_cast<uint32_t>(index);
    for (int y = 0; y < f->height; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        const uint32_t ty = static_cast<uint32_t>(y) + dy;
        for (int x = 0; x < f->width; ++x) {
            const uint32_t tx = static_cast<uint32_t>(x) + dx;
            // Blotches of 24 x 24 pixels, 0 to 119, with 2 x 2 grain of 0 to 47 on top. Both use
            // the panned coordinates, so they move together.
            const int coarse = static_cast<int>(mix(tx / 24, ty / 24, 1) % 120);
            const int fine = static_cast<int>(mix(tx / 2, ty / 2, 2) % 48);
            // Keyed by the unpanned position and the index: -4 to 4, new in every picture and not
            // moving with the texture.
            const int sensor = static_cast<int>(mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                    static_cast<uint32_t>(index) + 3)
                                                % 9)
                               - 4;
            // Stays between 36 and 210, so the cast never wraps.
            row[x] = static_cast<uint8_t>(40 + coarse + fine + sensor);
        }
    }
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < f->height / 2; ++y) {
            uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
            // Chroma planes have half the resolution, so the pan is halved as well to keep colour
            // and brightness together.
            const uint32_t ty = static_cast<uint32_t>(y) + dy / 2;
            for (int x = 0; x < f->width / 2; ++x) {
                const uint32_t tx = static_cast<uint32_t>(x) + dx / 2;
                row[x] =
                    static_cast<uint8_t>(96 + mix(tx / 16, ty / 16, static_cast<uint32_t>(plane) + 7) % 64);
            }
        }
}

void drain(AVCodecContext* c, AVPacket* p, std::vector<EncodedFrame>& out)
{
    // Ends on any nonzero result: the encoder wants more input, is fully flushed, or has failed.
    while (avcodec_receive_packet(c, p) == 0) {
        // The bytes are copied out before the unref below releases the packet's buffer.
        out.push_back({std::vector<uint8_t>(p->data, p->data + p->size), (p->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(p);
    }
}

// `frames` pictures painted by `paint` (frame, index) and encoded by `c`; empty on failure.
std::vector<EncodedFrame> encodeFrames(CodecPtr c, int frames,
                                       const std::function<void(AVFrame*, int)>& paint)
{
    std::unique_ptr<AVFrame, FrameFree> f(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> p(av_packet_alloc());
    // A failed openEncoder arrives here as a null `c`.
    if (!c || !f || !p)
        return {};
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    std::vector<EncodedFrame> out;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame its own copy before painting over it.
        if (av_frame_make_writable(f.get()) < 0)
            return {};
        paint(f.get(), i);
        f->pts = i;
        if (avcodec_send_frame(c.get(), f.get()) < 0)
            return {};
        drain(c.get(), p.get(), out);
    }
    // A null frame starts the flush, after which the encoder takes no further pictures.
    avcodec_send_frame(c.get(), nullptr);
    drain(c.get(), p.get(), out);
    return out;
}

} // namespace

std::vector<EncodedFrame> encodeQuadrants(const std::string& encoder, int frames, int gop, int pixelFormat)
{
    return encodeQuadrantsSized(encoder, frames, kStreamWidth, kStreamHeight, gop, pixelFormat);
}

std::vector<EncodedFrame> encodeQuadrantsSized(const std::string& encoder, int frames, int width, int height,
                                               int gop, int pixelFormat)
{
    return encodeFrames(openEncoder(encoder, width, height, gop, pixelFormat), frames,
                        [](AVFrame* f, int) { paintQuadrants(f); });
}

std::vector<EncodedFrame> encodeMovingTexture(const std::string& encoder, int frames, int width, int height,
                                              int gop, int64_t bitRate)
{
    return encodeFrames(openEncoder(encoder, width, height, gop, AV_PIX_FMT_YUV420P, bitRate), frames,
                        paintMovingTexture);
}

// Stamps kStreamWidth x kStreamHeight whatever size the frame was encoded at, so a caller with
// another size must set width and height itself.
InputFrame pictureRecord(const EncodedFrame& frame, int decodeType)
{
    InputFrame record;
    record.kind = kFramePicture;
    record.keyFrame = frame.key ? 1 : 0;
    record.decodeType = decodeType;
    record.width = kStreamWidth;
    record.height = kStreamHeight;
    record.payload = frame.data;
    return record;
}

Yuv quadrantMean(const std::vector<uint8_t>& yuy2, int width, int height, int quadrant)
{
    // Keeps the average clear of colours blended across quadrant borders. For quadrant 1 of 320 x
    // 240, x runs from 176 to 304 and y from 16 to 104.
    const int margin = 16;
    const int x0 = (quadrant % 2) * width / 2 + margin;
    const int y0 = (quadrant / 2) * height / 2 + margin;
    const int x1 = x0 + width / 2 - 2 * margin;
    const int y1 = y0 + height / 2 - 2 * margin;
    long sum[3] = {0, 0, 0};
    long pairs = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0 & ~1; x < x1; x += 2, ++pairs) {
            const uint8_t* px = &yuy2[static_cast<size_t>(y) * width * 2 + static_cast<size_t>(x) * 2];
            sum[0] += px[0] + px[2];
            sum[1] += px[1];
            sum[2] += px[3];
        }
    // Quadrants of 32 pixels or less on a side have nothing left inside the margins; this avoids
    // dividing by zero.
    if (pairs == 0)
        return {0, 0, 0};
    return {static_cast<int>(sum[0] / (2 * pairs)), static_cast<int>(sum[1] / pairs),
            static_cast<int>(sum[2] / pairs)};
}

// Bytes before the first start code are dropped, and input without one gives an empty result.
std::vector<std::vector<uint8_t>> splitNalUnits(const std::vector<uint8_t>& s)
{
    std::vector<size_t> starts;
    // Written as i + 3 <= size because size() - 3 would wrap for inputs shorter than three bytes.
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           s.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

} // namespace zyn::test
