#pragma once

// The one family of logging macros, for every layer (the platform stand-ins included). Nothing is
// formatted unless the process logger exists and its level is at most the record's level; the
// format is printf-style and checked by the compiler against its arguments.
//
//   ZYN_LOG(level, "format", args...)           the enclosing function's plain name
//   ZYN_LOG_IF(condition, level, "format", ...)  the same, only while `condition` holds (a switch
//                                                chosen at run time, such as an object's logging)
//   ZYN_LOG_AS(level, function, "format", ...)   a record under a name the caller gives
//   ZYN_LOGD/I/W/E(...)                           ZYN_LOG at levels 0..3

#include "platform/Logger.h"

namespace zyn {

// The text after the last '\' or '/' of a source path (the whole text when it has neither).
const char* logFileBaseName(const char* path);
// The text after the last ':' of a qualified function name (the whole text when it has none).
const char* logFunctionName(const char* qualifiedName);

} // namespace zyn

#define ZYN_LOG_AS(lvl, function, ...)                                                                       \
    do {                                                                                                     \
        ::Logger* zynLogger_ = ::GetLogInstance();                                                           \
        if (zynLogger_ && zynLogger_->level() <= (lvl))                                                      \
            zynLogger_->write(::zyn::logFileBaseName(__FILE__), __LINE__, (lvl),                             \
                              ::zyn::logFunctionName(function), __VA_ARGS__);                                \
    } while (0)

#define ZYN_LOG(lvl, ...) ZYN_LOG_AS(lvl, __func__, __VA_ARGS__)

#define ZYN_LOG_IF(condition, lvl, ...)                                                                      \
    do {                                                                                                     \
        if (condition)                                                                                       \
            ZYN_LOG(lvl, __VA_ARGS__);                                                                       \
    } while (0)

#define ZYN_LOGD(...) ZYN_LOG(0, __VA_ARGS__)
#define ZYN_LOGI(...) ZYN_LOG(1, __VA_ARGS__)
#define ZYN_LOGW(...) ZYN_LOG(2, __VA_ARGS__)
#define ZYN_LOGE(...) ZYN_LOG(3, __VA_ARGS__)
