// The Base64 decoders on untrusted text: never past the capacity, never failing, the strict one
// agreeing with the lenient one on what it takes, and the encoders' output always decodes back.
#include "common/Base64.h"
#include "common/Rsa.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > INT_MAX / 2)
        return 0;
    const int capacity = data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);

    // Exactly `capacity` bytes, so the sanitizer sees any write past it.
    std::vector<unsigned char> out(static_cast<size_t>(capacity));
    const int n = zyn::base64Decode(text, length, capacity ? out.data() : nullptr, capacity);
    if (n < 0 || n > capacity)
        std::abort();

    std::string decoded;
    zyn::base64Decode(text, length, decoded);
    if (decoded.size() > static_cast<size_t>(length))
        std::abort();

    std::string encoded;
    zyn::base64Encode(data, static_cast<int>(size), encoded);
    std::string back;
    zyn::base64Decode(encoded.data(), static_cast<int>(encoded.size()), back);
    if (back != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();

    // The strict decoder: what it takes decodes as the lenient one decodes it, and any encoder's
    // output is taken whole.
    std::string whole;
    const std::string_view textView(text, static_cast<size_t>(length));
    if (zyn::base64DecodeWhole(textView, whole) ? whole != zyn::base64Decode(textView) : !whole.empty())
        std::abort();
    if (!zyn::base64DecodeWhole(encoded, whole) || whole != back)
        std::abort();

    std::vector<char> buffer(static_cast<size_t>(capacity));
    const int written =
        zyn::base64Encode(data, static_cast<int>(size), capacity ? buffer.data() : nullptr, capacity);
    if (written < 0 || (capacity > 0 && written >= capacity))
        std::abort();

    std::string bio;
    zyn::base64DecodeBio(text, static_cast<size_t>(length), bio, (data[0] & 1) != 0);
    return 0;
}
