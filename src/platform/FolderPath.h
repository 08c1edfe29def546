#pragma once

#include <string>

namespace zyn::platform {

// A folder text as the log and crash-report settings give it ("%LOCALAPPDATA%\Tool Log"):
// environment references expanded (expandEnvironmentStrings) and every '\' turned into '/'.
std::string expandFolderPath(const std::string& text);

// The executable's file name up to its first '.' ("tool" for ".../tool.bin.1").
std::string executableNameToFirstDot();

// Creates the folder and its missing parents (new folders get mode 0700); true when it exists
// as a folder afterwards.
bool makeFolders(const std::string& folder);

} // namespace zyn::platform
