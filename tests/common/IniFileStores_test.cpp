// The two process-wide settings stores. CTest runs every case in a process of its own, so each
// case here is the first user of its store.
#include "common/FileUtil.h"
#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string makeScratch()
{
    char tmpl[] = "/tmp/zyn_stores_XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

} // namespace

// Start-up names "app.ini" before anything reads a setting; the first name wins for good.
TEST(IniFileStoresTest, ProgramIniKeepsTheFirstName)
{
    const std::string dir = makeScratch();
    ASSERT_FALSE(dir.empty());
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::ofstream(dir + "/app.ini") << "[CONFIG]\nAppId=Here\n";

    IniFile& first = IniFile::programIni("app.ini");
    EXPECT_EQ(first.path(), dir + "/app.ini");
    EXPECT_EQ(first.getString("AppId", "", "CONFIG"), "Here");
    EXPECT_EQ(&IniFile::programIni("other.ini"), &first);
    EXPECT_EQ(&IniFile::programIni(), &first);
    EXPECT_EQ(&IniFile::programIniInstance(), &first);
    EXPECT_EQ(&getAppIni(nullptr), &first);
    EXPECT_EQ(first.path(), dir + "/app.ini");

    ASSERT_EQ(chdir(cwd), 0);
    zyn::removeDirectory(dir);
}

TEST(IniFileStoresTest, ProgramIniWithoutNameUsesTheExecutableName)
{
    IniFile& store = IniFile::programIniInstance();
    // no such file in the current folder: it lies beside the executable
    EXPECT_EQ(store.path(), zyn::moduleDirectory() + zyn::executableBaseName() + ".ini");
    EXPECT_EQ(zyn::executableBaseName(), "common_IniFileStores_test");
}

TEST(IniFileStoresTest, UserConfigLivesInTheUserDataFolder)
{
    const std::string dir = makeScratch();
    ASSERT_FALSE(dir.empty());
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);

    const std::string expectedDir = dir + "/xdg/" + zyn::executableBaseName();
    EXPECT_EQ(zyn::userDataDirectory(), expectedDir);
    struct stat st;
    ASSERT_EQ(stat(expectedDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    IniFile& user = userConfig();
    EXPECT_EQ(user.path(), expectedDir + "/" + zyn::executableBaseName() + ".ini");
    EXPECT_EQ(&IniFile::userIni("ignored.ini"), &user);
    ASSERT_TRUE(user.setString("Username", "admin", "CONFIG"));
    EXPECT_EQ(user.getString("Username", "", "CONFIG"), "admin");
    ASSERT_EQ(stat(user.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    zyn::removeDirectory(dir);
}

// Without any per-user folder the store stays unset instead of writing into the current folder.
TEST(IniFileStoresTest, UserIniWithoutDataFolderStaysUnset)
{
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "relative-home", 1);
    // the password database still names a home folder on most systems: only check the outcome
    const std::string dataDir = zyn::userDataDirectory();
    IniFile& user = IniFile::userIni("named.ini");
    if (dataDir.empty())
        EXPECT_EQ(user.path(), "");
    else
        EXPECT_EQ(user.path(), dataDir + "/named.ini");
}
