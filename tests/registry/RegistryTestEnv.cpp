/*
 * Gives the test program its own settings file and time zone before any test runs. A global
 * GoogleTest environment creates a scratch folder and opens the settings store from inside it; the
 * two functions at the end then write to or empty that same store between tests.
 */
#include "RegistryTestEnv.h"

#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "platform/IniProfile.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace zyn::test {

namespace {

class RegistryEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_scratch = std::make_unique<ScratchDir>("zyn_registry");
        ASSERT_TRUE(m_scratch->ok());
        const std::string& scratch = m_scratch->path();
        setenv("TZ", kTestTimeZone, 1);
        tzset();

        // The program settings store takes the file of the current folder when there is one.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        const std::string name = zyn::executableBaseName() + ".ini";
        ASSERT_TRUE(m_scratch->write(name, ""));
        IniFile& ini = IniFile::programIni(name);
        // Goes back at once, so that relative paths in the tests keep their meaning.
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_EQ(ini.path(), m_scratch->path(name)) << "settings would leave the scratch folder";
    }

    void TearDown() override { m_scratch.reset(); }

private:
    std::unique_ptr<ScratchDir> m_scratch;
};

// GoogleTest owns and deletes the environment; the variable exists only so that registration
// happens during static initialisation.
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

} // namespace

void setProgramSetting(const std::string& section, const std::string& key, const std::string& value)
{
    // The store takes key, value, section, an order unlike this function's. A failed assertion
    // leaves only this function, not the calling test.
    ASSERT_TRUE(IniFile::programIni().setString(key, value, section));
}

void clearProgramSettings()
{
    std::ofstream(IniFile::programIni().path(), std::ios::trunc) << "";
    zyn::platform::clearProfileCache(); // emptied behind the store's back
}

} // namespace zyn::test
