/*
 * Turns printf-style calls into one-line spdlog records on stderr or in a rotating file. write()
 * hands its arguments to vwrite(), which formats them for writeText(); that escapes control
 * characters and logs through the current sink. Logging starts on stderr, and setDirectory()
 * switches to a file, or back to stderr when the folder or file cannot be opened. A mutex guards
 * the sink, folder and path; the level is only stored here, so callers must compare it before
 * writing.
 */
#include "platform/Logger.h"

#include "platform/FolderPath.h"
#include "platform/TextCore.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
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
    if (!format)
        return;
    char small[512];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first try takes a copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        writeText(file, line, level, function, std::string("<bad log format: ") + format + ">");
        return;
    }
    // n leaves out the closing '\0': 511 characters still fit the 512 bytes, 512 need the heap
    // buffer of 513.
    if (static_cast<size_t>(n) < sizeof small) {
        writeText(file, line, level, function, std::string(small, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    writeText(file, line, level, function, std::string(big.data(), static_cast<size_t>(n)));
}

namespace zyn::platform {
namespace {

spdlog::level::level_enum toSpd(int level)
{
    switch (level) {
    case 0: return spdlog::level::debug;
    case 1: return spdlog::level::info;
    case 2: return spdlog::level::warn;
    default: return spdlog::level::err;
    }
}

// One record is one line: line breaks and other control characters in the text (which may come
// from a device) are written escaped, so no text can forge a record of its own.
std::string oneLine(const std::string& text)
{
    // Tabs pass, and so do bytes from 0x80 up, which keeps UTF-8 whole; without the cast a signed
    // char would make them negative and so control characters.
    size_t i = 0;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) >= 0x20 || text[i] == '\t')
           && text[i] != 0x7f)
        ++i;
    if (i == text.size())
        return text;
    std::string out(text, 0, i);
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            out += "\\x";
            out += platform::hexDigit(c >> 4);
            out += platform::hexDigit(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%L] [%t] %s:%# %!: %v";

class SpdLogger final : public Logger
{
public:
    explicit SpdLogger(std::string fileBaseName) : m_fileBaseName(std::move(fileBaseName))
    {
        // Without a name the log file would be called just ".log".
        if (m_fileBaseName.empty())
            m_fileBaseName = "zyn";
        m_logger = makeStderrLogger();
    }

    int level() const override { return m_level.load(std::memory_order_relaxed); }
    void setLevel(int level) override { m_level.store(level, std::memory_order_relaxed); }

    void setDirectory(const std::string& folder) override
    {
        std::string dir = expandFolderPath(folder);
        // A path such as "/a/b//" becomes "/a/b"; a lone "/" stays, since an empty string would
        // count as a failed folder.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // Built before the lock is taken, so opening files does not hold up threads that are
        // logging.
        std::shared_ptr<spdlog::logger> logger;
        std::string path;
        if (!dir.empty() && makeFolders(dir)) {
            path = dir + "/" + m_fileBaseName + ".log";
            try {
                // spdlog counts only the rotated files here, so kLogFileCount - 1 plus the live
                // file makes kLogFileCount.
                auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kLogFileMaxBytes,
                                                                                   kLogFileCount - 1);
                logger = std::make_shared<spdlog::logger>("zyn", std::move(sink));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "log: cannot open %s: %s\n", path.c_str(), e.what());
                logger.reset();
            }
        } else {
            std::fprintf(stderr, "log: cannot create the folder \"%s\"; logging to stderr\n", dir.c_str());
        }
        if (logger) {
            configure(*logger);
        } else {
            // An empty path shows that records go to stderr; m_dir still takes the requested
            // folder.
            path.clear();
            logger = makeStderrLogger();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dir = dir;
        m_path = path;
        m_logger = std::move(logger);
    }

    std::string directory() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dir;
    }

    std::string filePath() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }

    void flush() override
    {
        if (auto logger = current())
            logger->flush();
    }

    void writeText(const char* file, int line, int level, const char* function,
                   const std::string& text) override
    {
        auto logger = current();
        if (!logger)
            return;
        const std::string clean = oneLine(text);
        try {
            // The text is finished: it goes in as the message itself, never as a format.
            logger->log(spdlog::source_loc{file ? file : "", line, function ? function : ""}, toSpd(level),
                        spdlog::string_view_t(clean.data(), clean.size()));
        } catch (...) {
            // A full disk or a failed rotation must not take the caller down.
        }
    }

private:
    static void configure(spdlog::logger& logger)
    {
        logger.set_pattern(kPattern);
        logger.set_level(spdlog::level::trace); // the threshold is ours
        logger.flush_on(spdlog::level::trace); // every record reaches the file at once
    }

    static std::shared_ptr<spdlog::logger> makeStderrLogger()
    {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto logger = std::make_shared<spdlog::logger>("zyn", std::move(sink));
        configure(*logger);
        return logger;
    }

    // Hands out a counted copy, so a record is written without holding m_mutex and a logger
    // replaced meanwhile by setDirectory() lives until that write ends.
    std::shared_ptr<spdlog::logger> current() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logger;
    }

    // Starting at 1 keeps debug records off until setLevel(0); being atomic, it is read without
    // the mutex.
    std::atomic<int> m_level{1};
    std::string m_fileBaseName;
    // Guards the three members below; m_fileBaseName changes only in the constructor and needs no
    // lock.
    mutable std::mutex m_mutex;
    std::shared_ptr<spdlog::logger> m_logger;
    std::string m_dir;
    std::string m_path;
};

} // namespace

std::unique_ptr<Logger> createFileLogger(const std::string& fileBaseName)
{
    return std::make_unique<SpdLogger>(fileBaseName);
}

} // namespace zyn::platform

// Concurrent first calls wait for one construction, as C++ guarantees for function-local statics;
// records then go to stderr until setDirectory() opens a file.
Logger* GetLogInstance()
{
    // Intentionally never destroyed: objects destroyed at exit may still log.
    static Logger* const instance =
        zyn::platform::createFileLogger(zyn::platform::executableNameToFirstDot()).release();
    return instance;
}
