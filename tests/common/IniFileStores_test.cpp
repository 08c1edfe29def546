// The two process-wide settings stores. Each case runs its body in a freshly started copy of this
// program (a "threadsafe" death test), so each body is the first user of its store however the
// cases are run.
#include "common/FileUtil.h"
#include "common/IniFile.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <class A, class B>
bool eq(const A& a, const B& b)
{
    return a == b;
}

// Inside the child: report a failed check and end the child with a failure code.
#define CHILD_CHECK(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                          \
            std::_Exit(1);                                                                                   \
        }                                                                                                    \
    } while (0)

#define IN_FRESH_PROCESS(...)                                                                                \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                __VA_ARGS__;                                                                                 \
                std::_Exit(0);                                                                               \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (0)

} // namespace

// Start-up names "app.ini" before anything reads a setting; the first name wins for good.
TEST(IniFileStoresTest, ProgramIniKeepsTheFirstName)
{
    IN_FRESH_PROCESS({
        const zyn::test::ScratchDir scratch("zyn_stores");
        CHILD_CHECK(scratch.ok());
        const std::string& dir = scratch.path();
        char cwd[PATH_MAX];
        CHILD_CHECK(!eq(getcwd(cwd, sizeof cwd), nullptr));
        CHILD_CHECK(eq(chdir(dir.c_str()), 0));
        std::ofstream(dir + "/app.ini") << "[CONFIG]\nAppId=Here\n";

        IniFile& first = IniFile::programIni("app.ini");
        CHILD_CHECK(eq(first.path(), dir + "/app.ini"));
        CHILD_CHECK(eq(first.getString("AppId", "", "CONFIG"), "Here"));
        CHILD_CHECK(eq(&IniFile::programIni("other.ini"), &first));
        CHILD_CHECK(eq(&IniFile::programIni(), &first));
        CHILD_CHECK(eq(&IniFile::programIniInstance(), &first));
        CHILD_CHECK(eq(&getAppIni(nullptr), &first));
        CHILD_CHECK(eq(first.path(), dir + "/app.ini"));

        CHILD_CHECK(eq(chdir(cwd), 0));
    });
}

TEST(IniFileStoresTest, ProgramIniWithoutNameUsesTheExecutableName)
{
    IN_FRESH_PROCESS({
        IniFile& store = IniFile::programIniInstance();
        // no such file in the current folder: it lies beside the executable
        CHILD_CHECK(eq(store.path(), zyn::moduleDirectory() + zyn::executableBaseName() + ".ini"));
        CHILD_CHECK(eq(zyn::executableBaseName(), ZYN_TEST_PROGRAM));
    });
}

TEST(IniFileStoresTest, UserConfigLivesInTheUserDataFolder)
{
    IN_FRESH_PROCESS({
        const zyn::test::ScratchDir scratch("zyn_stores"); // HOME, and XDG_DATA_HOME under it
        CHILD_CHECK(scratch.ok());

        const std::string expectedDir = scratch.path("data/") + zyn::executableBaseName();
        CHILD_CHECK(eq(zyn::userDataDirectory(), expectedDir));
        struct stat st;
        CHILD_CHECK(eq(stat(expectedDir.c_str(), &st), 0));
        CHILD_CHECK(eq(st.st_mode & 0777, 0700u));

        IniFile& user = userConfig();
        CHILD_CHECK(eq(user.path(), expectedDir + "/" + zyn::executableBaseName() + ".ini"));
        CHILD_CHECK(eq(&IniFile::userIni("ignored.ini"), &user));
        CHILD_CHECK(user.setString("Username", "admin", "CONFIG"));
        CHILD_CHECK(eq(user.getString("Username", "", "CONFIG"), "admin"));
        CHILD_CHECK(eq(stat(user.path().c_str(), &st), 0));
        CHILD_CHECK(eq(st.st_mode & 0777, 0600u));
    });
}

// Without any per-user folder the store stays unset instead of writing into the current folder.
TEST(IniFileStoresTest, UserIniWithoutDataFolderStaysUnset)
{
    IN_FRESH_PROCESS({
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", "relative-home", 1);
        CHILD_CHECK(eq(zyn::userDataDirectory(), ""));
        IniFile& user = IniFile::userIni("named.ini");
        CHILD_CHECK(eq(user.path(), ""));
        CHILD_CHECK(!user.setString("k", "v", "S"));
        // once a folder is known, the next call sets the path
        const zyn::test::ScratchDir scratch("zyn_stores");
        unsetenv("XDG_DATA_HOME"); // HOME alone names the folder
        CHILD_CHECK(eq(&IniFile::userIni("later.ini"), &user));
        CHILD_CHECK(
            eq(user.path(), scratch.path(".local/share/") + zyn::executableBaseName() + "/later.ini"));
    });
}
