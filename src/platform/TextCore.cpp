/*
 * Converts bytes to hex digits and back, and orders strings without regard to ASCII case. The
 * encoders all end in hexEncodeTo, which trusts its caller for room; the string forms size their
 * buffer first.
 */
#include "platform/TextCore.h"

namespace zyn::platform {

char* hexEncodeTo(const void* bytes, std::size_t length, char* out, HexCase letters)
{
    const char* digits = letters == HexCase::Lower ? kHexDigitsLower : kHexDigitsUpper;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) {
        *out++ = digits[p[i] >> 4];
        *out++ = digits[p[i] & 15];
    }
    return out;
}

void appendHex(std::string& out, const void* bytes, std::size_t length, HexCase letters)
{
    // Growing `out` may move its buffer, so `bytes` must not point into it, and data() is read
    // only after the resize.
    const std::size_t at = out.size();
    out.resize(at + 2 * length);
    hexEncodeTo(bytes, length, out.data() + at, letters);
}

std::string hexEncode(const void* bytes, std::size_t length, HexCase letters)
{
    std::string out;
    appendHex(out, bytes, length, letters);
    return out;
}

std::string hexEncode(std::string_view bytes, HexCase letters)
{
    return hexEncode(bytes.data(), bytes.size(), letters);
}

std::size_t hexDecode(std::string_view text, std::string& out)
{
    // Sized for a full decode, then cut to the pairs read: "4a4Bxy" starts at 3 bytes, stops at
    // 'x' and leaves "JK".
    out.resize(text.size() / 2);
    std::size_t n = 0;
    for (; n < out.size(); ++n) {
        const int high = hexDigitValue(text[2 * n]);
        const int low = hexDigitValue(text[2 * n + 1]);
        if (high < 0 || low < 0)
            break;
        out[n] = static_cast<char>((high << 4) | low);
    }
    out.resize(n);
    return n;
}

std::string hexDecode(std::string_view text)
{
    std::string out;
    hexDecode(text, out);
    return out;
}

int compareIgnoreCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Through unsigned char, byte 0xC3 counts as 195 and sorts after 'z'; a signed char would
        // make it negative.
        const int x = static_cast<unsigned char>(asciiLower(a[i]));
        const int y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y)
            return x - y;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace zyn::platform
