/*
 * Formats traces into a fixed stack buffer and passes the finished text to the debug log.
 */
#include "protocol/DebugOutput.h"

#include "common/Log.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kBufferSize = 4096;

// Appends the formatted text behind `used` characters; false when formatting fails.
bool appendV(char* buffer, int used, const char* format, va_list args)
{
    // Text that does not fit is cut and still terminated; that counts as success, since only a
    // negative result fails.
    return std::vsnprintf(buffer + used, static_cast<size_t>(kBufferSize - used), format, args) >= 0;
}

} // namespace

void DebugOutput(const char* format, ...)
{
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    const bool ok = appendV(buffer, 0, format, args);
    va_end(args);
    if (ok)
        ZYN_LOGD("%s", buffer);
}

void DebugOutputAt(const char* file, int line, const char* format, ...)
{
    char buffer[kBufferSize];
    int used = std::snprintf(buffer, sizeof buffer, "[%s:%d] ", file, line);
    if (used < 0)
        return;
    // snprintf returns the length it wanted, which can exceed the buffer. Capped at 4095, appendV
    // has one byte left and writes just the terminator.
    if (used >= kBufferSize)
        used = kBufferSize - 1;
    va_list args;
    va_start(args, format);
    const bool ok = appendV(buffer, used, format, args);
    va_end(args);
    if (ok)
        ZYN_LOGD("%s", buffer);
}
