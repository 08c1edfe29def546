// Untrusted packets from a logged-in device: the first byte picks the hello profile (encrypt type
// and digest mode, so that frames are deciphered too), the rest is one packet as the link hands it
// to the device object's packet handler. The event callback reads everything it is given.
#include "protocol/FrameRecords.h"
#include "protocol/NetDVSDevice.h"
#include "FuzzHello.h"
#include "QuietLog.h"

#include "platform/UniqueFd.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Touches every byte the callback is given, so that a sanitizer sees a bad length or pointer.
void onEvent(void* user, CNetDVSDevice*, int event, int length, const void* data)
{
    unsigned sum = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (event == CNetDVSDevice::kEventFrame) {
        const auto* frame = static_cast<const zyn::FrameDescriptor*>(data);
        if (frame->frame.size() != frame->frameLength)
            std::abort();
        for (uint8_t b : frame->frame)
            sum += b;
    } else if (event == CNetDVSDevice::kEventStatus) {
        sum += static_cast<unsigned>(*static_cast<const int*>(data));
    } else if (length > 0) {
        for (int i = 0; i < length; ++i)
            sum += bytes[i];
    }
    *static_cast<unsigned*>(user) += sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    zyn::platform::UniqueFd peer(ends[1]);
    unsigned sink = 0;
    int result = -1;
    auto device =
        CNetDVSDevice::CreateFromSocket(ends[0], zyn::fuzz::helloFor(data[0]), &onEvent, &sink, &result);
    if (!device)
        std::abort();
    device->OnLinkPacket(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    int progress = 0;
    int tenth = 0;
    device->PollProgress(&progress);
    device->PollUpgradeProgress(&progress, static_cast<uint32_t>(size), &tenth);
    device->GetUpgradeError();
    device->Release();
    return 0;
}
