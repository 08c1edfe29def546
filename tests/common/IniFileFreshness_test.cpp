// How soon the settings store shows a change: writes through a store at once on every thread,
// changes made behind its back (another program) within kProfileRecheckMs.

#include "common/IniFile.h"
#include "platform/IniProfile.h"

#include "../support/ScratchDir.h"
#include "../support/WithoutFileOverride.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// Longer than the store's delay plus the coarse clock's step.
const auto kPastTheDelay = std::chrono::milliseconds(zyn::platform::kProfileRecheckMs + 30);

// Gives each case an app.ini with Value=old and an empty cache. Values are read through the store,
// but writeRaw changes the file without the store's knowledge.
class IniFreshnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok());
        // The cache belongs to the process, not to one IniFile, so it could still hold entries
        // from earlier cases.
        zyn::platform::clearProfileCache();
        path = scratch.path("app.ini");
        writeRaw(path, "[CONFIG]\nValue=old\n");
    }

    static void writeRaw(const std::string& file, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is in the file when
        // the function returns.
        std::ofstream(file, std::ios::trunc) << text;
    }

    // The fallback "default" differs from the values the cases store, so it shows that the store
    // found no value.
    std::string read(const IniFile& ini) const { return ini.getString("Value", "default", "CONFIG"); }

    zyn::test::ScratchDir scratch{"zyn_ini_fresh"};
    std::string path;
};

TEST_F(IniFreshnessTest, AWriteIsSeenAtOnceOnAnotherThreadAndThroughAnotherStore)
{
    IniFile writer(path);
    IniFile reader(path);
    ASSERT_EQ(read(reader), "old"); // the reader's copy is warm
    for (int round = 0; round < 20; ++round) {
        const std::string value = "v" + std::to_string(round);
        // Joining the thread before the read fixes the order of write and read, so no sleep is
        // needed and a stale value can only come from the store. An ASSERT in the lambda leaves
        // the thread's function, not the test.
        std::thread t([&] { ASSERT_TRUE(writer.setString("Value", value, "CONFIG")); });
        t.join();
        EXPECT_EQ(read(reader), value) << "round " << round;
        std::string seenThere;
        std::thread other([&] { seenThere = read(writer); });
        other.join();
        EXPECT_EQ(seenThere, value) << "round " << round;
    }
}

struct OutsideChange
{
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* expected;
};

class OutsideChangeTest : public IniFreshnessTest, public ::testing::WithParamInterface<OutsideChange>
{};

TEST_P(OutsideChangeTest, IsSeenWithinTheDelayAndStaysSeen)
{
    // Named so that it lives until the end of the test; a temporary would be gone before the first
    // read.
    const zyn::test::WithoutFileOverride asAnyUser; // root too is refused the unreadable file
    ASSERT_TRUE(asAnyUser.ok());
    IniFile ini(path);
    ASSERT_EQ(read(ini), "old");
    GetParam().change(path);
    std::this_thread::sleep_for(kPastTheDelay);
    // The three reads lie half a delay apart, so at least one full recheck period passes between
    // the first and the last: the new value must also survive a refresh.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(ini), GetParam().expected) << "read " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(zyn::platform::kProfileRecheckMs / 2));
    }
    // Gives the file its permissions back after the unreadable case. After the deleted case the
    // call simply fails, and its result is ignored.
    chmod(path.c_str(), 0600);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OutsideChangeTest,
    ::testing::Values(
        // Same length as the old text: only the times and the content tell.
        OutsideChange{"edited_in_place_same_size",
                      [](const std::string& p) {
                          // Opening for both input and output does not truncate, so the 19 new
                          // bytes overwrite the 19 old ones in the same file.
                          std::ofstream(p, std::ios::in | std::ios::out) << "[CONFIG]\nValue=new\n";
                      },
                      "new"},
        OutsideChange{"replaced_by_rename",
                      [](const std::string& p) {
                          // The stream is closed before the rename, so the complete text moves
                          // into place at once, as a different file under the old name.
                          std::ofstream(p + ".tmp") << "[CONFIG]\nValue=renamed\n";
                          ASSERT_EQ(std::rename((p + ".tmp").c_str(), p.c_str()), 0);
                      },
                      "renamed"},
        OutsideChange{"deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, "default"},
        OutsideChange{"made_unreadable", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0), 0); },
                      "default"}),
    [](const ::testing::TestParamInfo<OutsideChange>& info) { return std::string(info.param.name); });

TEST_F(IniFreshnessTest, AFileCreatedAfterAMissingReadIsSeenWithinTheDelay)
{
    const std::string later = scratch.path("later.ini");
    IniFile ini(later);
    // This read makes the store meet the path while it is missing; that finding must not outlast
    // the delay.
    ASSERT_EQ(read(ini), "default");
    writeRaw(later, "[CONFIG]\nValue=created\n");
    std::this_thread::sleep_for(kPastTheDelay);
    EXPECT_EQ(read(ini), "created");
}

TEST_F(IniFreshnessTest, ClearingTheCacheShowsAnOutsideEditAtOnce)
{
    IniFile ini(path);
    ASSERT_EQ(read(ini), "old");
    writeRaw(path, "[CONFIG]\nValue=other program\n");
    // Replaces the wait: the next read has to go back to the file.
    zyn::platform::clearProfileCache();
    EXPECT_EQ(read(ini), "other program");
}

} // namespace
