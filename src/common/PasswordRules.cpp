#include "common/PasswordRules.h"

#include <cstddef>
#include <initializer_list>

namespace zyn {

namespace {

// The character classes a rule asks for. Other characters (space, control codes, bytes of
// non-ASCII text) count towards the length and satisfy no class.
enum CharClass : unsigned {
    kUpper = 1u,
    kLower = 2u,
    kDigit = 4u,
    kSpecial = 8u, // the 32 printable ASCII punctuation characters
};

unsigned classOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return kUpper;
    if (c >= 'a' && c <= 'z')
        return kLower;
    if (c >= '0' && c <= '9')
        return kDigit;
    if (c >= '!' && c <= '~')
        return kSpecial; // printable, and neither a letter nor a digit
    return 0;
}

// A rule holds when the length is within the bounds, the text has no line break, and for each
// entry of `needs` at least one character of one of its classes occurs.
//
// The rules were once regular expressions of the form ^(?=.*?[class])....{min,max}$: '.' takes
// every byte but a line feed or carriage return, and bounds that are negative or the wrong way
// round make no valid pattern, which graded every text false. The scan keeps those answers, and
// grades any length (a pattern with a large maximum could not be built, and a long text overflowed
// the stack of the expression engine).
bool graded(const std::string& text, int64_t minLength, int64_t maxLength,
            std::initializer_list<unsigned> needs)
{
    if (minLength < 0 || maxLength < minLength)
        return false;
    const auto length = static_cast<int64_t>(text.size());
    if (length < minLength || length > maxLength)
        return false;
    unsigned found = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            return false;
        found |= classOf(c);
    }
    for (const unsigned need : needs)
        if ((found & need) == 0)
            return false;
    return true;
}

} // namespace

bool isStrongPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return graded(text, minLength, maxLength, {kUpper, kLower, kDigit, kSpecial});
}

bool isMediumPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return graded(text, minLength, maxLength, {kUpper | kLower | kSpecial, kDigit});
}

bool isWeakPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return graded(text, minLength, maxLength, {kUpper | kLower | kDigit | kSpecial});
}

} // namespace zyn
