#pragma once

// Shared set-up of the registry tests: a scratch HOME and settings file, and a pinned time zone.

#include <string>

namespace zyn::test {

// Time zone of every registry test: Central European rules, written out so no zone data is read.
inline constexpr const char* kTestTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Writes a value into the program settings file; an empty value removes its effect.
void setProgramSetting(const std::string& section, const std::string& key, const std::string& value);
// Empties the program settings file.
void clearProgramSettings();

} // namespace zyn::test
