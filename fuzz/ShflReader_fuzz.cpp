// Untrusted SHFL containers through every reader: what a reader points at lies inside the buffer.
#include "liveview/ShflFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Aborts unless the length bytes at p lie within the buffer. A null p passes whatever the length,
// so the caller tests that pairing itself.
void mustLieInside(const uint8_t* begin, size_t size, const uint8_t* p, size_t length)
{
    // The pointer tests come first, since a p past the end would make the remainder negative and
    // wrap to a huge size_t. With size 10 and p at offset 8, length 2 passes and 3 aborts.
    if (p && (p < begin || p > begin + size || length > size_t(begin + size - p)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size); // a buffer of exactly `size` bytes
    CFrameDataEx frame(bytes.data(), bytes.size(), false);
    std::array<uint8_t, zyn::kShflHeaderSize> header{};
    std::array<uint8_t, zyn::kShflFrameHeaderSize> frameHeader{};
    (void)frame.getHeader(header);
    (void)frame.getFrameHeader(frameHeader);
    (void)frame.hasMediaInfo();
    (void)frame.getHeaderFields();
    (void)frame.getKind();
    const uint8_t* payload = frame.getPayload();
    mustLieInside(bytes.data(), bytes.size(), payload, frame.getPayloadLength());
    if (!payload && frame.getPayloadLength() != 0)
        std::abort();
    const uint8_t* info = frame.getMediaInfo();
    mustLieInside(bytes.data(), bytes.size(), info, frame.getMediaInfoSize());
    unsigned sum = 0;
    for (size_t i = 0; payload && i < frame.getPayloadLength(); ++i)
        sum += payload[i];
    // Only the low byte of the sum is kept, so 300 gives 44. The payload is located again after
    // both setters, in case they shift its bounds.
    frame.setFrameType(static_cast<uint8_t>(sum));
    frame.setHeaderValue(sum);
    mustLieInside(bytes.data(), bytes.size(), frame.getPayload(), frame.getPayloadLength());
    return 0;
}
