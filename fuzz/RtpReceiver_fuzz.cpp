// Untrusted bytes of an RTSP connection through the interleaved parser, split into reads where
// the first byte says, then every queued packet through the depacketiser.
#include "QuietLog.h"
#include "liveview/RtpReceiver.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Reads every byte it is handed, so that a frame built from bytes outside the packet shows.
class Sink final : public RtpReceiver
{
public:
    bool InputData(const uint8_t* bytes, size_t length, int64_t, bool, uint8_t kind) override
    {
        if (length > kMaxAccessUnit + 4 || kind > kAudio)
            std::abort();
        for (size_t i = 0; i < length; ++i)
            m_sum += bytes[i];
        return true;
    }
    void setVideoSize(int width, int height) override
    {
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            std::abort();
    }

private:
    unsigned m_sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Sink receiver;
    const size_t step = data[0] % 64 + 1;
    for (size_t at = 1; at < size; at += step)
        receiver.feedInterleaved(data + at, std::min(step, size - at));
    if (receiver.queuedPackets() > RtpReceiver::kMaxQueuedPackets)
        std::abort();
    std::vector<uint8_t> packet;
    uint8_t channel = 0;
    while (receiver.takeQueued(packet, channel)) {
        if (packet.size() > RtpReceiver::kMaxFrameLength)
            std::abort();
        receiver.onRtpPacket(packet.data(), packet.size(), channel);
    }
    // The same bytes as single packets on the video channel.
    receiver.onRtpPacket(data, size, 0);
    return 0;
}
