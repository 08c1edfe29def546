/*
 * Encodes bytes to Base64 with optional line breaks and decodes it in two ways. The free functions
 * use a default Base64 object, whose output is a single line. The lenient decode skips characters
 * outside the alphabet and stops at the first '='; base64DecodeWhole checks the complete text
 * first and then hands the data characters to that same decoder. Lengths are int inside, so the
 * string_view forms check the size before converting it.
 */
#include "common/Base64.h"

#include <climits>

namespace zyn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable
{
    unsigned char value[128];
};

// Built by the compiler: the table is ready before any code runs, so a decode during the static
// initialisation of another file reads the real values.
constexpr DecodeTable makeDecodeTable()
{
    DecodeTable table{};
    // 255 marks a character outside the alphabet; real values end at 63.
    for (unsigned char& v : table.value)
        v = 255;
    for (int i = 0; i < 64; ++i)
        table.value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return table;
}

constexpr DecodeTable kTable = makeDecodeTable();
static_assert(kTable.value[65] == 0 && kTable.value[47] == 63 && kTable.value[61] == 255); // 'A', '/', '='

// Shared by the buffer and string forms: `put` receives each output character in order.
template <typename Put>
void encodeWith(const unsigned char* p, int length, int lineLength, Put put)
{
    int column = 0;
    auto emitWrapped = [&](char c) {
        // The break is written before the next character, not after a full line, so the output
        // never ends with a line break. encodedLength counts on this.
        if (lineLength > 0 && column == lineLength) {
            put('\r');
            put('\n');
            column = 0;
        }
        put(c);
        ++column;
    };
    int i = 0;
    // Three bytes become four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, which is
    // "TWFu".
    for (; i + 2 < length; i += 3) {
        emitWrapped(kAlphabet[p[i] >> 2]);
        emitWrapped(kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)]);
        emitWrapped(kAlphabet[((p[i + 1] & 15) << 2) | (p[i + 2] >> 6)]);
        emitWrapped(kAlphabet[p[i + 2] & 63]);
    }
    // One byte left over fills two characters and two '=': "M" gives 19 and 16, so "TQ==".
    if (length - i == 1) {
        emitWrapped(kAlphabet[p[i] >> 2]);
        emitWrapped(kAlphabet[(p[i] & 3) << 4]);
        emitWrapped('=');
        emitWrapped('=');
    } else if (length - i == 2) {
        emitWrapped(kAlphabet[p[i] >> 2]);
        emitWrapped(kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)]);
        emitWrapped(kAlphabet[(p[i + 1] & 15) << 2]);
        emitWrapped('=');
    }
}

} // namespace

Base64::Base64() : m_lineLength(INT_MAX)
{}

void Base64::setLineLength(int length)
{
    m_lineLength = length;
}

