// The program's body run in child processes: ordered shutdown with work in flight, the two exit
// roads, a start from another folder; and the toolkit's message handler.
#include "AppTestSupport.h"

#include "app/AppMain.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "common/MessageThread.h"
#include "common/ThreadDispatcher.h"
#include "platform/Logger.h"

#include "../support/PrivateNetns.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kStuckFor{20};
constexpr const char* kStuckSinceFile = "stuck-since.txt";

// A key-1 batch that waits as long as a real one may (20 s a device) and never looks at the
// window, and a device-time job that does the same: the shutdown must not wait for either. The
// child writes when they began (the steady clock reads the same in both processes).
void startStuckWork(MainWindow& window)
{
    zyn::apptest::noteMoment(kStuckSinceFile);
    ThreadDispatcher::instance().post(1, [] { std::this_thread::sleep_for(kStuckFor); });
    window.deviceTimeThread().post([] { std::this_thread::sleep_for(kStuckFor); });
}

// How long the child lived on after its stuck work began. Measured from there, not from the
// start, which takes seconds of its own under a sanitizer on a loaded machine: a shutdown that
// waited for the stuck work would end no sooner than kStuckFor after it began.
std::chrono::milliseconds livedAfterStuckWork(const zyn::apptest::World& world,
                                              std::chrono::steady_clock::time_point exited)
{
    // Never noted: longer than any bound.
    return zyn::apptest::sinceNotedMoment(world.path(kStuckSinceFile), exited)
        .value_or(std::chrono::milliseconds::max());
}

// A key-1 batch that ends when the window closes, and a short device-time job.
void startPoliteWork(MainWindow& window)
{
    ThreadDispatcher::instance().post(1, [&window] {
        while (!window.isClosing())
            std::this_thread::sleep_for(5ms);
    });
    window.deviceTimeThread().post([] { std::this_thread::sleep_for(10ms); });
}

int runApp(const std::function<void(MainWindow&)>& work, int closeAfterMs)
{
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    hooks.windowShown = [&](MainWindow& window) {
        work(window);
        QTimer::singleShot(closeAfterMs, &window, &QWidget::close);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

class Shutdown : public ::testing::Test
{
protected:
    zyn::apptest::World m_world;
};

TEST_F(Shutdown, WithoutSafeExitTheWindowEndsTheProcessWithZeroDespiteStuckWork)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    m_world.writeAppIni(zyn::apptest::testAppIni(false));
    const int status =
        zyn::apptest::runChild([] { return runApp(startStuckWork, 200); }, m_world.path(""), 60s);
    const auto exited = std::chrono::steady_clock::now();
    EXPECT_EQ(status, 0);
    EXPECT_LT(livedAfterStuckWork(m_world, exited), kStuckFor) << "bounded joins, not the stuck jobs";
    const std::string log = m_world.logText();
    EXPECT_NE(log.find("destroyed"), std::string::npos);
    EXPECT_EQ(log.find("app exit"), std::string::npos);
}

TEST_F(Shutdown, WithSafeExitMainLogsTheLoopsResultAndEndsWithIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    m_world.writeAppIni(zyn::apptest::testAppIni(true));
    const int status =
        zyn::apptest::runChild([] { return runApp(startStuckWork, 200); }, m_world.path(""), 60s);
    const auto exited = std::chrono::steady_clock::now();
    EXPECT_EQ(status, 0);
    EXPECT_LT(livedAfterStuckWork(m_world, exited), kStuckFor);
    const std::string log = m_world.logText();
    EXPECT_NE(log.find("destroyed"), std::string::npos);
    EXPECT_NE(log.find("app exit 0"), std::string::npos);
}

TEST_F(Shutdown, TwentyCyclesWithWorkInFlightEndClean)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    for (int cycle = 0; cycle < 20; ++cycle) {
        m_world.writeAppIni(zyn::apptest::testAppIni(cycle % 2 == 0));
        const int status =
            zyn::apptest::runChild([] { return runApp(startPoliteWork, 50); }, m_world.path(""), 60s);
        ASSERT_EQ(status, 0) << "cycle " << cycle;
    }
}

