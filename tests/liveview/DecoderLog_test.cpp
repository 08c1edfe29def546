// Decoder messages reach the process log: the H.265 codec's log function with its level
// mapping, and libavcodec's own warnings and errors through it.

#include "liveview/CHisi_VideoCodecH265.h"
#include "liveview/LavcVideoCodec.h"

#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

// Sends the process log to a temporary directory, produces messages through HW265D_Log, av_log or
// the start of the H.265 codec, and reads the log file back to check them. The logger is one
// instance shared by the whole process, so SetUp points it at a new directory before each test.
// The tests find their own lines by a text that is unique to them.
class DecoderLog : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_logger = GetLogInstance();
        m_logger->setDirectory(m_tmp.path().toStdString());
        ASSERT_FALSE(m_logger->filePath().empty());
        // At level 0 debug lines are written too, which the "[D]" check relies on.
        m_logger->setLevel(0);
    }

    // The flush must come before the read, or lines still held by the logger would be missing. The
    // file is opened anew on each call, so later messages are seen as well.
    std::string text()
    {
        m_logger->flush();
        std::ifstream in(m_logger->filePath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The log line that holds `needle`, or an empty text.
    std::string lineWith(const std::string& needle)
    {
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);)
            if (line.find(needle) != std::string::npos)
                return line;
        return {};
    }

    QTemporaryDir m_tmp;
    Logger* m_logger = nullptr;
};

TEST_F(DecoderLog, KitLevelsMapToLogLevels)
{
    CHisi_VideoCodecH265::HW265D_Log(0, 0, "kit %s", "zero");
    CHisi_VideoCodecH265::HW265D_Log(0, 1, "kit %s", "one");
    CHisi_VideoCodecH265::HW265D_Log(0, 2, "kit %s", "two");
    CHisi_VideoCodecH265::HW265D_Log(0, 3, "kit %s", "three");
    // A message that was not logged gives an empty line, in which the tag isn't found either, so
    // this fails for a missing line as well as a wrong level.
    EXPECT_NE(lineWith("kit zero").find("[E]"), std::string::npos) << text();
    EXPECT_NE(lineWith("kit one").find("[W]"), std::string::npos) << text();
    EXPECT_NE(lineWith("kit two").find("[I]"), std::string::npos) << text();
    EXPECT_NE(lineWith("kit three").find("[D]"), std::string::npos) << text();
    EXPECT_NE(lineWith("kit zero").find("HW265D_Log: kit zero"), std::string::npos) << text();
}

TEST_F(DecoderLog, AMessageIsCutAt1024Bytes)
{
    const std::string longText(2000, 'x');
    CHisi_VideoCodecH265::HW265D_Log(0, 0, "%s", longText.c_str());
    const std::string line = lineWith("xxxx");
    // Of the 2000 characters 1023 remain, which together with a terminating zero make 1024 bytes.
    EXPECT_NE(line.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(line.find(std::string(1024, 'x')), std::string::npos);
}

TEST_F(DecoderLog, LibavcodecWarningsAndErrorsGoThroughTheKitLog)
{
    // This has to come before the av_log calls, since it is what leads libavcodec's messages to
    // the process log.
    zyn::installLavcLog();
    av_log(nullptr, AV_LOG_ERROR, "lavc error %d\n", 1);
    av_log(nullptr, AV_LOG_WARNING, "lavc warning %d\n", 2);
    av_log(nullptr, AV_LOG_INFO, "lavc info %d\n", 3);
    const std::string error = lineWith("lavc error 1");
    EXPECT_NE(error.find("[E]"), std::string::npos) << text();
    EXPECT_NE(error.find("HW265D_Log"), std::string::npos) << text();
    EXPECT_TRUE(error.ends_with("lavc error 1")) << error; // the line break is not kept
    EXPECT_NE(lineWith("lavc warning 2").find("[W]"), std::string::npos) << text();
    // The logger itself is at level 0 and would write this line, so the message is dropped before
    // it gets there.
    EXPECT_TRUE(lineWith("lavc info 3").empty()) << text();
}

TEST_F(DecoderLog, TheH265BeginLogsLibavcodecsVersion)
{
    CHisi_VideoCodecH265 codec;
    zyn::PictureFormat format{40, 320, 240, 1, 16};
    EXPECT_EQ(codec.decBegin(format, format), 0);
    // The version comes from the library at run time as one packed number, which the macros split.
    // For example 60.3.100 is packed as 60 * 65536 + 3 * 256 + 100 and logged as "version:
    // 60.3.100".
    const unsigned v = avcodec_version();
    const std::string want = "version: " + std::to_string(AV_VERSION_MAJOR(v)) + "."
                             + std::to_string(AV_VERSION_MINOR(v)) + "."
                             + std::to_string(AV_VERSION_MICRO(v));
    EXPECT_NE(lineWith(want).find("[I]"), std::string::npos) << text();
    codec.decEnd();
}

} // namespace
