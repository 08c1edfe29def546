#pragma once

// Value conversions of the multicast search result document.

#include <cstdint>
#include <string>

namespace zyn {

// A decimal number from the start of the text: leading blanks and one sign allowed, reading stops
// at the first other character, no digits give 0; values beyond 32 bits saturate.
int32_t searchResultInt(const std::string& text);
// searchResultInt, then the low 16 bits (65616 gives 80).
uint16_t searchResultPort(const std::string& text);
// "YYYY-MM-DD hh:mm:ss" as local time in seconds since 1970; -1 when the text gives no valid time
// or one that does not fit in 32 bits.
int32_t searchResultBootTime(const std::string& text);

} // namespace zyn
