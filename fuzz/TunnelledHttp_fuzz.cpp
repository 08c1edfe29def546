// Untrusted replies to a tunnelled HTTP request: the first byte picks the hello profile (digest
// mode) and how the reply goes out, the next four are the data length the reply announces, the
// rest is the device's answer. The device object sends the request over a socket pair and reads the
// reply synchronously, as before its receive thread runs.
//
// The answer is enciphered as a device does in the digest modes unless the pick's top bit sends it
// as it is (then it is deciphered as it comes); in clear mode, and with the top bit, the announced
// length may lie. The result is 0 or 4: 0 for an answer that reads "HTTP/1.1 200 ", 4 for one that
// does not begin "HTTP/1.1".
#include "protocol/NetDVSDevice.h"
#include "FuzzHello.h"
#include "QuietLog.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kHttpReply = 0x0100040F;
constexpr uint8_t kSendAsItIs = 0x80;

std::string word(uint32_t value)
{
    std::string out(4, '\0');
    zyn::writeWord(reinterpret_cast<uint8_t*>(out.data()), value);
    return out;
}

// The answer as the device enciphers it; false when the cipher failed.
bool encipher(std::string* answer)
{
    std::unique_ptr<uint8_t[]> output;
    int length = 0;
    const std::string key = CNetDVSDevice::PayloadKeyText(zyn::fuzz::kHelloDeviceValue);
    auto* bytes = reinterpret_cast<uint8_t*>(answer->data());
    const bool fresh =
        CNetDVSDevice::EncryptCmdData(bytes, static_cast<int>(answer->size()), key, &output, &length);
    if (length < 0)
        return false;
    if (fresh)
        answer->assign(reinterpret_cast<const char*>(output.get()), static_cast<std::size_t>(length));
    return true;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > 64 * 1024)
        return 0;
    const uint8_t pick = data[0];
    uint32_t announced = 0;
    for (int i = 0; i < 4; ++i)
        announced |= uint32_t(data[1 + i]) << (8 * i);
    const std::string given(reinterpret_cast<const char*>(data + 5), size - 5);
    std::string answer = given;
    const bool digest = zyn::fuzz::digestModeOf(pick) != 0;
    const bool enciphered = digest && !(pick & kSendAsItIs) && !answer.empty();
    if (enciphered && !encipher(&answer))
        std::abort();
    if (enciphered)
        announced = static_cast<uint32_t>(answer.size());
    // What the device object reads as the answer, when it can be told from the input.
    const bool known = !digest || enciphered;
    const std::string seen =
        enciphered ? given : given.substr(0, std::min<std::size_t>(announced, given.size()));

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    zyn::platform::UniqueFd peer(ends[1]);
    const std::string reply = word(kHttpReply) + word(0) + word(0) + word(announced) + answer;
    const std::string wire = "1111" + word(static_cast<uint32_t>(reply.size())) + reply;
    if (!zyn::platform::writeAll(peer.get(), wire.data(), wire.size()))
        return 0;
    shutdown(peer.get(), SHUT_WR); // nothing follows: a reply the object refuses ends the read at once
    int result = -1;
    auto device =
        CNetDVSDevice::CreateFromSocket(ends[0], zyn::fuzz::helloFor(pick), nullptr, nullptr, &result);
    if (!device)
        std::abort();
    const std::string request = "GET /System/deviceInfo HTTP/1.1\r\n\r\n";
    const int rc = device->HttpRequest(request.data(), static_cast<int>(request.size()));
    if (rc != 0 && rc != 4)
        std::abort();
    if (known && startsWith(seen, "HTTP/1.1 200 ") && rc != 0)
        std::abort();
    if (known && !startsWith(seen, "HTTP/1.1") && rc != 4)
        std::abort();
    device->Release();
    return 0;
}
