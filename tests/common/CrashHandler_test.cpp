/*
 * Checks how crash reports are named, the calendar arithmetic for their timestamps, and the
 * reports that real crashes leave on disk. The naming and calendar tests call the functions
 * directly and compare with fixed text or gmtime_r. The CrashReport tests install the handler and
 * crash inside a death-test child, then the parent reads what the child wrote. Both processes must
 * agree on the folder, so it travels in the environment: SetUp sets it before the child starts and
 * TearDown clears it.
 */
#include "common/CrashHandler.h"
#include "common/Thread.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

#include <QDir>
#include <QRegularExpression>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

TEST(CrashFileName, FollowsThePattern)
{
    char name[128];
    const zyn::CrashTime t{2024, 3, 5, 7, 8, 9, 10};
    ASSERT_GT(zyn::formatCrashFileName(name, sizeof name, "Tool", 1234, t), 0u);
    EXPECT_STREQ(name, "Tool.1234.20240305070809.010.dmp");

    // The full name takes 32 characters plus the terminator, so ten bytes cannot hold it: the call
    // returns 0 and leaves an empty string, not a cut-off name.
    char small[10];
    EXPECT_EQ(zyn::formatCrashFileName(small, sizeof small, "Tool", 1234, t), 0u);
    EXPECT_STREQ(small, "");
}