int Base64::encodedLength(int length) const
{
    if (length <= 0)
        return 0;
    // Computed in 64 bits, since four thirds of a large int length would overflow an int.
    const long long chars = (static_cast<long long>(length) + 2) / 3 * 4;
    long long breaks = 0;
    // Breaks stand only between lines: with a line length of 76, 60 bytes make 80 characters and
    // (80 - 1) / 76 = 1 break, 82 in total, while exactly 76 characters need none.
    if (m_lineLength > 0 && chars > m_lineLength)
        breaks = (chars - 1) / m_lineLength;
    const long long total = chars + 2 * breaks;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int Base64::encode(const void* data, int length, char* out, int capacity) const
{
    if (!out || capacity <= 0)
        return 0;
    // Set first, so that the failing returns below leave an empty string in the buffer.
    out[0] = '\0';
    if (!data || length <= 0)
        return 0;
    const int needed = encodedLength(length);
    // INT_MAX is encodedLength's mark for a result too long for an int. A length equal to the
    // capacity is refused too, because the closing NUL needs a place.
    if (needed == INT_MAX || needed >= capacity)
        return 0;
    int n = 0;
    encodeWith(static_cast<const unsigned char*>(data), length, m_lineLength, [&](char c) { out[n++] = c; });
    out[n] = '\0';
    return n;
}

std::string& Base64::encode(const void* data, int length, std::string& out) const
{
    out.clear();
    if (!data || length <= 0)
        return out;
    out.reserve(static_cast<std::size_t>(encodedLength(length)));
    encodeWith(static_cast<const unsigned char*>(data), length, m_lineLength,
               [&](char c) { out.push_back(c); });
    return out;
}

int Base64::decode(const char* text, int length, void* out, int capacity) const
{
    if (!text || length <= 0 || !out || capacity <= 0)
        return 0;
    unsigned char* dst = static_cast<unsigned char*>(out);
    int written = 0;
    int phase = 0;
    unsigned int current = 0;
    for (int i = 0; i < length && written < capacity; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=')
            break;
        // The range test must come first: the table has only 128 entries.
        if (c >= 0x80 || kTable.value[c] == 255)
            continue;
        const unsigned int v = kTable.value[c];
        // The phase is the position within a group of four, and current holds the bits waiting for
        // the next character. For "TWFu", 19 leaves 76; 22 completes 77 and leaves 96; 5 completes
        // 97 and leaves 64; 46 completes 110. Bits still waiting when the text ends are dropped.
        switch (phase) {
        case 0: current = v << 2; break;
        case 1:
            dst[written++] = static_cast<unsigned char>(current | (v >> 4));
            current = (v & 15) << 4;
            break;
        case 2:
            dst[written++] = static_cast<unsigned char>(current | (v >> 2));
            current = (v & 3) << 6;
            break;
        default: dst[written++] = static_cast<unsigned char>(current | v); break;
        }
        phase = (phase + 1) & 3;
    }
    return written;
}

std::string& Base64::decode(const char* text, int length, std::string& out) const
{
    if (!text || length <= 0) {
        out.clear();
        return out;
    }
    // A character yields at most six bits, so the text's length is always room enough; the string
    // is then cut to the bytes written.
    out.resize(static_cast<std::size_t>(length));
    const int n = decode(text, length, out.data(), length);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int base64Encode(const void* data, int length, char* out, int capacity)
{
    return Base64().encode(data, length, out, capacity);
}

std::string& base64Encode(const void* data, int length, std::string& out)
{
    return Base64().encode(data, length, out);
}

int base64Decode(const char* text, int length, void* out, int capacity)
{
    return Base64().decode(text, length, out, capacity);
}

std::string& base64Decode(const char* text, int length, std::string& out)
{
    return Base64().decode(text, length, out);
}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Longer input gives an empty string.
    if (bytes.size() <= static_cast<std::size_t>(INT_MAX))
        base64Encode(bytes.data(), static_cast<int>(bytes.size()), out);
    return out;
}

std::string base64Decode(std::string_view text)
{
    std::string out;
    if (text.size() <= static_cast<std::size_t>(INT_MAX))
        base64Decode(text.data(), static_cast<int>(text.size()), out);
    return out;
}

bool base64DecodeWhole(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    std::string compact; // the text without its line breaks
    compact.reserve(text.size());
    std::size_t fill = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            continue;
        const auto u = static_cast<unsigned char>(c);
        if (c == '=')
            ++fill;
        else if (fill > 0 || u >= 0x80 || kTable.value[u] == 255)
            return false; // outside the alphabet, or data after the fill
        compact.push_back(c);
    }
    const std::size_t data = compact.size() - fill;
    // Without fill, a remainder of one is refused, since a single character holds only six bits:
    // "TQ" passes, "TWFuT" does not. With fill, at most two '=' may complete a group of four:
    // "TQ==" passes, "TQ=" does not. Empty text counts as whole and gives empty output.
    const bool whole = fill == 0 ? data % 4 != 1 : fill <= 2 && compact.size() % 4 == 0;
    if (!whole)
        return false;
    base64Decode(compact.data(), static_cast<int>(data), out);
    return true;
}

} // namespace zyn
