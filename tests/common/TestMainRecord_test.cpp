// The test main's records: runs that started no thread and no process (the ThreadSanitizer pass of
// scripts/test leaves those cases out, so a case recorded wrongly would lose its check), runs
// that mostly waited (that pass runs them beside the others) and the files whose cases a run
// started (the AddressSanitizer pass fails when a file listed for it started none).

#include "../support/NamedRows.h"
#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace zyn::test {
namespace {

struct RecordRow
{
    const char* name;
    std::vector<std::string> arguments; // after the program's name
    int exitCode;
    const char* recorded; // the one-thread record's whole text; "" when nothing may be recorded
    const char* waited = ""; // the record of runs that mostly waited
};

void PrintTo(const RecordRow& row, std::ostream* os)
{
    *os << row.name;
}

// Runs the probe program as "probe" with the record folder as its only environment (both
// records), its output thrown away; its exit code, or -1.
int runProbe(const std::vector<std::string>& arguments, const std::string& folder)
{
    std::vector<std::string> words{"probe"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string record = "ZYN_TEST_THREAD_RECORD=" + folder;
    std::string files = "ZYN_TEST_FILE_RECORD=" + folder;
    char* const environment[] = {record.data(), files.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, ZYN_TEST_MAIN_PROBE, &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string readAll(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string only(const char* cases)
{
    return std::string("--gtest_filter=") + cases;
}

class RecordTable : public ::testing::TestWithParam<RecordRow>
{};

TEST_P(RecordTable, RecordsOnlyPassingCasesThatStartedNoThreadAndNoProcessOrMostlyWaited)
{
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const RecordRow& row = GetParam();
    EXPECT_EQ(runProbe(row.arguments, scratch.path()), row.exitCode);
    EXPECT_EQ(readAll(scratch.path("probe.txt")), row.recorded);
    EXPECT_EQ(readAll(scratch.path("probe.waits.txt")), row.waited);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordTable,
    ::testing::Values(
        RecordRow{"one thread", {only("Probe.StaysInOneThread")}, 0, "Probe.StaysInOneThread\n"},
        RecordRow{"two cases in one run",
                  {only("Probe.StaysInOneThread:Probe.AlsoStaysInOneThread")},
                  0,
                  "Probe.StaysInOneThread\nProbe.AlsoStaysInOneThread\n"},
        RecordRow{"a thread", {only("Probe.StartsAThread")}, 0, ""},
        RecordRow{"a process waited for", {only("Probe.StartsAProcessAndWaitsForIt")}, 0, ""},
        RecordRow{"a process left unreaped", {only("Probe.LeavesAProcessUnreaped")}, 0, ""},
        RecordRow{"a failure", {only("Probe.Fails")}, 1, ""},
        RecordRow{"a skip", {only("Probe.Skips")}, 0, ""},
        RecordRow{"a listing", {"--gtest_list_tests"}, 0, ""},
        RecordRow{"a long wait", {only("Probe.WaitsLong")}, 0, "Probe.WaitsLong\n", "Probe.WaitsLong\n"},
        RecordRow{"a long computation", {only("Probe.ComputesLong")}, 0, "Probe.ComputesLong\n", ""},
        RecordRow{"a long wait beside a thread",
                  {only("Probe.WaitsLongBesideAThread")},
                  0,
                  "",
                  "Probe.WaitsLongBesideAThread\n"}),
    RowName());

TEST(RecordAppends, TwoRunsOfOneProgramAddTheirCasesToOneFile)
{
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    ASSERT_EQ(runProbe({only("Probe.StaysInOneThread")}, scratch.path()), 0);
    ASSERT_EQ(runProbe({only("Probe.AlsoStaysInOneThread")}, scratch.path()), 0);
    EXPECT_EQ(readAll(scratch.path("probe.txt")), "Probe.StaysInOneThread\nProbe.AlsoStaysInOneThread\n");
}

struct FileRecordRow
{
    const char* name;
    std::vector<std::string> arguments; // after the program's name
    const char* recorded; // the file record's whole text
};

void PrintTo(const FileRecordRow& row, std::ostream* os)
{
    *os << row.name;
}

class FileRecordTable : public ::testing::TestWithParam<FileRecordRow>
{};

// Every case that started names its file, once, whatever its result; a listing names none.
TEST_P(FileRecordTable, NamesTheFileOfTheCasesThatStarted)
{
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const FileRecordRow& row = GetParam();
    runProbe(row.arguments, scratch.path());
    EXPECT_EQ(readAll(scratch.path("probe.files.txt")), row.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileRecordTable,
    ::testing::Values(FileRecordRow{"a pass", {only("Probe.StaysInOneThread")}, "test_main_probe\n"},
                      FileRecordRow{"two cases of one file",
                                    {only("Probe.StaysInOneThread:Probe.StartsAThread")},
                                    "test_main_probe\n"},
                      FileRecordRow{"a failure", {only("Probe.Fails")}, "test_main_probe\n"},
                      FileRecordRow{"a skip", {only("Probe.Skips")}, "test_main_probe\n"},
                      FileRecordRow{"no case chosen", {only("Probe.NoSuchCase")}, ""},
                      FileRecordRow{"a listing", {"--gtest_list_tests"}, ""}),
    RowName());

} // namespace
} // namespace zyn::test
