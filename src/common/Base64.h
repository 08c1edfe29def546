#pragma once

// Base64 of RFC 4648 (standard alphabet, "=" fill) into caller buffers or strings.

#include <string>
#include <string_view>

namespace zyn {

class Base64 final
{
public:
    // No line breaks by default.
    Base64();

    // A CR LF pair goes between every `length` output characters (values below 1 mean none).
    void setLineLength(int length);
    int lineLength() const { return m_lineLength; }

    // Number of characters the encoding of `length` bytes takes, line breaks included.
    int encodedLength(int length) const;

    // Writes the encoding of `length` bytes and a terminating zero into `out`; returns the
    // number of characters written before the zero. When `capacity` cannot hold them and the
    // zero, nothing but an empty text (when capacity > 0) is written and the result is 0.
    int encode(const void* data, int length, char* out, int capacity) const;
    // Clears `out`, then fills it with the encoding.
    std::string& encode(const void* data, int length, std::string& out) const;

    // Decodes text: stops at the first "=", skips every character outside the alphabet (line
    // breaks and spaces included) and drops the bits of an incomplete last byte. Writes at most
    // `capacity` bytes; returns the number written. Never fails.
    int decode(const char* text, int length, void* out, int capacity) const;
    // The same into a string; a length of 0 or less gives an empty output.
    std::string& decode(const char* text, int length, std::string& out) const;

private:
    int m_lineLength;
};

// The same operations with a default coder (no line breaks).
int base64Encode(const void* data, int length, char* out, int capacity);
std::string& base64Encode(const void* data, int length, std::string& out);
int base64Decode(const char* text, int length, void* out, int capacity);
std::string& base64Decode(const char* text, int length, std::string& out);

// Value forms of the two above, for callers that build a text in one expression. Input longer than
// the largest int is refused with an empty result.
std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);

// Decodes a text that is whole Base64 and nothing else, for input that must be Base64 (a device's
// encoded file): alphabet characters in groups of four, the last group possibly ended by one or two
// "=" or left short (two or three characters), with CR and LF allowed between any two characters
// (the line breaks of a wrapping encoder; a space or tab is refused, so words are no Base64). An
// empty text decodes to nothing. A bare word of the alphabet is Base64 all the same. False,
// with `out` cleared, for any other text: a character outside the alphabet, a "=" before the end,
// more "=" than the group takes, a lone last character, or more than the largest int of input.
bool base64DecodeWhole(std::string_view text, std::string& out);

} // namespace zyn
