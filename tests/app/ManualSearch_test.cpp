// The manual range search driver against a simulated fleet in a private network namespace: the
// probes of a range (the PC's own address left out), the blocks of 2,000, and a close during a
// block.
#include "AppTestSupport.h"

#include "app/AddressRules.h"
#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "registry/DeviceManager.h"
#include "registry/ManSearchListener.h"
#include "registry/ManSearchManager.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include <strings.h>

using namespace std::chrono_literals;

namespace {

uint32_t host(const char* dotted)
{
    return *zyn::ipv4Value(dotted);
}

// Counts the probes that start and the failures, for the whole manager.
class CountingListener final : public zyn::ManSearchListener
{
public:
    CountingListener() { zyn::ManSearchManager::instance().addListener(this); }
    ~CountingListener() override { zyn::ManSearchManager::instance().removeListener(this); }

    void onTaskStarted(const std::string& address) override
    {
        ++started;
        std::lock_guard<std::mutex> guard(mutex);
        addresses.insert(address);
    }
    void onTaskResult(const std::string&, const std::string&, int) override { ++failed; }

    std::atomic<int> started{0};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::set<std::string> addresses;
};

class ManualSearch : public ::testing::Test
{
protected:
    // The window on its manual page, with the fleet's credentials and the PC at 127.0.0.5.
    MainWindow& open()
    {
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        zyn::setAdapterIpProbe([](std::string& ip) {
            ip = "127.0.0.5";
            return true;
        });
        m_window = std::make_unique<MainWindow>();
        zyn::apptest::settle();
        m_window->findChild<QPushButton*>(QStringLiteral("btnManualSearch"))->click();
        m_window->slot_modifyUserPwd(QStringLiteral("admin"),
                                     QString::fromStdString(zyn::test::kFleetPassword));
        m_window->setManualSearchTarget(80, false);
        QObject::connect(m_window.get(), &MainWindow::sig_manSearchEnd, [this] { ++m_ends; });
        return *m_window;
    }

    // Runs a search as the add button does after its dialog; true when it ended.
    bool search(const char* start, const char* end, std::chrono::milliseconds limit = 60s)
    {
        std::string user;
        std::string password;
        m_window->getUserPwd(user, password, false);
        m_window->enterBatchBusy(false);
        m_window->startManSearchIp(user, password, host(start), host(end));
        return zyn::apptest::waitFor([this] { return m_ends > 0; }, limit);
    }

    void TearDown() override
    {
        m_window.reset();
        zyn::setAdapterIpProbe({});
    }

    zyn::apptest::World m_world;
    std::unique_ptr<MainWindow> m_window;
    std::atomic<int> m_ends{0};
};

TEST_F(ManualSearch, ARangeFindsTheFleetAndLeavesThePcsAddressOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 10});
    options.base = "127.0.0.10";
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    MainWindow& w = open();
    CountingListener listener;

    ASSERT_TRUE(search("127.0.0.1", "127.0.0.30"));
    EXPECT_EQ(m_ends.load(), 1);
    EXPECT_EQ(zyn::DeviceManager::instance().table(true).size(), 10u);
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("treeDevice_2"));
    EXPECT_TRUE(zyn::apptest::waitFor([tree] { return tree->topLevelItemCount() == 10; }, 5s))
        << tree->topLevelItemCount() << " rows";
    EXPECT_EQ(listener.started.load(), 29);
    EXPECT_EQ(listener.addresses.count("127.0.0.5"), 0u) << "the PC's own address is never probed";
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return !w.isBatchBusy(); }, 5s)) << "the busy state is left";
}

