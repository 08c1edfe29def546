/*
 * Cuts source paths and qualified function names down to their last part for log records,
 * returning a pointer into the caller's string, or "" for null.
 */
#include "platform/LogMacros.h"

#include <cstring>

namespace zyn {

const char* logFileBaseName(const char* path)
{
    if (!path)
        return "";
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

const char* logFunctionName(const char* qualifiedName)
{
    if (!qualifiedName)
        return "";
    const char* colon = std::strrchr(qualifiedName, ':');
    return colon ? colon + 1 : qualifiedName;
}

} // namespace zyn
