#pragma once

#include "platform/Logger.h"

namespace zyn {

// The text after the last '\' or '/' of a source path (the whole text when it has neither).
const char* logFileBaseName(const char* path);
// The text after the last ':' of a qualified function name (the whole text when it has none).
const char* logFunctionName(const char* qualifiedName);

enum LogLevel { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3 };

} // namespace zyn

// ZYN_LOG(level, "format", args...): nothing is formatted unless the logger's level is at most
// `level`. The function name is the enclosing function's plain name.
#define ZYN_LOG(lvl, ...)                                                                                    \
    do {                                                                                                     \
        ::Logger* zynLogger_ = ::GetLogInstance();                                                           \
        if (zynLogger_ && zynLogger_->level() <= (lvl))                                                      \
            zynLogger_->write(::zyn::logFileBaseName(__FILE__), __LINE__, (lvl),                             \
                              ::zyn::logFunctionName(__func__), __VA_ARGS__);                                \
    } while (0)

#define ZYN_LOGD(...) ZYN_LOG(::zyn::LogDebug, __VA_ARGS__)
#define ZYN_LOGI(...) ZYN_LOG(::zyn::LogInfo, __VA_ARGS__)
#define ZYN_LOGW(...) ZYN_LOG(::zyn::LogWarning, __VA_ARGS__)
#define ZYN_LOGE(...) ZYN_LOG(::zyn::LogError, __VA_ARGS__)
