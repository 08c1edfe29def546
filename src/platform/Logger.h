#pragma once

#include <cstdarg>
#include <memory>
#include <string>

// The logging library: one process-wide logger. A record is written only when the logger's
// level is at most the record's level (0 debug, 1 info, 2 warning, 3 error).
class Logger
{
public:
    virtual ~Logger() = default;

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    // The log folder; environment references such as "%LOCALAPPDATA%" are expanded and both
    // separators are accepted. Records go to a rotating file in that folder from then on; until
    // a folder is set, or when it cannot be created, they go to standard error.
    virtual void setDirectory(const std::string& folder) = 0;
    // The expanded folder last given (empty before the first setDirectory).
    virtual std::string directory() const = 0;
    // The file records currently go to; empty while they go to standard error.
    virtual std::string filePath() const = 0;
    virtual void flush() = 0;

    // Writes one finished record: (source file base name, line, level, function name, text).
    virtual void writeText(const char* file, int line, int level, const char* function,
                           const std::string& text) = 0;

    // printf-style write; the compiler checks every call's format against its arguments.
    void write(const char* file, int line, int level, const char* function, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void vwrite(const char* file, int line, int level, const char* function, const char* format, va_list args)
        __attribute__((format(printf, 6, 0)));
};

// The process-wide logger, created on first use and never destroyed (objects destroyed at exit
// may still log). Its level starts at 1 (info); its file is named after the executable.
Logger* GetLogInstance();

namespace zyn::platform {

// A logger of its own (for tests and tools): level 1, writing to standard error until a folder is
// set; the log file is "<fileBaseName>.log" in that folder.
std::unique_ptr<Logger> createFileLogger(const std::string& fileBaseName);

// Log file rotation: a file is rotated when it reaches this size, keeping this many old files.
constexpr size_t kLogFileMaxBytes = 10 * 1024 * 1024;
constexpr size_t kLogFileCount = 5;

} // namespace zyn::platform
