// The hex decoders on untrusted text: what they take is exactly the hex they were given, and it
// encodes back to it.
#include "common/NetUtil.h"
#include "common/StringUtil.h"
#include "devsim/Http.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void checkFromHex(const std::string& text)
{
    std::string out;
    const size_t bytes = zyn::fromHex(text.data(), text.size(), out);
    const size_t taken = 2 * bytes; // characters read
    if (taken > text.size() || out.size() != bytes)
        std::abort();
    for (size_t i = 0; i < taken; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            std::abort();
    // It stops only at a bad pair or an odd last digit.
    if (taken + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[taken]))
        && std::isxdigit(static_cast<unsigned char>(text[taken + 1])))
        std::abort();
    if (zyn::toHex(out) != lower(text.substr(0, taken)) || zyn::fromHex(text) != out)
        std::abort();
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The MAC text as a number: only what the MAC reader takes gives one, and it writes back.
void checkMacNumber(const std::string& text, char separator)
{
    const uint64_t v = zyn::macTextToUint64(text, separator);
    unsigned char mac[6];
    const bool parsed = zyn::parseMac(text, mac, separator);
    if ((v >> 48) != 0 || (!parsed && v != 0))
        std::abort();
    if (parsed && zyn::uint64ToMacText(v, separator, false) != upper(text))
        std::abort();
}

void checkAesHex(const std::string& key, const std::string& hex)
{
    std::string plain;
    if (!devsim::aesDecryptHex(key, hex, &plain))
        return;
    if (hex.empty() || hex.size() % 32 != 0 || lower(hex) != hex)
        std::abort();
    // The trailing zero fill is dropped, so encrypting again gives a prefix of the blocks.
    if (!plain.empty()
        && hex.compare(0, devsim::aesEncryptHex(key, plain).size(), devsim::aesEncryptHex(key, plain)) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkFromHex(text);
    const char separators[] = {0, ':', '-'};
    checkMacNumber(text, separators[data[0] % 3]);
    const size_t split = data[0] % 24 < text.size() ? data[0] % 24 : text.size();
    checkAesHex(text.substr(0, split), text.substr(split));
    return 0;
}
