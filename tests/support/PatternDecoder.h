#pragma once

// A libavcodec decoder for tests of devsim's live-video pattern (LiveVideo.h): it decodes one
// packet (or access unit) at a time and reads back the frame number the picture spells and
// whether its four quadrants show the pattern's colours.

#include "devsim/LiveVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zyn::test {

class PatternDecoder final
{
public:
    // `name`: a libavcodec decoder name ("h264", "hevc", "mjpeg").
    explicit PatternDecoder(const char* name)
    {
        const AVCodec* codec = avcodec_find_decoder_by_name(name);
        m_context = avcodec_alloc_context3(codec);
        avcodec_open2(m_context, codec, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~PatternDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    PatternDecoder(const PatternDecoder&) = delete;
    PatternDecoder& operator=(const PatternDecoder&) = delete;

    // The frame number the decoded picture spells; -1 when no picture came out.
    int64_t decode(const std::string& bytes)
    {
        m_packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
        m_packet->size = static_cast<int>(bytes.size());
        if (avcodec_send_packet(m_context, m_packet) < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
            return -1;
        const AVFrame* f = m_frame;
        return devsim::readFrameNumber([f](int x, int y) { return f->data[0][y * f->linesize[0] + x]; },
                                       f->width, f->height);
    }

    // True when the centre of each quarter of the last picture (4:2:0) has that quadrant's Y, U
    // and V within `tolerance`.
    bool showsQuadrants(int tolerance = 12) const
    {
        const AVFrame* f = m_frame;
        if (f->width <= 0 || f->height <= 0)
            return false;
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2 == 0 ? 1 : 3) * f->width / 4;
            const int y = (q < 2 ? 1 : 3) * f->height / 4;
            const devsim::PatternYuv& want = devsim::kPatternQuadrants[static_cast<size_t>(q)];
            const int c = (y / 2) * f->linesize[1] + x / 2;
            if (std::abs(f->data[0][y * f->linesize[0] + x] - want.y) > tolerance
                || std::abs(f->data[1][c] - want.u) > tolerance
                || std::abs(f->data[2][c] - want.v) > tolerance)
                return false;
        }
        return true;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

} // namespace zyn::test
