/*
 * Checks the logging helpers from three sides: how paths and function names are shortened, whether
 * the macros skip their arguments below the level, and what ends up in a log file. The file tests
 * share a fixture that makes a fresh user data folder, point a logger into it, write records,
 * flush and then search the file's text. Flushing comes before reading because the comparison
 * needs the records to be in the file. Two tests work on the logger from GetLogInstance, which
 * outlives them.
 */
#include "common/Log.h"
#include "common/LogMask.h"
#include "common/ThreadDispatcher.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened yields an empty string, so a missing log shows up as a failed
// search for the expected text.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LogNames, FileBaseNameAndFunctionName)
{
    // Either slash ends a folder name and the last one of both kinds counts: the Mixed.cpp row is
    // cut at its final backslash although a forward slash stands earlier.
    struct Case
    {
        const char* in;
        const char* base;
    } cases[] = {
        {"src/common/App.cpp", "App.cpp"},
        {"C:\\work\\src/common\\Mixed.cpp", "Mixed.cpp"},
        {"c:/a\\b/c.cpp", "c.cpp"},
        {"plain.cpp", "plain.cpp"},
        {"dir/", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zyn::logFileBaseName(c.in), c.base) << c.in;
    EXPECT_STREQ(zyn::logFunctionName("zyn::App::IsRunning"), "IsRunning");
    EXPECT_STREQ(zyn::logFunctionName("main"), "main");
    // EXPECT_STREQ tells a null pointer from "", so this pins that a null path gives an empty
    // text.
    EXPECT_STREQ(zyn::logFileBaseName(nullptr), "");
}

// Passed as a macro argument, counted() raises this number only if the macro evaluates its
// arguments.
int g_formatted = 0;
const char* counted(const char* text)
{
    ++g_formatted;
    return text;
}

TEST(LogMacro, NothingIsEvaluatedBelowTheThreshold)
{
    Logger* logger = GetLogInstance();
    // The level stays set on the shared logger, so it is put back at the end for the tests that
    // follow.
    const int saved = logger->level();
    logger->setLevel(zyn::LogError);
    g_formatted = 0;
    ZYN_LOGW("%s", counted("dropped"));
    ZYN_LOGI("%s", counted("dropped"));
    EXPECT_EQ(g_formatted, 0);
    ZYN_LOGE("%s", counted("written"));
    EXPECT_EQ(g_formatted, 1);
    logger->setLevel(saved);
}

class FileLogger : public ::testing::Test
{
protected:
    // A failed assertion in SetUp keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(m_scratch.makeFolder("data")); }
    // The user data folder (XDG_DATA_HOME), which %LOCALAPPDATA% names.
    std::string root() const { return m_scratch.path("data"); }

    zyn::test::ScratchDir m_scratch{"zyn_log"};
};

TEST_F(FileLogger, ExpandsTheFolderAndWritesOneLinePerRecord)
{
    auto logger = zyn::platform::createFileLogger("tool");
    logger->setDirectory("%LOCALAPPDATA%\\Tool Log");
    EXPECT_EQ(logger->directory(), root() + "/Tool Log");
    ASSERT_EQ(logger->filePath(), root() + "/Tool Log/tool.log");

    logger->setLevel(0);
    logger->write("App.cpp", 42, 1, "load", "version: %s, id: 0x%04x", "1.2.3.4", 1033);
    // Texts are finished before the library sees them: braces are not a format, and a line
    // break from a device cannot start a record of its own.
    logger->write("Dev.cpp", 7, 3, "parse", "name: %s", "{} {0}\nFAKE 2024 [E] forged");
    logger->flush();

    const std::string text = readAll(logger->filePath());
    // 1033 is 0x409, which the width of four pads to 0x0409.
    EXPECT_NE(text.find("App.cpp:42 load: version: 1.2.3.4, id: 0x0409"), std::string::npos) << text;
    EXPECT_NE(text.find("Dev.cpp:7 parse: name: {} {0}\\nFAKE 2024 [E] forged"), std::string::npos) << text;
    // Two records, two line breaks: the one inside the device name was written as a backslash and
    // an n.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(FileLogger, AFolderThatCannotBeMadeFallsBackToStandardError)
{
    // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
    // rights the test runs with.
    const std::string blocker = root() + "/file";
    std::ofstream(blocker) << "x";
    auto logger = zyn::platform::createFileLogger("tool");
    logger->setDirectory(blocker + "/sub");
    EXPECT_TRUE(logger->filePath().empty());
    logger->write("a.cpp", 1, 3, "f", "still running %d", 1); // must not crash
    SUCCEED();
}

TEST_F(FileLogger, FoundationErrorsReachTheProcessLogger)
{
    Logger* logger = GetLogInstance();
    logger->setDirectory(root() + "/proc-log");
    ASSERT_FALSE(logger->filePath().empty());
    // The call returns true even though no thread has this key; the log record is what tells of
    // the failure.
    EXPECT_TRUE(ThreadDispatcher::instance().postIfOtherThread(987654, [] {}));
    logger->flush();
    const std::string text = readAll(logger->filePath());
    EXPECT_NE(text.find("no thread for key 987654"), std::string::npos) << text;
}

TEST_F(FileLogger, AMaskedBodyCarriesNoPassword)
{
    auto logger = zyn::platform::createFileLogger("tool");
    logger->setDirectory(root());
    const std::string body = "<request><token>tk-7f3a</token><content><userName><![CDATA[admin]]></userName>"
                             "<password><![CDATA[S3cret!pw]]></password></content></request>";
    const std::string cookie = "Cookie: sessionId=ab12cd34; lang=en";
    logger->write("NVR.cpp", 1, 1, "request", "post api: %s, data:\n%s\n%s", "doLogin",
                  zyn::maskSecrets(body).c_str(), zyn::maskSecrets(cookie).c_str());
    logger->write("Probe.cpp", 2, 1, "probe", "user: %s, password: %s", "admin",
                  zyn::maskSecret("S3cret!pw").c_str());
    logger->flush();
    const std::string text = readAll(logger->filePath());
    EXPECT_EQ(text.find("S3cret!pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("tk-7f3a"), std::string::npos) << text;
    EXPECT_EQ(text.find("ab12cd34"), std::string::npos) << text;
    // An empty file would pass the three absence checks above, so these two also prove that the
    // records were written.
    EXPECT_NE(text.find("admin"), std::string::npos) << text;
    EXPECT_NE(text.find("lang=en"), std::string::npos) << text;
}

} // namespace
