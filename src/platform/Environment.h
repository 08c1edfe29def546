#pragma once

#include <string>

namespace zyn::platform {

// The per-user data folder that stands in for the local application-data folder:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share when HOME is absolute.
// Empty when neither is set. No trailing '/'.
std::string localAppDataDirectory();

// Expands "%NAME%" references: a set variable gives its value, "%LOCALAPPDATA%" gives
// localAppDataDirectory() when the variable is unset, anything else stays as written.
std::string expandEnvironmentStrings(const std::string& text);

// The full path of the running executable (from /proc/self/exe); empty when unreadable.
std::string executablePath();

} // namespace zyn::platform
