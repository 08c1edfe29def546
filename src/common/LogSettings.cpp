/*
 * Reads the log level through IniFile and passes it, clamped, to the process logger.
 */
#include "common/LogSettings.h"

#include "common/IniFile.h"
#include "common/Log.h"

#include <string>

namespace zyn {

int logLevelSetting(const IniFile& settings)
{
    const int level =
        settings.getInt(std::string(kLogLevelKey), kDefaultLogLevel, std::string(kLogLevelSection));
    return level < LogDebug ? LogDebug : level > LogError ? LogError : level;
}

void applyLogLevelSetting(const IniFile& settings)
{
    // With no logger instance the call does nothing, and the level is not kept for later.
    if (Logger* logger = GetLogInstance())
        logger->setLevel(logLevelSetting(settings));
}

} // namespace zyn
