#include "RegistryTestEnv.h"

#include "common/FileUtil.h"
#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace zyn::test {

namespace {

std::string g_scratch;

class RegistryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zyn_registry_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_scratch = tmpl;
        setenv("HOME", g_scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_scratch + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (g_scratch + "/cache").c_str(), 1);
        setenv("TZ", kTestTimeZone, 1);
        tzset();

        // The program settings store takes the file of the current folder when there is one.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(g_scratch.c_str()), 0);
        const std::string name = zyn::executableBaseName() + ".ini";
        std::ofstream(g_scratch + "/" + name) << "";
        IniFile& ini = IniFile::programIni(name);
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_EQ(ini.path(), g_scratch + "/" + name) << "settings would leave the scratch folder";
    }

    void TearDown() override
    {
        if (!g_scratch.empty())
            zyn::removeDirectory(g_scratch);
    }
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

} // namespace

void setProgramSetting(const std::string& section, const std::string& key, const std::string& value)
{
    ASSERT_TRUE(IniFile::programIni().setString(key, value, section));
}

void clearProgramSettings()
{
    std::ofstream(IniFile::programIni().path(), std::ios::trunc) << "";
}

} // namespace zyn::test