TEST_F(Shutdown, StartedFromAnotherFolderReadsThatFoldersSettingsAndShowsEnglish)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    m_world.writeAppIni(
        "[CONFIG]\nAppId=Elsewhere_Tool\nFirstTime=0\nSafeExit=true\n[Search]\nInterfaces=lo\n");
    const std::string titleFile = m_world.path("title.txt");
    const std::string pathsFile = m_world.path("paths.txt");
    m_world.dir().makeFolder("plugins"); // what "./plugins" would have added
    const int status = zyn::apptest::runChild(
        [&] {
            return runApp(
                [&](MainWindow& window) {
                    std::ofstream(titleFile) << window.windowTitle().toStdString() << "\n"
                                             << QApplication::applicationName().toStdString();
                    std::ofstream(pathsFile)
                        << QCoreApplication::libraryPaths().join(QLatin1Char('\n')).toStdString();
                },
                100);
        },
        m_world.path(""), 60s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_world.dir().read("title.txt"), "Device Configuration Tool\nDevice Configuration Tool");
    EXPECT_EQ(IniFile(m_world.path("app.ini")).getInt("FirstTime", 0, "CONFIG"), 1)
        << "the first-run tour wrote to the working folder's app.ini";
    // Unsafe-ask change: plug-ins come from the program's folder, never from the working folder.
    const std::string paths = m_world.dir().read("paths.txt");
    EXPECT_FALSE(paths.empty());
    EXPECT_EQ(paths.find(m_world.path("plugins")), std::string::npos) << paths;
    EXPECT_EQ(paths.find("./plugins"), std::string::npos) << paths;
}

// ---- the toolkit's message handler ----

struct LevelRow
{
    const char* name;
    QtMsgType type;
    int level;
};

class QtMessageLevel : public ::testing::TestWithParam<LevelRow>
{};

TEST_P(QtMessageLevel, MapsToTheLoggerLevel)
{
    EXPECT_EQ(zyn::qtMessageLevel(GetParam().type), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Types, QtMessageLevel,
                         ::testing::Values(LevelRow{"debug", QtDebugMsg, 0}, LevelRow{"info", QtInfoMsg, 1},
                                           LevelRow{"warning", QtWarningMsg, 2},
                                           LevelRow{"critical", QtCriticalMsg, 3},
                                           LevelRow{"fatal", QtFatalMsg, 3}),
                         [](const ::testing::TestParamInfo<LevelRow>& info) { return info.param.name; });

TEST(QtLogOutputRecords, AWarningIsDroppedAtLevelThreeAndWrittenAtTwo)
{
    zyn::apptest::World world;
    Logger* logger = GetLogInstance();
    logger->setDirectory(world.path("data/log"));
    const QMessageLogContext context;

    logger->setLevel(3);
    QtLogOutput(QtWarningMsg, context, QStringLiteral("dropped-warning"));
    QtLogOutput(QtCriticalMsg, context, QStringLiteral("kept-critical %s"));
    logger->setLevel(2);
    QtLogOutput(QtWarningMsg, context, QStringLiteral("kept-warning"));
    QtLogOutput(QtInfoMsg, context, QStringLiteral("dropped-info"));
    logger->flush();

    const std::string log = world.logText();
    EXPECT_EQ(log.find("dropped-warning"), std::string::npos);
    EXPECT_EQ(log.find("dropped-info"), std::string::npos);
    EXPECT_NE(log.find("kept-critical %s"), std::string::npos) << "the message is an argument, not a format";
    EXPECT_NE(log.find("kept-warning"), std::string::npos);
    EXPECT_NE(log.find("QtLogOutput"), std::string::npos);
}

} // namespace