TEST_F(ManualSearch, TheWaitIconShowsBelowTheTitleBarWhileTheSearchRunsAndGoesAfter)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.base = "127.0.0.10";
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    MainWindow& w = open();
    w.show();

    w.startManualRangeSearch(host("127.0.0.10"), host("127.0.0.11"));
    const QWidget* wait = w.findChild<QWidget*>(QStringLiteral("manSearchWaitIcon"));
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->y(), w.findChild<QWidget*>(QStringLiteral("titlebar"))->height());
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return m_ends > 0; }, 60s));
    EXPECT_TRUE(zyn::apptest::waitFor(
        [&w] { return !w.findChild<QWidget*>(QStringLiteral("manSearchWaitIcon")); }, 5s));
}

TEST_F(ManualSearch, ARangeOfOnlyThePcsAddressProbesNothingAndStillEnds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    CountingListener listener;
    ASSERT_TRUE(search("127.0.0.5", "127.0.0.5", 10s));
    EXPECT_EQ(listener.started.load(), 0);
    EXPECT_EQ(zyn::ManSearchManager::instance().taskCount(), 0u);
}

bool carriesCredentials(const devsim::JournalEntry& e)
{
    for (const auto& [name, value] : e.headers)
        if (strcasecmp(name.c_str(), "Authorization") == 0)
            return true;
    return false;
}

// The probe asks GetLoadInfo without credentials; only a device of ours that proved itself gets
// them (GetDeviceInfo). A host that is no device of ours never sees them.
TEST_F(ManualSearch, CredentialsGoOnlyToDevicesThatProvedThemselves)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.base = "127.0.0.10";
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    fleet->setApiOverride(1, "GetLoadInfo", 404);
    open();
    ASSERT_TRUE(search("127.0.0.10", "127.0.0.11"));
    EXPECT_EQ(zyn::DeviceManager::instance().table(true).size(), 1u);
    int deviceInfos = 0;
    for (const devsim::JournalEntry& e : fleet->journal()) {
        if (e.path == "GetLoadInfo") {
            EXPECT_FALSE(carriesCredentials(e)) << "device " << e.device;
        }
        if (e.device == 1) {
            EXPECT_FALSE(carriesCredentials(e)) << e.path;
            EXPECT_NE(e.path, "GetDeviceInfo");
        }
        deviceInfos += e.device == 0 && e.path == "GetDeviceInfo" && carriesCredentials(e);
    }
    EXPECT_GE(deviceInfos, 1) << "the device of ours got them";
}

// 5,000 addresses where nothing listens: each block of 2,000 runs to its end before the next is
// queued, and the last 1,000 run after the walk. The finished callback tells each block's end.
TEST_F(ManualSearch, FiveThousandAddressesRunInBlocksOfTwoThousand)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The pool thread that ends a block calls the slot directly, and the shutdown calls it again:
    // the slot owns what it touches, so it never reaches a frame that is gone.
    struct BlockEnds
    {
        std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
        std::mutex mutex;
        std::set<int> failed;
    };
    const auto ends = std::make_shared<BlockEnds>();
    QObject::connect(
        &w, &MainWindow::sig_manSearchStop, &w,
        [ends] {
            std::lock_guard<std::mutex> guard(ends->mutex);
            ends->failed.insert(ends->listener->failed.load());
        },
        Qt::DirectConnection);

    // 127.1.0.1 + 4,999 = 127.1.19.136.
    ASSERT_TRUE(search("127.1.0.1", "127.1.19.136", 120s));
    EXPECT_EQ(ends->listener->started.load(), 5000);
    EXPECT_EQ(ends->listener->failed.load(), 5000);
    // The window's own slot, connected first, ends the search before this one has noted the last
    // block's end (on the pool thread): waited for, as a slow run may show the end first.
    const auto blockEnds = [ends] {
        std::lock_guard<std::mutex> guard(ends->mutex);
        return ends->failed;
    };
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return blockEnds().size() >= 3; }, 10s));
    EXPECT_EQ(blockEnds(), (std::set<int>{2000, 4000, 5000}));
}

