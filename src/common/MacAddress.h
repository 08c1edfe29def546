#pragma once

// A MAC address as a value: six bytes parsed once from text, compared and hashed by those bytes,
// written back as canonical text ("AA:BB:CC:DD:EE:FF").
//
// Text forms read: six two-digit hex fields (either letter case) joined by ':' or by '-', or
// twelve hex digits with no separator; nothing else may surround them. Any other text gives the
// invalid value, which is also what a default-constructed MacAddress holds. Invalid values are
// equal to each other and to no valid one; their text is empty.
//
// A plain value: copy it freely, use it as a key of ordered and hashed containers. Never throws.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zyn {

class MacAddress final
{
public:
    using Bytes = std::array<std::uint8_t, 6>;

    // The invalid value.
    MacAddress() = default;
    explicit MacAddress(const Bytes& bytes) : m_bytes(bytes), m_valid(true) {}
    // Six bytes; null gives the invalid value.
    explicit MacAddress(const unsigned char* bytes);

    // Any of the text forms above.
    static MacAddress fromText(const std::string& text);
    // Exactly the form of parseMac with that separator (0: none), as the search library's
    // colon-only reports need.
    static MacAddress fromText(const std::string& text, char separator);

    bool isValid() const { return m_valid; }
    // The all-zero address "00:00:00:00:00:00", which names no device.
    bool isZero() const;

    // Six zero bytes for the invalid value.
    const Bytes& bytes() const { return m_bytes; }
    // Upper-case hex pairs joined by ':'; empty for the invalid value.
    std::string text() const;
    // With another separator (0: none) or lower case; empty for the invalid value.
    std::string text(char separator, bool lowerCase) const;
    // The first byte in bits 40-47; 0 for the invalid value.
    std::uint64_t toUint64() const;

    friend bool operator==(const MacAddress&, const MacAddress&) = default;
    friend auto operator<=>(const MacAddress&, const MacAddress&) = default;

private:
    Bytes m_bytes{};
    bool m_valid = false;
};

} // namespace zyn

template <>
struct std::hash<zyn::MacAddress>
{
    std::size_t operator()(const zyn::MacAddress& mac) const noexcept
    {
        // 48 bits of address; bit 48 tells the invalid value from the zero address.
        return std::hash<std::uint64_t>{}(mac.isValid() ? (mac.toUint64() | (1ull << 48)) : 0);
    }
};
