#pragma once

#include <string>

namespace zyn::platform {

// Expands "%NAME%" references from the environment and turns '\' into '/'.
// "%LOCALAPPDATA%" stands for $XDG_DATA_HOME, or "$HOME/.local/share" when that is unset;
// an unknown or unset name is left as written (percent signs included).
std::string expandPath(const std::string& text);

// The local application-data folder ("%LOCALAPPDATA%"), without a trailing separator.
std::string localAppDataDir();

// The running executable's absolute path; empty when it cannot be read.
std::string executablePath();

// The executable's file name up to its first '.' ("tool" for ".../tool.bin").
std::string executableBaseName();

// Creates the folder and its missing parents (mode 0700 for new folders); true when it exists.
bool makeDirs(const std::string& folder);

} // namespace zyn::platform
