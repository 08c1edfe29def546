#pragma once

// The small text routines every layer needs, written once: hex digits, ASCII case, case-blind
// comparison and trimming. The platform stand-ins (search library, logger) and the test tools use
// them directly; common/StringUtil.h gives them the names the rest of the runtime calls.
//
// What they are: byte (or wide character) routines over ASCII. Only 'A'..'Z' and 'a'..'z' fold;
// every other code, bytes of UTF-8 sequences included, stays as it is. Nothing depends on the
// process locale, nothing allocates except the forms that return or append to a std::string.
//
// Never done: reading past a given length, writing past a given buffer, throwing (beyond
// std::bad_alloc from a growing string).
//
// Threading: no state; every routine is reentrant.

#include <cstddef>
#include <string>
#include <string_view>

namespace zyn::platform {

inline constexpr char kHexDigitsLower[] = "0123456789abcdef";
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

enum class HexCase { Lower, Upper };

// ---- hex -----------------------------------------------------------------------------------

// 0..15 for '0'..'9', 'a'..'f' and 'A'..'F'; -1 for anything else.
template <class C>
constexpr int hexDigitValue(C c)
{
    if (c >= C('0') && c <= C('9'))
        return static_cast<int>(c - C('0'));
    if (c >= C('a') && c <= C('f'))
        return static_cast<int>(c - C('a')) + 10;
    if (c >= C('A') && c <= C('F'))
        return static_cast<int>(c - C('A')) + 10;
    return -1;
}

// The digit of a value 0..15 (only its low four bits count).
constexpr char hexDigit(unsigned value, HexCase letters = HexCase::Lower)
{
    return (letters == HexCase::Lower ? kHexDigitsLower : kHexDigitsUpper)[value & 15u];
}

// Writes two digits per byte, 2 * length characters, no terminator. Returns the end of what it
// wrote. `out` must hold 2 * length characters.
char* hexEncodeTo(const void* bytes, std::size_t length, char* out, HexCase letters = HexCase::Lower);
// Appends two digits per byte to `out`.
void appendHex(std::string& out, const void* bytes, std::size_t length, HexCase letters = HexCase::Lower);
std::string hexEncode(const void* bytes, std::size_t length, HexCase letters = HexCase::Lower);
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);

// Decodes pairs of hex digits (either case) from the start of `text` until the first pair that is
// not two digits; an odd last digit is ignored. Replaces `out` with the bytes and returns their
// count.
std::size_t hexDecode(std::string_view text, std::string& out);
std::string hexDecode(std::string_view text);

// ---- ASCII case ----------------------------------------------------------------------------

template <class C>
constexpr C asciiLower(C c)
{
    return (c >= C('A') && c <= C('Z')) ? C(c - C('A') + C('a')) : c;
}

template <class C>
constexpr C asciiUpper(C c)
{
    return (c >= C('a') && c <= C('z')) ? C(c - C('a') + C('A')) : c;
}

// In place over any string of characters; returns it.
template <class S>
S& asciiLowerInPlace(S& text)
{
    for (auto& c : text)
        c = asciiLower(c);
    return text;
}

template <class S>
S& asciiUpperInPlace(S& text)
{
    for (auto& c : text)
        c = asciiUpper(c);
    return text;
}

inline std::string asciiLowerCopy(std::string_view text)
{
    std::string copy(text);
    return asciiLowerInPlace(copy);
}

inline std::string asciiUpperCopy(std::string_view text)
{
    std::string copy(text);
    return asciiUpperInPlace(copy);
}

// ---- case-blind comparison -----------------------------------------------------------------

// Equal after folding ASCII letters.
template <class C>
constexpr bool equalsIgnoreCase(std::basic_string_view<C> a, std::basic_string_view<C> b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return equalsIgnoreCase<char>(a, b);
}

// The order of strcasecmp in the "C" locale: below 0, 0 or above 0 as `a` sorts before, equal to
// or after `b` once both are folded to lower case (bytes compared unsigned; a prefix sorts first).
int compareIgnoreCase(std::string_view a, std::string_view b);

// ---- trimming ------------------------------------------------------------------------------

// Space, tab, line feed, vertical tab, form feed and carriage return.
template <class C>
constexpr bool isAsciiSpace(C c)
{
    return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

// Space and tab.
template <class C>
constexpr bool isBlank(C c)
{
    return c == C(' ') || c == C('\t');
}

// The view without the leading and trailing characters for which `drop` holds.
template <class C, class Drop>
constexpr std::basic_string_view<C> trimView(std::basic_string_view<C> text, Drop drop)
{
    std::size_t end = text.size();
    while (end > 0 && drop(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && drop(text[begin]))
        ++begin;
    return text.substr(begin, end - begin);
}

template <class C, class Drop>
constexpr std::basic_string_view<C> trimLeftView(std::basic_string_view<C> text, Drop drop)
{
    std::size_t begin = 0;
    while (begin < text.size() && drop(text[begin]))
        ++begin;
    return text.substr(begin);
}

template <class C, class Drop>
constexpr std::basic_string_view<C> trimRightView(std::basic_string_view<C> text, Drop drop)
{
    std::size_t end = text.size();
    while (end > 0 && drop(text[end - 1]))
        --end;
    return text.substr(0, end);
}

// ASCII white space (isAsciiSpace) trimmed from both ends.
constexpr std::string_view trimSpaces(std::string_view text)
{
    return trimView(text, isAsciiSpace<char>);
}

} // namespace zyn::platform
