#pragma once

// Logging for the layers above the platform: the macro family of platform/LogMacros.h and the
// level names.

#include "platform/LogMacros.h"

namespace zyn {

enum LogLevel { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3 };

} // namespace zyn
