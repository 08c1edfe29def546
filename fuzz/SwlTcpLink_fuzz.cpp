// Untrusted bytes from a device through the framed link: the input goes into one end of a socket
// pair, and packets are read from the other end until the link ends.
#include "protocol/SwlTcpLink.h"
#include "QuietLog.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK); // the link's end, as a device's socket
    zyn::platform::UniqueFd writer(ends[1]);
    CSWL_TCPLinkLimits limits;
    limits.progressTimeoutMs = 200; // a head that announces more than arrives ends soon
    limits.maxPacketBytes = 1 << 20;
    CSWL_TCPLink* link = CSWL_TCPLink::Create(ends[0], 0, 0, limits);
    if (!link)
        return 0;

    // Small inputs fit into the socket buffer at once; a larger one is fed beside the reader,
    // because the (blocking) writer waits while the buffer is full.
    const auto feed = [&writer, data, size] {
        zyn::platform::writeAll(writer.get(), data, size);
        shutdown(writer.get(), SHUT_WR);
    };
    std::thread feeder;
    if (size <= 32 * 1024)
        feed();
    else
        feeder = std::thread(feed);
    for (;;) {
        char* packet = nullptr;
        int length = 0;
        const int result = link->RecvPacket(&packet, &length, true, 0);
        if (result == 0) {
            if (!packet || length < 0 || static_cast<uint32_t>(length) > limits.maxPacketBytes)
                std::abort();
            link->FreeBuffer(packet);
        } else if (result != 1) {
            break;
        }
    }
    if (feeder.joinable())
        feeder.join();
    link->Destroy();
    return 0;
}
