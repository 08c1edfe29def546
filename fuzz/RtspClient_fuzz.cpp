// Untrusted bytes of an RTSP connection through the client's receive path in each request state:
// replies (split into reads where the first byte says) with their handlers, and interleaved data.
// The client has no link here, so the requests its handlers make go nowhere.
#include "QuietLog.h"
#include "liveview/RtspClient.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = data[0] % 64 + 1;
    zyn::RtspClient client;
    std::vector<uint8_t> packet;
    uint8_t channel = 0;
    for (int state = zyn::RtspClient::kOptions; state <= zyn::RtspClient::kTeardown; ++state) {
        client.sendRequest(state);
        for (size_t at = 1; at < size; at += step)
            client.onReceive(data + at, static_cast<int>(std::min(step, size - at)));
        while (client.takeQueued(packet, channel))
            client.onRtpPacket(packet.data(), packet.size(), channel);
    }
    return 0;
}
