#pragma once

// Byte fixtures of the RTSP preview's tests: RTP packets, interleaved frames, FU-A fragments of an
// encoded stream, and a receiver that records what it hands to the media port.

#include "TestStreams.h"
#include "liveview/RtpReceiver.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zyn::test {

using Bytes = std::vector<uint8_t>;

struct RtpShape
{
    uint8_t payloadType = 96;
    uint32_t timestamp = 1000;
    uint16_t sequence = 1;
    int csrcCount = 0;
    int extensionWords = -1; // -1: no header extension
    uint8_t padding = 0;
};

// One RTP packet around `payload`.
Bytes rtpPacket(const Bytes& payload, const RtpShape& shape = {});
// "$", channel, big-endian length, then the packet.
Bytes interleaved(uint8_t channel, const Bytes& packet);
// The RTP payloads that carry one NAL unit (start code removed): whole when it fits in
// `maxPayload`, else FU-A fragments.
std::vector<Bytes> nalPayloads(const Bytes& nal, size_t maxPayload = 1400);
// The NAL units of an encoded frame without their start codes.
std::vector<Bytes> nalUnitsOf(const EncodedFrame& frame);
// The first NAL unit of type 7 in a libx264 stream of one frame at `width` x `height`.
Bytes x264Sps(int width, int height);

// What the receiver handed to the port.
struct Handed
{
    Bytes bytes;
    bool withMediaInfo = false;
    uint8_t kind = 0;
};

class RecordingReceiver : public RtpReceiver
{
public:
    bool InputData(const uint8_t* bytes, size_t length, int64_t time, bool withMediaInfo,
                   uint8_t kind) override;
    void setVideoSize(int width, int height) override;

    std::vector<Handed> handed() const;
    std::pair<int, int> size() const;
    std::string replyText() const;
    // Feeds every queued packet to the depacketiser on this thread.
    void drain();

protected:
    size_t onReplyBytes(const uint8_t* bytes, size_t count, bool continued) override;

private:
    mutable std::mutex m_lock;
    std::vector<Handed> m_handed;
    std::pair<int, int> m_size{0, 0};
    std::string m_reply;
};

} // namespace zyn::test
