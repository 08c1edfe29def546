#include "platform/Logger.h"

#include <cstdio>
#include <mutex>
#include <vector>

void Logger::write(const char* file, int line, int level, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(file, line, level, function, format, args);
    va_end(args);
}

void Logger::vwrite(const char* file, int line, int level, const char* function, const char* format,
                    va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        writeText(file, line, level, function, std::string("<bad log format: ") + format + ">");
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        writeText(file, line, level, function, std::string(small, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    writeText(file, line, level, function, std::string(big.data(), static_cast<size_t>(n)));
}

namespace {

// Until the file logger exists: warnings and errors to standard error.
class StderrLogger final : public Logger {
public:
    int level() const override { return m_level; }
    void setLevel(int level) override { m_level = level; }
    void setDirectory(const std::string& folder) override { m_dir = folder; }
    std::string directory() const override { return m_dir; }
    void writeText(const char* file, int line, int level, const char* function,
                   const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "[%d] %s:%d %s: %s\n", level, file, line, function, text.c_str());
    }

private:
    std::mutex m_mutex;
    int m_level = 2;
    std::string m_dir;
};

} // namespace

Logger* GetLogInstance()
{
    static Logger* const instance = new StderrLogger();   // intentionally never destroyed
    return instance;
}
