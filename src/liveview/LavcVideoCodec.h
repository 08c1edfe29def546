#pragma once

// The body the three video codecs share: one libavcodec decoder ("h264", "hevc" or "mjpeg")
// behind the `CDecodeBase` slots, with libswscale turning whatever the decoder gives (4:2:0,
// 4:2:2, full-range JPEG planes, 10-bit HEVC) into packed YUY2 of the stored output size: at the
// decoded size an unscaled repack (a chroma row serves each picture row it covers), at another
// size a bilinear scale.
//
// Each decode sends one packet and takes at most one picture. The decoder runs with low delay
// and slice threads only (frame threads would hold pictures back), so a complete access unit
// gives its picture at once and one that completes none gives 1. Pictures the decoder marks as
// damaged or concealed are not shown. Sample values are copied as the stream carries them (no
// range conversion).
//
// Limits: the output width must be even (YUY2 pairs) and both sides within kMaxPictureSide, else
// `decBegin` fails. Payloads are copied into a padded buffer, so the decoder never reads past
// the caller's bytes.

#include "liveview/CDecodeBase.h"
#include "platform/Lavc.h"

#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zyn {

class LavcVideoCodec : public CDecodeBase
{
public:
    // `decoderName` is libavcodec's name of the decoder ("h264", "hevc", "mjpeg").
    explicit LavcVideoCodec(const char* decoderName);
    ~LavcVideoCodec() override;

    int decBegin(const PictureFormat& input, const PictureFormat& output) override;
    int decDecode(const uint8_t* data, int length, std::span<uint8_t> picture, int& pictureLength,
                  int flag) override;
    int decEnd() override;

private:
    struct ContextFree
    {
        void operator()(AVCodecContext* c) const;
    };
    struct FrameFree
    {
        void operator()(AVFrame* f) const;
    };
    struct PacketFree
    {
        void operator()(AVPacket* p) const;
    };
    struct ScalerFree
    {
        void operator()(SwsContext* s) const;
    };

    int sendPacket(const uint8_t* data, int length);
    bool receivePicture();
    bool scaleInto(std::span<uint8_t> picture);

    const char* m_decoderName;
    std::unique_ptr<AVCodecContext, ContextFree> m_context;
    std::unique_ptr<AVFrame, FrameFree> m_frame;
    std::unique_ptr<AVPacket, PacketFree> m_packet;
    std::unique_ptr<SwsContext, ScalerFree> m_scaler;
    std::vector<uint8_t> m_padded;
};

// FFmpeg's calls (platform/Lavc.h), or nullptr when its libraries could not be opened: that is
// logged once for the process, and every decode or scale then fails.
const platform::Lavc* lavcCalls();

// Routes libavcodec's warnings and errors into the log, once for the process (later calls do
// nothing). Every codec's begin calls it.
void installLavcLog();

} // namespace zyn