TEST_F(ManualSearch, AFullManualTableRefusesTheDialog)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    for (int i = 0; i < 2000; ++i) {
        auto record = std::make_shared<zyn::DeviceInfo>();
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:5A:00:01:%02X:%02X", i / 256, i % 256);
        record->mac = mac;
        record->ip1 = "127.0.0.10";
        ASSERT_TRUE(registry.addDevice(record, true)) << mac;
    }
    zyn::apptest::boxTexts().clear();
    w.on_btnManualAdd_clicked(); // a dialog would wait here: the test would hang
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated("IDCS_MANUAL_ADD_DEVICE_LIMIT_INFO")});
    EXPECT_FALSE(w.isBatchBusy());
}

// ---- a close during a block, in a child process that runs the program's body ----

// Mend: the close stopped a running range search on the GUI thread, and the manager's stop waits
// for the probes under way (their 5 s against devices that never answer): the window froze. The
// stop now runs aside: the window keeps painting in its busy state and closes once it has ended.
TEST_F(ManualSearch, ClosingDuringARangeSearchKeepsTheWindowLiveUntilTheStopHasEnded)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 3});
    options.base = "127.0.0.10";
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    for (int i = 0; i < fleet->count(); ++i)
        fleet->setHang(i, true);
    MainWindow& w = open();
    w.show();
    CountingListener probes;
    std::string user;
    std::string password;
    w.getUserPwd(user, password, false);
    w.enterBatchBusy(false);
    w.startManSearchIp(user, password, host("127.0.0.10"), host("127.0.0.12"));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return probes.started.load() == 3; }, 20s));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    w.close();
    EXPECT_TRUE(w.isVisible()) << "the close waits for the stop without blocking";
    EXPECT_TRUE(w.isBatchBusy());
    const int ticksAtClose = ticks;
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !w.isVisible(); }, 30s));
    EXPECT_GT(ticks, ticksAtClose) << "the GUI thread's timer fired while the stop waited";
    EXPECT_FALSE(zyn::ManSearchManager::instance().isRunning());
    EXPECT_EQ(m_ends.load(), 0) << "no end signal after a close";
}

class ManualSearchShutdown : public ::testing::Test
{
protected:
    zyn::apptest::World m_world;
};

TEST_F(ManualSearchShutdown, AClosingWindowEndsTheWaitWithoutTheEndSignalAndTheProcessExitsZero)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    m_world.writeAppIni(zyn::apptest::testAppIni(true));
    // The child's program may end the process itself: it tells what happened through files.
    const std::string closedFile = m_world.path("closed.txt");
    const std::string endFile = m_world.path("end.txt");
    const int status = zyn::apptest::runChild(
        [&] {
            // Devices that accept and never answer: the block's probes run their 5 s.
            devsim::FleetOptions options = zyn::test::fleetOptions({.count = 3});
            options.base = "127.0.0.10";
            std::string error;
            auto fleet = zyn::test::startFleet(options, &error);
            if (!fleet)
                return 3;
            for (int i = 0; i < fleet->count(); ++i)
                fleet->setHang(i, true);
            zyn::apptest::ChildArgs args;
            zyn::AppHooks hooks;
            hooks.windowShown = [&](MainWindow& window) {
                QObject::connect(&window, &MainWindow::sig_manSearchEnd,
                                 [&] { std::ofstream(endFile) << "end"; });
                window.setManualSearchTarget(80, false);
                window.enterBatchBusy(false);
                window.startManSearchIp("admin", zyn::test::kFleetPassword, host("127.0.0.10"),
                                        host("127.0.0.12"));
                auto* poll = new QTimer(&window);
                QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                    if (!zyn::ManSearchManager::instance().isRunning())
                        return;
                    poll->stop();
                    std::ofstream(closedFile) << "closed";
                    window.close();
                });
                poll->start(20);
            };
            return zyn::appMain(args.argc, args.argv, hooks);
        },
        m_world.path(""), 60s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_world.dir().read("closed.txt"), "closed") << "the window closed while the block ran";
    EXPECT_EQ(m_world.dir().read("end.txt"), "") << "no end signal after a close";
}

} // namespace