TEST(CrashFileName, HandMadeCalendarAgreesWithTheLibrary)
{
    // Across leap years, century rules and the epoch, with and without an offset.
    const int64_t samples[] = {0,          59,         86399,      86400,        951782400, 951868800,
                               1709622489, 4102444799, 4107542399, 253402300799, -1,        -86401};
    for (int64_t secs : samples) {
        for (long offset : {0L, 3600L, -18000L, 19800L}) {
            // Times before the epoch need rounding down: secs = -1 gives -990 ms, which must
            // become second 59 and 10 ms, while plain integer division would give second 0 and
            // -990 ms.
            const zyn::CrashTime c = zyn::crashTimeFromUnixMs(secs * 1000 + 10, offset);
            // Shifting the seconds first makes gmtime_r, which works in UTC, yield local fields: 0
            // with -18000 is 19:00 on 31 December 1969.
            const time_t shifted = static_cast<time_t>(secs + offset);
            tm g{};
            ASSERT_TRUE(gmtime_r(&shifted, &g));
            EXPECT_EQ(c.year, g.tm_year + 1900) << secs << " " << offset;
            EXPECT_EQ(c.month, g.tm_mon + 1) << secs;
            EXPECT_EQ(c.day, g.tm_mday) << secs;
            EXPECT_EQ(c.hour, g.tm_hour) << secs;
            EXPECT_EQ(c.minute, g.tm_min) << secs;
            EXPECT_EQ(c.second, g.tm_sec) << secs;
            EXPECT_EQ(c.millisecond, 10);
        }
    }
}

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An unmapped address, opaque to the optimiser (and not null, which the undefined-behaviour
// sanitizer would stop before the fault).
int* volatile g_null = reinterpret_cast<int*>(uintptr_t{16});

[[gnu::noinline]] void crashNull()
{
    *g_null = 1;
}

// Volatile, so the compiler must read it on each call and cannot treat the recursion as endless.
volatile bool g_keepGoing = true;

[[gnu::noinline]] int recurse(int depth)
{
    // Each call takes at least 1 KiB of stack, so 8 MiB would be gone within 8192 calls. Adding
    // pad[0] after the inner call returns keeps it from being a tail call that could reuse one
    // frame.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return g_keepGoing ? recurse(depth + 1) + pad[0] : pad[0];
}

class CrashReport : public ::testing::Test
{
protected:
    // The death-test child re-runs this binary up to the crashing statement, SetUp included: it
    // finds the parent's folder in the environment instead of making one of its own.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Under AddressSanitizer the child must leave SIGSEGV and SIGABRT to us.
        setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:detect_stack_use_after_return=0", 1);
        // Likewise under ThreadSanitizer (keeping the options the test run set).
        std::string tsan = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
        // The child inherits this variable and runs SetUp too; the search keeps the options from
        // being added twice. They take effect in the re-run binary, since the sanitizer reads its
        // options at start-up.
        if (tsan.find("handle_segv=0") == std::string::npos) {
            tsan += std::string(tsan.empty() ? "" : ":") + "handle_segv=0:handle_abort=0";
            setenv("TSAN_OPTIONS", tsan.c_str(), 1);
        }
        if (const char* dir = std::getenv("ZYN_CRASH_TEST_DIR")) {
            m_dir = QString::fromLocal8Bit(dir);
        } else {
            m_scratch = std::make_unique<zyn::test::ScratchDir>("zyn_crash");
            ASSERT_TRUE(m_scratch->makeFolder("data"));
            m_dir = QString::fromStdString(m_scratch->path("data"));
            setenv("ZYN_CRASH_TEST_DIR", m_dir.toLocal8Bit().constData(), 1);
        }
        setenv("XDG_DATA_HOME", m_dir.toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // Only the process that made the folder clears the variable. If it stayed set, the next
        // test would take over this folder instead of making its own.
        if (m_scratch)
            unsetenv("ZYN_CRASH_TEST_DIR");
    }

    // The one report the child left, checked against the name pattern.
    std::string onlyReport(const QString& folder, const QString& base)
    {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(',').toStdString();
        // EXPECT_EQ records a failure but does not return, and first() needs a non-empty list.
        if (files.size() != 1)
            return {};
        const QRegularExpression pattern(
            QStringLiteral("^%1\\.\\d+\\.\\d{14}\\.\\d{3}\\.dmp$").arg(QRegularExpression::escape(base)));
        EXPECT_TRUE(pattern.match(files.first()).hasMatch()) << files.first().toStdString();
        return readAll(folder + "/" + files.first());
    }

    std::unique_ptr<zyn::test::ScratchDir> m_scratch; // made by the test process, not its children
    QString m_dir;
};

TEST_F(CrashReport, NullWriteLeavesAReportAndStillDiesBySignal)
{
    // The child must die of the signal itself, so a handler that wrote the report and then exited
    // normally would fail here. The empty pattern accepts any stderr text.
    EXPECT_EXIT(
        {
            zyn::installCrashHandler("Tool", "%LOCALAPPDATA%\\Tool Dump\\");
            crashNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = onlyReport(m_dir + "/Tool Dump", "Tool");
    EXPECT_NE(report.find("SIGSEGV"), std::string::npos) << report;
    // crashNull writes to address 16, which is 0x10, shown padded to 16 hex digits.
    EXPECT_NE(report.find("address: 0x0000000000000010"), std::string::npos) << report;
    EXPECT_NE(report.find("backtrace:"), std::string::npos);
    EXPECT_NE(report.find("memory map:"), std::string::npos);
}

TEST_F(CrashReport, StackOverflowOnAWorkerThreadIsReported)
{
    // The overflowing thread has no stack left for a handler to run on, so a report here shows
    // that the handler works on a separate stack for threads started after the install.
    EXPECT_EXIT(
        {
            zyn::installCrashHandler("", m_dir.toStdString() + "/dumps");
            zyn::Thread worker([] { recurse(0); });
            worker.start(0);
            worker.join(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // An empty base name is the executable's name up to its first '.'.
    onlyReport(m_dir + "/dumps", QStringLiteral(ZYN_TEST_PROGRAM));
}

TEST_F(CrashReport, AbortIsReportedAndEndsTheProcessAsBefore)
{
    EXPECT_EXIT(
        {
            zyn::installCrashHandler("Tool", m_dir.toStdString());
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string report = onlyReport(m_dir, "Tool");
    EXPECT_NE(report.find("SIGABRT"), std::string::npos) << report;
}

TEST_F(CrashReport, AnUnwritableFolderStillLetsTheProcessDie)
{
    // A regular file stands where a parent folder would be needed, so "sub" cannot be created,
    // whatever rights the user running the test has.
    const QString blocker = m_dir + "/file";
    std::ofstream(blocker.toStdString()) << "x";
    EXPECT_EXIT(
        {
            zyn::installCrashHandler("Tool", (blocker + "/sub").toStdString());
            crashNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

} // namespace
