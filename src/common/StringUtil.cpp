/*
 * Implements text helpers for narrow and wide strings: case, trimming, formatting, splitting,
 * replacing, searching, hex and UTF-8 conversion. Most of the work sits in templates and helpers
 * of the unnamed namespace, and the public overloads pick the character type and forward to them.
 * Formatting runs through appendFormatT, which appends only a complete result. Conversions pass
 * through single code points, and both accepted code pages are handled as UTF-8. Lengths,
 * positions and capacities count string elements (bytes or wchar_t), not visible characters.
 */
#include "common/StringUtil.h"

#include "platform/CLocale.h"
#include "platform/TextCore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace zyn {

namespace {

// Space and the codes 0..29. Narrow bytes from 0x80 up are negative characters and never trimmed.
template <class C>
bool isTrimmed(C c)
{
    // The cast gives bytes from 0x80 up a negative value even where plain char is unsigned, so
    // UTF-8 sequences are not cut. Codes 30 and 31 are kept.
    if constexpr (sizeof(C) == 1) {
        const signed char s = static_cast<signed char>(c);
        return s == 32 || (s >= 0 && s <= 29);
    } else {
        return c == C(32) || (c >= C(0) && c <= C(29));
    }
}

template <class S>
S& lowerT(S& s)
{
    return platform::asciiLowerInPlace(s);
}

template <class S>
S& upperT(S& s)
{
    return platform::asciiUpperInPlace(s);
}

template <class S>
using ViewOf = std::basic_string_view<typename S::value_type>;

// Shrinks `s` to `part`, a view into `s` itself, in place.
template <class S>
S& keep(S& s, ViewOf<S> part)
{
    // An empty part must still point into the string, since its offset is taken from its address.
    const std::size_t begin = static_cast<std::size_t>(part.data() - s.data());
    // For "  ab " trimmed on both sides, begin is 2 and "ab" moves to the front. The ranges may
    // overlap, so this is a move and not a copy, and it comes before the resize, which would cut
    // off characters still to be moved.
    if (begin > 0)
        std::char_traits<typename S::value_type>::move(s.data(), s.data() + begin, part.size());
    s.resize(part.size());
    return s;
}

template <class S>
S& trimLeftT(S& s)
{
    return keep(s, platform::trimLeftView(ViewOf<S>(s), isTrimmed<typename S::value_type>));
}

template <class S>
S& trimRightT(S& s)
{
    return keep(s, platform::trimRightView(ViewOf<S>(s), isTrimmed<typename S::value_type>));
}

template <class S>
S& trimT(S& s)
{
    return keep(s, platform::trimView(ViewOf<S>(s), isTrimmed<typename S::value_type>));
}

// Each character of delims is a delimiter by itself, and runs of them give no empty parts: ";a;;b"
// with ";" gives "a" and "b". With no delimiters, a text that is not empty comes back whole. The
// output is cleared first, so text and delims must not view strings held in it.
template <class S, class V, class Out>
std::size_t splitT(V text, V delims, Out& out)
{
    out.clear();
    std::size_t pos = text.find_first_not_of(delims);
    while (pos != V::npos) {
        std::size_t end = text.find_first_of(delims, pos);
        if (end == V::npos)
            end = text.size();
        out.emplace_back(S(text.substr(pos, end - pos)));
        pos = text.find_first_not_of(delims, end);
    }
    return out.size();
}

// Replaces matches from left to right without looking at inserted text again: removing "ab" from
// "aabb" leaves "ab" and counts one. Works inside the target's own buffer, so s and r must not be
// views into target. An empty search text changes nothing.
template <class S, class V>
std::size_t replaceAllT(V s, V r, S& target)
{
    if (s.empty() || target.empty())
        return 0;
    using Traits = std::char_traits<typename S::value_type>;
    const std::size_t sl = s.size();
    const std::size_t rl = r.size();
    // A longer replacement needs the final size first, so matches are counted before anything
    // moves.
    if (rl > sl) {
        std::size_t count = 0;
        for (std::size_t p = target.find(s.data(), 0, sl); p != S::npos;
             p = target.find(s.data(), p + sl, sl))
            ++count;
        if (count == 0)
            return 0;
        const std::size_t oldLen = target.size();
        const std::size_t grow = (rl - sl) * count;
        target.resize(oldLen + grow);
        auto* d = target.data();
        // Reading then starts at grow and writing at 0. Each match narrows the gap by rl - sl, so
        // it closes only at the last match and unread text is never overwritten. With "a" to "bcd"
        // in "xaya", count is 2 and grow is 4: the old text moves to 4..7, and the result
        // "xbcdybcd" fills all 8 places.
        Traits::move(d + grow, d, oldLen); // old text to the end of the grown buffer
        std::size_t read = grow;
        std::size_t write = 0;
        const std::size_t end = oldLen + grow;
        while (read < end) {
            const std::size_t p = target.find(s.data(), read, sl);
            if (p == S::npos) {
                Traits::move(d + write, d + read, end - read);
                write += end - read;
                break;
            }
            Traits::move(d + write, d + read, p - read);
            write += p - read;
            Traits::copy(d + write, r.data(), rl);
            write += rl;
            read = p + sl;
        }
        return count;
    }
    // A replacement that is no longer than the search text lets writing stay at or behind reading,
    // so one forward pass is enough and the string is shortened at the end.
    std::size_t count = 0;
    std::size_t read = 0;
    std::size_t write = 0;
    auto* d = target.data();
    const std::size_t len = target.size();
    for (;;) {
        const std::size_t p = target.find(s.data(), read, sl);
        if (p == S::npos) {
            Traits::move(d + write, d + read, len - read);
            write += len - read;
            break;
        }
        Traits::move(d + write, d + read, p - read);
        write += p - read;
        Traits::copy(d + write, r.data(), rl);
        write += rl;
        read = p + sl;
        ++count;
    }
    target.resize(write);
    return count;
}

template <class V>
bool equalFold(V a, V b, bool ignoreCase)
{
    return ignoreCase ? platform::equalsIgnoreCase(a, b) : a == b;
}

// An empty needle gives 0 whatever the start; otherwise the result is an index into the whole
// text, or -1. A negative start counts as 0.
template <class V>
int findTextT(V text, V needle, int start, bool ignoreCase)
{
    if (needle.empty())
        return 0;
    if (start < 0)
        start = 0;
    if (static_cast<std::size_t>(start) >= text.size() || needle.size() > text.size())
        return -1;
    // The sum is compared instead of subtracting sizes, so nothing can wrap below zero.
    for (std::size_t i = static_cast<std::size_t>(start); i + needle.size() <= text.size(); ++i)
        if (equalFold(text.substr(i, needle.size()), needle, ignoreCase))
            return static_cast<int>(i);
    return -1;
}

// Elements tried on the stack first, and the largest heap buffer: 33,554,432 elements, terminating
// zero included.
constexpr std::size_t kFormatLocal = 1024;
constexpr std::size_t kFormatMax = 0x2000000;

// The two overloads give the narrow and wide library functions one name, so that appendFormatT can
// be written once.
int vformat(char* buf, std::size_t size, const char* fmt, va_list args)
{
    return std::vsnprintf(buf, size, fmt, args);
}

int vformat(wchar_t* buf, std::size_t size, const wchar_t* fmt, va_list args)
{
    return std::vswprintf(buf, size, fmt, args);
}

// vsnprintf reports the needed length when the buffer is short; vswprintf reports -1 and leaves
// errno alone, so errno tells a short buffer from an encoding error.
template <class C, class S>
void appendFormatT(const C* fmt, va_list args, S& out)
{
    if (!fmt)
        return;
    platform::ScopedCLocale cLocale;
    C local[kFormatLocal];
    va_list copy;
    // A formatting call uses up its va_list, so each try gets a fresh copy and the original stays
    // usable for the next one.
    va_copy(copy, args);
    errno = 0;
    int n = vformat(local, kFormatLocal, fmt, copy);
    va_end(copy);
    // A result equal to the buffer size does not fit, because the terminating zero needs a place
    // too.
    if (n >= 0 && static_cast<std::size_t>(n) < kFormatLocal) {
        out.append(local, static_cast<std::size_t>(n));
        return;
    }
    if (n < 0 && errno != 0)
        return; // encoding error: growing the buffer would not help
    S heap;
    std::size_t size = kFormatLocal;
    for (;;) {
        // Sizes double from 2048 up to and including kFormatMax, for both character types, as the
        // wide function does not tell the length it needs. Text that does not fit even then is
        // dropped whole, and the output keeps what it had.
        size *= 2;
        if (size > kFormatMax)
            return;
        try {
            // Running out of memory ends the call with the output unchanged; the exception does
            // not reach the caller.
            heap.resize(size);
        } catch (...) {
            return;
        }
        va_copy(copy, args);
        errno = 0;
        n = vformat(heap.data(), size, fmt, copy);
        va_end(copy);
        if (n >= 0 && static_cast<std::size_t>(n) < size) {
            out.append(heap.data(), static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && errno != 0)
            return;
    }
}

// ---- UTF-8 <-> code points -----------------------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

// The two pages are only told apart from unsupported ones; the converters never receive the number
// and use UTF-8 for both.
bool codePageSupported(unsigned cp)
{
    return cp == kCodePageAnsi || cp == kCodePageUtf8;
}

// Decodes one code point; malformed input consumes one byte and gives U+FFFD.
char32_t decodeUtf8(const unsigned char* p, std::size_t n, std::size_t& used)
{
    // At least one byte must be available. As an example, E2 82 AC starts with 2 from the lead
    // byte, becomes 0x82 with the second byte and 0x20AC with the third.
    const unsigned char c = p[0];
    used = 1;
    if (c < 0x80)
        return c;
    std::size_t len;
    char32_t cp;
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they
    // fall through to the replacement, as does a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return kReplacement;
    }
    // A sequence cut off by the end of the text is replaced byte by byte: a final E2 82 gives two
    // U+FFFD.
    if (n < len)
        return kReplacement;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms such as E0 80 80, values above U+10FFFF and encoded surrogates such
    // as ED A0 80. Until this check has passed, used stays 1, so decoding resumes at the very next
    // byte.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    used = len;
    return cp;
}

// Surrogates and values past U+10FFFF become U+FFFD, so the output is well-formed UTF-8 for any
// input. The lead byte takes the top bits and each further byte six more: 0x20AC gives E2 82 AC.
void encodeUtf8(char32_t cp, std::string& out)
{
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = kReplacement;
    if (cp > 0x10FFFF)
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendWide(char32_t cp, std::wstring& out)
{
    // Where wchar_t has 16 bits, higher code points need a surrogate pair: U+1F600 less 0x10000 is
    // 0xF600, which gives D83D and DE00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}

std::wstring decodeAll(const char* text, std::size_t n)
{
    std::wstring out;
    // Enough for any input, as no sequence gives more wide elements than it has bytes. Zero bytes
    // are decoded like other characters and do not end the text.
    out.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        std::size_t used = 1;
        appendWide(decodeUtf8(p + i, n - i, used), out);
        i += used;
    }
    return out;
}

std::string encodeAll(const wchar_t* text, std::size_t n)
{
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        // a UTF-16 pair stored in wide text
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            const char32_t lo = static_cast<char32_t>(text[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        encodeUtf8(cp, out);
    }
    return out;
}

// The measured text of a (text, length) pair: length -1 includes the terminating zero.
std::size_t measuredLength(const char* text, int length)
{
    // Any negative length is treated like -1, and the text must then be zero-terminated.
    return length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
}

std::size_t measuredLength(const wchar_t* text, int length)
{
    return length < 0 ? std::wcslen(text) + 1 : static_cast<std::size_t>(length);
}

// The start counts from 1, and values below 1 also mean the beginning; a maxCount of 0 or less
// sets no limit. From "abcdef", start 3 and maxCount 2 copy "cd" and return 2. The copy is
// shortened to leave room for the terminating zero, and a start past the end gives an empty text.
// Returns -1, with dest untouched, for a null pointer or a capacity below 1.
template <class C>
int copySubstringT(C* dest, int capacity, const C* src, int start, int maxCount)
{
    if (!dest || !src || capacity <= 0)
        return -1;
    std::size_t len = std::char_traits<C>::length(src);
    std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (from > len)
        from = len;
    std::size_t count = len - from;
    if (maxCount > 0 && count > static_cast<std::size_t>(maxCount))
        count = static_cast<std::size_t>(maxCount);
    if (count > static_cast<std::size_t>(capacity - 1))
        count = static_cast<std::size_t>(capacity - 1);
    // A move, so dest may overlap src.
    std::char_traits<C>::move(dest, src + from, count);
    dest[count] = C(0);
    return static_cast<int>(count);
}

} // namespace

// ---- case ----------------------------------------------------------------------------------
std::string& toLower(std::string& s)
{
    return lowerT(s);
}
std::wstring& toLower(std::wstring& s)
{
    return lowerT(s);
}
std::string& toUpper(std::string& s)
{
    return upperT(s);
}
std::wstring& toUpper(std::wstring& s)
{
    return upperT(s);
}
std::string toLowerCopy(std::string_view s)
{
    std::string c(s);
    return lowerT(c);
}
std::wstring toLowerCopy(std::wstring_view s)
{
    std::wstring c(s);
    return lowerT(c);
}
std::string toUpperCopy(std::string_view s)
{
    std::string c(s);
    return upperT(c);
}
std::wstring toUpperCopy(std::wstring_view s)
{
    std::wstring c(s);
    return upperT(c);
}

// ---- trimming ------------------------------------------------------------------------------
std::string& trimLeft(std::string& s)
{
    return trimLeftT(s);
}
std::wstring& trimLeft(std::wstring& s)
{
    return trimLeftT(s);
}
std::string& trimRight(std::string& s)
{
    return trimRightT(s);
}
std::wstring& trimRight(std::wstring& s)
{
    return trimRightT(s);
}
std::string& trim(std::string& s)
{
    return trimT(s);
}
std::wstring& trim(std::wstring& s)
{
    return trimT(s);
}
std::string trimLeftCopy(const char* s)
{
    // A null text is treated as empty, here and in the other copying trims.
    std::string c(s ? s : "");
    return trimLeftT(c);
}
std::wstring trimLeftCopy(const wchar_t* s)
{
    std::wstring c(s ? s : L"");
    return trimLeftT(c);
}
std::string trimRightCopy(const char* s)
{
    std::string c(s ? s : "");
    return trimRightT(c);
}
std::wstring trimRightCopy(const wchar_t* s)
{
    std::wstring c(s ? s : L"");
    return trimRightT(c);
}
std::string trimCopy(const char* s)
{
    std::string c(s ? s : "");
    return trimT(c);
}
std::wstring trimCopy(const wchar_t* s)
{
    std::wstring c(s ? s : L"");
    return trimT(c);
}

// ---- formatting ----------------------------------------------------------------------------
void appendFormatV(const char* fmt, va_list args, std::string& out)
{
    appendFormatT(fmt, args, out);
}
void appendFormatV(const wchar_t* fmt, va_list args, std::wstring& out)
{
    appendFormatT(fmt, args, out);
}

// A null format, an encoding error or a result that is too long gives an empty string; there is no
// separate error sign.
std::string format(const char* fmt, ...)
{
    std::string out;
    va_list args;
    va_start(args, fmt);
    appendFormatV(fmt, args, out);
    va_end(args);
    return out;
}

std::wstring format(const wchar_t* fmt, ...)
{
    std::wstring out;
    va_list args;
    va_start(args, fmt);
    appendFormatV(fmt, args, out);
    va_end(args);
    return out;
}

std::string& formatToV(std::string& out, const char* fmt, va_list args)
{
    // Cleared before formatting, so no argument may point into out. When formatting fails, out
    // stays empty.
    out.clear();
    appendFormatV(fmt, args, out);
    return out;
}

std::wstring& formatToV(std::wstring& out, const wchar_t* fmt, va_list args)
{
    out.clear();
    appendFormatV(fmt, args, out);
    return out;
}

std::string& formatTo(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formatToV(out, fmt, args);
    va_end(args);
    return out;
}

std::wstring& formatTo(std::wstring& out, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formatToV(out, fmt, args);
    va_end(args);
    return out;
}

// The text is built in a separate buffer before out is touched, so an argument may point into out.
// When formatting fails, out keeps its old text.
std::string& appendFormat(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    appendFormatV(fmt, args, out);
    va_end(args);
    return out;
}

std::wstring& appendFormat(std::wstring& out, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    appendFormatV(fmt, args, out);
    va_end(args);
    return out;
}

// ---- splitting -----------------------------------------------------------------------------
std::size_t split(std::string_view t, std::string_view d, std::vector<std::string>& out)
{
    return splitT<std::string>(t, d, out);
}
std::size_t split(std::string_view t, std::string_view d, std::list<std::string>& out)
{
    return splitT<std::string>(t, d, out);
}
std::size_t split(std::wstring_view t, std::wstring_view d, std::vector<std::wstring>& out)
{
    return splitT<std::wstring>(t, d, out);
}
std::size_t split(std::wstring_view t, std::wstring_view d, std::list<std::wstring>& out)
{
    return splitT<std::wstring>(t, d, out);
}

// Splits like split, without empty parts, but takes zero-terminated text and gives an empty list
// for a null argument.
std::list<std::string> tokenize(const char* text, const char* delimiters)
{
    std::list<std::string> out;
    if (!text || !delimiters)
        return out;
    // strtok_r writes zeros over the delimiters, so it works on a copy. Its position is kept in
    // save and not in shared state, so calls on other threads do not disturb it.
    std::string copy(text);
    char* save = nullptr;
    for (char* tok = strtok_r(copy.data(), delimiters, &save); tok;
         tok = strtok_r(nullptr, delimiters, &save))
        out.emplace_back(tok);
    return out;
}

std::list<std::wstring> tokenize(const wchar_t* text, const wchar_t* delimiters)
{
    std::list<std::wstring> out;
    if (!text || !delimiters)
        return out;
    std::wstring copy(text);
    wchar_t* save = nullptr;
    for (wchar_t* tok = std::wcstok(copy.data(), delimiters, &save); tok;
         tok = std::wcstok(nullptr, delimiters, &save))
        out.emplace_back(tok);
    return out;
}

// ---- replacement ---------------------------------------------------------------------------
std::size_t replaceAll(std::string_view s, std::string_view r, std::string& target)
{
    return replaceAllT<std::string>(s, r, target);
}
std::size_t replaceAll(std::wstring_view s, std::wstring_view r, std::wstring& target)
{
    return replaceAllT<std::wstring>(s, r, target);
}

// ---- hex -----------------------------------------------------------------------------------
void toHex(const void* bytes, std::size_t length, std::string& out)
{
    // appendHex adds to what is there, so the old content has to go first.
    out.clear();
    platform::appendHex(out, bytes, length);
}

std::string toHex(const void* bytes, std::size_t length)
{
    return platform::hexEncode(bytes, length);
}

std::string toHex(const std::string& bytes)
{
    return platform::hexEncode(bytes);
}

std::size_t fromHex(const char* text, std::size_t length, std::string& out)
{
    // A null text is decoded as an empty one, whatever length was passed.
    return platform::hexDecode(text ? std::string_view(text, length) : std::string_view(), out);
}

std::string fromHex(const std::string& text)
{
    return platform::hexDecode(text);
}

int toHexBuffer(const void* bytes, int length, char* buffer, int capacity, bool lowerCase)
{
    // Two digits per byte and the terminating zero must fit: 3 bytes need a capacity of at least
    // 7. Nothing is written when the result is -1.
    if (!bytes || !buffer || length <= 0 || capacity <= 0 || capacity <= 2 * length)
        return -1;
    char* end = platform::hexEncodeTo(bytes, static_cast<std::size_t>(length), buffer,
                                      lowerCase ? platform::HexCase::Lower : platform::HexCase::Upper);
    *end = '\0';
    // Counts the digits without the terminating zero.
    return 2 * length;
}

// ---- tests ---------------------------------------------------------------------------------
bool startsWith(std::string_view t, std::string_view p, bool ic)
{
    return p.size() <= t.size() && equalFold(t.substr(0, p.size()), p, ic);
}
bool startsWith(std::wstring_view t, std::wstring_view p, bool ic)
{
    return p.size() <= t.size() && equalFold(t.substr(0, p.size()), p, ic);
}
bool endsWith(std::string_view t, std::string_view s, bool ic)
{
    // The size test must come first: with a suffix longer than the text, the subtraction would
    // wrap around and substr would throw.
    return s.size() <= t.size() && equalFold(t.substr(t.size() - s.size()), s, ic);
}
bool endsWith(std::wstring_view t, std::wstring_view s, bool ic)
{
    return s.size() <= t.size() && equalFold(t.substr(t.size() - s.size()), s, ic);
}
int findText(std::string_view t, std::string_view n, int start, bool ic)
{
    return findTextT(t, n, start, ic);
}
int findText(std::wstring_view t, std::wstring_view n, int start, bool ic)
{
    return findTextT(t, n, start, ic);
}

// ---- code pages ----------------------------------------------------------------------------
std::wstring utf8ToWide(std::string_view text)
{
    return decodeAll(text.data(), text.size());
}
std::string wideToUtf8(std::wstring_view text)
{
    return encodeAll(text.data(), text.size());
}

// With a negative length the terminating zero is converted too and needs its place: "abc" takes a
// capacity of 4. With an explicit length no zero is added, so the caller must know where the
// result ends. On false the buffer is untouched.
bool toWideBuffer(const char* text, int length, wchar_t* buffer, int capacity, unsigned codePage)
{
    if (!buffer || capacity <= 0)
        return false;
    if (!text || !codePageSupported(codePage) || length == 0)
        return false;
    const std::wstring w = decodeAll(text, measuredLength(text, length));
    if (w.empty() || w.size() > static_cast<std::size_t>(capacity))
        return false;
    std::wmemcpy(buffer, w.data(), w.size());
    return true;
}

// A negative length takes the text up to its zero, so "" succeeds with an empty result, while an
// explicit length of 0 is a failure. On false, out keeps its value.
bool toWide(const char* text, int length, std::wstring& out, unsigned codePage)
{
    if (!text || !codePageSupported(codePage) || length == 0)
        return false;
    std::wstring w = decodeAll(text, measuredLength(text, length));
    if (w.empty())
        return false;
    if (length < 0)
        w.pop_back(); // the terminating zero
    // Replaced only after decoding has finished, so text may point into the old content of out.
    out = std::move(w);
    return true;
}

// The counterpart of toWideBuffer with the same rules for length and zero. Capacity counts bytes,
// and one wide character can take up to four.
bool toMultiByteBuffer(const wchar_t* text, int length, char* buffer, int capacity, unsigned codePage)
{
    if (!buffer || capacity <= 0)
        return false;
    if (!text || !codePageSupported(codePage) || length == 0)
        return false;
    const std::string s = encodeAll(text, measuredLength(text, length));
    if (s.empty() || s.size() > static_cast<std::size_t>(capacity))
        return false;
    std::memcpy(buffer, s.data(), s.size());
    return true;
}

bool wideToMultiByte(const wchar_t* text, int length, std::string& out, unsigned codePage)
{
    if (!text || !codePageSupported(codePage) || length == 0)
        return false;
    std::string s = encodeAll(text, measuredLength(text, length));
    if (s.empty())
        return false;
    // The terminating zero was encoded as one zero byte at the end; std::string keeps its own.
    if (length < 0)
        s.pop_back();
    out = std::move(s);
    return true;
}

// Always true: an empty text is converted to an empty one, and an unsupported page empties out.
// This differs from wideToMultiByte, which returns false for an unsupported page and leaves out
// alone.
bool wstringToMultiByte(const std::wstring& text, std::string& out, unsigned codePage)
{
    if (!codePageSupported(codePage)) {
        out.clear();
        return true; // nothing measured: empty output
    }
    out = encodeAll(text.data(), text.size());
    return true;
}

std::string toMultiByte(const std::wstring& text, unsigned codePage)
{
    std::string out;
    wstringToMultiByte(text, out, codePage);
    return out;
}

std::string toMultiByte(const wchar_t* text, unsigned codePage)
{
    std::string out;
    // The result is not needed: when the call fails on a null text or an unsupported page, out is
    // still empty.
    wideToMultiByte(text, -1, out, codePage);
    return out;
}

// ---- other ---------------------------------------------------------------------------------
int copySubstring(char* d, int cap, const char* s, int start, int maxCount)
{
    return copySubstringT(d, cap, s, start, maxCount);
}
int copySubstring(wchar_t* d, int cap, const wchar_t* s, int start, int maxCount)
{
    return copySubstringT(d, cap, s, start, maxCount);
}

std::string int64ToString(std::int64_t value)
{
    return std::to_string(static_cast<long long>(value));
}

} // namespace zyn

// Declared outside namespace zyn, unlike its narrow counterpart int64ToString.
std::wstring Int64ToWString(std::int64_t value)
{
    return std::to_wstring(static_cast<long long>(value));
}
