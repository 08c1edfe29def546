#pragma once

#include <cstdarg>
#include <string>

// The logging library: one process-wide logger. A record is written only when the logger's
// level is at most the record's level (0 debug, 1 info, 2 warning, 3 error).
class Logger {
public:
    virtual ~Logger() = default;

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    // The log folder; environment references such as "%LOCALAPPDATA%" are expanded and both
    // separators are accepted.
    virtual void setDirectory(const std::string& folder) = 0;
    virtual std::string directory() const = 0;

    // Writes one finished record: (source file base name, line, level, function name, text).
    virtual void writeText(const char* file, int line, int level, const char* function,
                           const std::string& text) = 0;

    // printf-style write; the compiler checks every call's format against its arguments.
    void write(const char* file, int line, int level, const char* function, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void vwrite(const char* file, int line, int level, const char* function, const char* format,
                va_list args) __attribute__((format(printf, 6, 0)));
};

// The process-wide logger, created on first use and never destroyed (objects destroyed at exit
// may still log).
Logger* GetLogInstance();
