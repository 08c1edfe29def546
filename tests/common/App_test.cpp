/*
 * Checks how App builds its identity from settings files, how it guards against a second running
 * instance, and how the log level is read. The AppLoad tests write small ini files into a scratch
 * folder, load them and compare the getters, which shows the precedence: version.ini over [CONFIG]
 * and [App], and a filled [CONFIG] value over [App]. The AppSingleInstance tests need a runtime
 * folder to exist before a lock is taken, so SetUp makes it first. The log level test rewrites one
 * file again and again and must clear the profile cache after each write.
 */
#include "common/App.h"
#include "common/IniFile.h"
#include "platform/IniProfile.h"
#include "common/LogSettings.h"
#include "common/Version.h"

#include "platform/Logger.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// A negative beta code adds no suffix, zero adds a bare ".beta" and a positive one adds its
// number, so 7 gives "1.2.3.beta7". An empty version stays empty whatever the code is.
TEST(AppVersion, FormatVersion)
{
    struct Case
    {
        const char* version;
        int beta;
        const char* text;
    } cases[] = {
        {"1.2.3", -1, "1.2.3"},
        {"1.2.3", 0, "1.2.3.beta"},
        {"1.2.3", 7, "1.2.3.beta7"},
        {"", 7, ""},
        {"", 0, ""},
        {"1.2.3", -100, "1.2.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::App::FormatVersion(c.version, c.beta), c.text) << c.version << " " << c.beta;
}

class AppLoad : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_scratch.ok()); }
    std::string file(const char* name, const std::string& text)
    {
        EXPECT_TRUE(m_scratch.write(name, text)) << name;
        return m_scratch.path(name);
    }
    // Nothing writes this name, so it stands for an absent settings file or an absent version.ini.
    std::string missing() const { return m_scratch.path("missing.ini"); }
    zyn::test::ScratchDir m_scratch{"zyn_app"};
};

TEST_F(AppLoad, NoSettingsGiveTheExecutableNameAndTheBuildVersion)
{
    zyn::App app;
    app.load(IniFile(missing()), missing());
    // With no name in any file, both the identifier and the name fall back to the program's own
    // name, while the display name stays empty.
    EXPECT_EQ(app.identifier(), ZYN_TEST_PROGRAM);
    EXPECT_EQ(app.name(), ZYN_TEST_PROGRAM);
    EXPECT_EQ(app.displayName(), "");
    EXPECT_EQ(app.version(), zyn::versionText(zyn::buildVersion()));
    EXPECT_EQ(app.betaCode(), -1);
    EXPECT_FALSE(app.isFacEnabled());
    EXPECT_EQ(app.GetVersionText(), app.version());
}

TEST_F(AppLoad, ConfigOverridesAppAndEmptyValuesKeepIt)
{
    const std::string ini =
        file("app.ini", "[App]\nId=app-id\nName=App Name\nDisplayName=Shown\nVersion=2.0.0.1\nBetaCode=3\n"
                        "[CONFIG]\nAppId=\nAppName=Config Name\nAppDisplayName=\nFacEnable=1\n");
    zyn::App app;
    app.load(IniFile(ini), missing());
    EXPECT_EQ(app.identifier(), "app-id"); // empty [CONFIG] AppId keeps [App] Id
    EXPECT_EQ(app.name(), "Config Name");
    EXPECT_EQ(app.displayName(), "Shown");
    EXPECT_EQ(app.version(), "2.0.0.1"); // a missing version.ini changes nothing
    EXPECT_EQ(app.betaCode(), 3);
    EXPECT_TRUE(app.isFacEnabled());
    EXPECT_EQ(app.GetVersionText(), "2.0.0.1.beta3");

    const std::string emptyName = file("empty.ini", "[App]\nName=App Name\n[CONFIG]\nAppName=\n");
    zyn::App other;
    other.load(IniFile(emptyName), missing());
    EXPECT_EQ(other.name(), "App Name");
}

TEST_F(AppLoad, VersionFileOverridesTheSettings)
{
    const std::string ini = file("app.ini", "[App]\nVersion=2.0.0.1\nBetaCode=3\n");
    // The -1 replaces the 3 from app.ini, so the version text loses its beta suffix as well as
    // changing its number.
    const std::string version = file("version.ini", "[Version]\nVersion=5.2.0.17\nBetaCode=-1\n");
    zyn::App app;
    app.load(IniFile(ini), version);
    EXPECT_EQ(app.version(), "5.2.0.17");
    EXPECT_EQ(app.GetVersionText(), "5.2.0.17");
}

class AppSingleInstance : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_scratch.makeFolder("runtime")); } // XDG_RUNTIME_DIR
    std::string runtime() const { return m_scratch.path("runtime"); }
    zyn::test::ScratchDir m_scratch{"zyn_app"};
};

// IsRunning both asks and claims: a false answer means the caller now holds the name, which is why
// the second object is refused until closeMutex releases it. Different names do not block each
// other.
TEST_F(AppSingleInstance, SecondGuardSeesTheFirstUntilItCloses)
{
    zyn::App first, second;
    EXPECT_FALSE(first.IsRunning("Tool_Test"));
    EXPECT_TRUE(second.IsRunning("Tool_Test"));
    EXPECT_FALSE(second.IsRunning("Other_Name"));
    first.closeMutex();
    EXPECT_FALSE(second.IsRunning("Tool_Test"));
}

TEST_F(AppSingleInstance, LockNamesStayInsideTheRuntimeFolder)
{
    for (const char* name : {"../../etc/evil", "..", "", "a/b\\c"}) {
        const std::string path = zyn::App::lockFilePath(name);
        // rfind with position 0 is a prefix test, and the next check finds no further slash.
        // Together they prove the name became a single component directly under the runtime
        // folder, even for "a/b\\c" and the empty name.
        EXPECT_EQ(path.rfind(runtime() + "/", 0), 0u) << path;
        EXPECT_EQ(path.find('/', runtime().size() + 1), std::string::npos) << path;
        EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    }
}

TEST(LogSettings, LevelKeyDefaultAndClamp)
{
    zyn::test::ScratchDir scratch("zyn_app");
    const std::string path = scratch.path("app.ini");
    EXPECT_EQ(zyn::logLevelSetting(IniFile(path)), 1);
    struct Case
    {
        const char* value;
        // Values outside 0 to 3 are pulled to the nearer end, so 9 gives 3 and -4 gives 0.
        // Hexadecimal text is read too.
        int level;
    } cases[] = {{"0", 0}, {"2", 2}, {"3", 3}, {"9", 3}, {"-4", 0}, {"0x2", 2}};
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the setting is read.
        std::ofstream(path) << "[CONFIG]\nLogLevel=" << c.value << "\n";
        zyn::platform::clearProfileCache(); // written behind the store's back
        EXPECT_EQ(zyn::logLevelSetting(IniFile(path)), c.level) << c.value;
    }
    std::ofstream(path) << "[CONFIG]\nLogLevel=3\n";
    zyn::platform::clearProfileCache();
    zyn::applyLogLevelSetting(IniFile(path));
    EXPECT_EQ(GetLogInstance()->level(), 3);
}

} // namespace
