#pragma once

class IniFile;

namespace zyn {

// The log level is a setting of the program settings file: [CONFIG] LogLevel, 0 debug, 1 info,
// 2 warning, 3 error; default 1. Values outside 0..3 are taken as the nearest level.
inline constexpr const char* kLogLevelSection = "CONFIG";
inline constexpr const char* kLogLevelKey = "LogLevel";
inline constexpr int kDefaultLogLevel = 1;

int logLevelSetting(const IniFile& settings);

// Sets the process logger's level from the settings (start-up calls it once the program
// settings file is selected).
void applyLogLevelSetting(const IniFile& settings);

} // namespace zyn
