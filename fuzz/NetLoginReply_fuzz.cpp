// Untrusted login replies: the first byte picks the hello profile (encrypt type and digest mode),
// the rest is one packet from the device, which a device object reads as its login reply over a
// socket pair; camera and recorder logins take turns.
#include "protocol/NetDVSDevice.h"
#include "QuietLog.h"

#include "common/Cipher.h"
#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

zyn::HelloBytes helloFor(uint8_t pick)
{
    zyn::HelloBytes hello{};
    const uint32_t encryptType = (pick & 1) ? zyn::kEncryptTypeXor : 0;
    zyn::writeWord(hello.data() + 12, 3);
    zyn::writeWord(hello.data() + 24, encryptType);
    hello[28] = 0x5A;
    hello[29] = 0x3C;
    hello[45] = 0x41;
    hello[46] = 0xE2;
    hello[47] = 0x01;
    hello[52] = static_cast<uint8_t>((pick >> 1) % 3);
    return hello;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    zyn::platform::UniqueFd peer(ends[1]);
    const uint8_t pick = data[0];
    // Framed as the device frames it, so that the reply reaches the login whatever its content.
    std::string packet(reinterpret_cast<const char*>(data + 1), size - 1);
    if (packet.empty())
        packet = std::string(1, '\0'); // a keep-alive would leave the login waiting
    std::string head = "1111";
    for (int i = 0; i < 4; ++i)
        head += static_cast<char>(packet.size() >> (8 * i));
    const std::string wire = head + packet;
    if (wire.size() > 64 * 1024)
        return 0;
    zyn::platform::writeAll(peer.get(), wire.data(), wire.size());
    int result = -1;
    auto device = CNetDVSDevice::CreateFromSocket(ends[0], helloFor(pick), nullptr, nullptr, &result);
    if (!device)
        std::abort();
    NetDeviceRecord record;
    const int rc =
        (pick & 0x80) ? device->LoginRecorder("admin", "pw") : device->Login("admin", "pw", &record, 0);
    if (rc == 0 && device->loginState() == kLoginStateLoggedIn && !(pick & 0x80) && record.one != 1)
        std::abort(); // an accepted camera login always fills the record
    device->Release();
    return 0;
}
