/*
 * Builds and renders MacAddress values on top of parseMac, formatMac and macToUint64; m_valid
 * gates the output, so an invalid value yields empty text or 0.
 */
#include "common/MacAddress.h"

#include "common/NetUtil.h"

#include <algorithm>

namespace zyn {

MacAddress::MacAddress(const unsigned char* bytes)
{
    if (!bytes)
        return;
    std::copy(bytes, bytes + m_bytes.size(), m_bytes.begin());
    m_valid = true;
}

MacAddress MacAddress::fromText(const std::string& text)
{
    // The length picks the form; at 17 characters the one at index 2 becomes the separator
    // parseMac demands between all pairs, so mixed ':' and '-' fail.
    if (text.size() == 12)
        return fromText(text, 0);
    if (text.size() == 17 && (text[2] == ':' || text[2] == '-'))
        return fromText(text, text[2]);
    return {};
}

MacAddress MacAddress::fromText(const std::string& text, char separator)
{
    Bytes bytes;
    if (!parseMac(text, bytes.data(), separator))
        return {};
    return MacAddress(bytes);
}

bool MacAddress::isZero() const
{
    // toUint64 also gives 0 for an invalid value, hence the m_valid test.
    return m_valid && toUint64() == 0;
}

std::string MacAddress::text() const
{
    return text(':', false);
}

std::string MacAddress::text(char separator, bool lowerCase) const
{
    return m_valid ? formatMac(m_bytes.data(), separator, lowerCase) : std::string();
}

std::uint64_t MacAddress::toUint64() const
{
    return m_valid ? macToUint64(m_bytes.data()) : 0;
}

} // namespace zyn
