#pragma once

// A test fixture that sends the process log to a scratch folder of its own, at info level, and
// reads back what was written.

#include "common/FileUtil.h"
#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zyn::test {

// Sends the process log to a scratch folder of the test, at info level.
class ScratchLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/zyn-testlog-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_logDir = dir;
        GetLogInstance()->setDirectory(m_logDir);
        GetLogInstance()->setLevel(1);
    }

    void TearDown() override { zyn::removeDirectory(m_logDir); }

    std::string logText() const
    {
        GetLogInstance()->flush();
        std::ifstream in(GetLogInstance()->filePath());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }

    std::string m_logDir;
};

} // namespace zyn::test
