// The MAC reader on untrusted text: it accepts only what the writer writes.
#include "common/NetUtil.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The first byte modulo 3 picks the separator and the rest is the text, so a leading 4 reads it
// with ':'.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char separator = static_cast<char>(data[0] % 3 == 0 ? 0 : (data[0] % 3 == 1 ? ':' : '-'));
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Known non-zero bytes, so that a refused text that still wrote part of an address shows in
    // the comparison below.
    unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    const bool ok = zyn::parseMac(text, mac, separator);
    if (!ok) {
        const unsigned char untouched[6] = {1, 2, 3, 4, 5, 6};
        if (std::memcmp(mac, untouched, 6) != 0)
            std::abort();
        return 0;
    }
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Digits are compared in capitals, so lower-case input must come back as its upper-case form.
    if (zyn::formatMac(mac, separator, false) != upper || !zyn::isMacText(text, separator))
        std::abort();
    if (zyn::macTextToUint64(text, separator) != zyn::macToUint64(mac))
        std::abort();
    return 0;
}
