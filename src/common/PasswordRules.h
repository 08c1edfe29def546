#pragma once

// Password-strength rules: whole-text checks with caller-given length bounds
// (bytes of the narrow text). A text outside [minLength, maxLength] fails every rule, and so does a
// text holding a line feed or carriage return, and any text when minLength is negative or above
// maxLength. One linear scan of the text: any bounds and any length can be graded.

#include <cstdint>
#include <string>

namespace zyn {

// An upper-case letter, a lower-case letter, a digit and a special character (the 32 printable
// ASCII punctuation characters).
bool isStrongPassword(const std::string& text, int64_t minLength, int64_t maxLength);
// A letter or special character, and a digit.
bool isMediumPassword(const std::string& text, int64_t minLength, int64_t maxLength);
// A letter, digit or special character.
bool isWeakPassword(const std::string& text, int64_t minLength, int64_t maxLength);

} // namespace zyn
