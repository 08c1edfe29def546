// Waits the window starts always end: the placeholder play controller answers every start and
// stop, and closing the window while a registry operation hangs on a device ends the process.
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/PlaceholderPlayController.h"

#include "registry/DeviceManager.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/DevsimFleet.h"
#include "../support/PrivateNetns.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using zyn::apptest::WindowTest;

namespace {

using States = std::vector<std::pair<std::string, int>>;

class PlaceholderAnswers : public WindowTest
{
protected:
    // Replaces the window's listener with one that records (the window's own one is tested with
    // the rows).
    void record(zyn::PlaceholderPlayController& controller)
    {
        controller.setStateListener([this](const std::string& mac, int state) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_states.emplace_back(mac, state);
        });
    }

    States states()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states;
    }

    std::mutex m_mutex;
    States m_states;
};

TEST_F(PlaceholderAnswers, AStartIsAnsweredWithAFailedStartOnTheNextTurnAndAStopWithStopped)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto controller = w.playController();
    record(*controller);

    controller->stopAsync();
    zyn::apptest::settle();
    EXPECT_TRUE(states().empty()) << "a stop before any start reports nothing";

    controller->startAsync("02:5A:00:00:00:01");
    EXPECT_TRUE(states().empty()) << "never inside the call";
    zyn::apptest::settle();
    EXPECT_EQ(states(), (States{{"02:5A:00:00:00:01", 8}}));

    controller->startAsync("02:5A:00:00:00:02");
    controller->stopAsync();
    zyn::apptest::settle();
    EXPECT_EQ(states(), (States{{"02:5A:00:00:00:01", 8},
                                {"02:5A:00:00:00:01", 12},
                                {"02:5A:00:00:00:02", 8},
                                {"02:5A:00:00:00:02", 12}}));
}

TEST_F(PlaceholderAnswers, NothingIsAnsweredAfterReleaseOrWithAnsweringOff)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto controller = w.playController();
    record(*controller);
    controller->setAnswering(false);
    controller->startAsync("02:5A:00:00:00:01");
    zyn::apptest::settle();
    EXPECT_TRUE(states().empty());

    controller->setAnswering(true);
    controller->startAsync("02:5A:00:00:00:01");
    controller->release(); // before the GUI thread's turn
    zyn::apptest::settle();
    EXPECT_TRUE(states().empty());
}

// ---- the rows of a fleet with the placeholder's answers ----

class Preview : public WindowTest
{
protected:
    bool start()
    {
        std::string error;
        m_fleet = zyn::test::startFleet(zyn::test::fleetOptions({.count = 2}), &error);
        if (!m_fleet) {
            ADD_FAILURE() << error;
            return false;
        }
        open();
        m_window->slot_modifyUserPwd(QStringLiteral("admin"),
                                     QString::fromStdString(zyn::test::kFleetPassword));
        m_tree = child<QTreeWidget>("treeDevice");
        return zyn::apptest::waitFor([&] { return row(0) && row(1); }, 20s);
    }

    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }
    QTreeWidgetItem* row(int device) const { return m_window->findDeviceItem(mac(device)); }
    QString overlay() const
    {
        return m_window->findChild<SideToolbar*>(QStringLiteral("sideToolbar"))
            ->video()
            ->messageLabel()
            ->text();
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
    QTreeWidget* m_tree = nullptr;
};

TEST_F(Preview, AClickOnACameraRowGivesTheTreeBackWithinASecondWithTheOverlayText)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_tree->setCurrentItem(row(0));
    EXPECT_FALSE(m_tree->isEnabled()) << "the start is waiting for its play state";
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_tree->isEnabled(); }, 1s));
    EXPECT_EQ(overlay(), zyn::translated("IDCS_START_FAIL"));
    EXPECT_EQ(row(0)->text(17), zyn::translated("IDCS_START_FAIL"));

    m_tree->setCurrentItem(row(1)); // the next row works the same
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_tree->isEnabled(); }, 1s));
}

TEST_F(Preview, AReplyAfterItsRowWasRemovedEnablesTheTree)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_tree->setCurrentItem(row(0));
    ASSERT_FALSE(m_tree->isEnabled());
    m_window->takeDeviceItem(mac(0));
    ASSERT_EQ(row(0), nullptr);
    // The tree makes the next row current, whose own preview start is answered too.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_tree->isEnabled(); }, 1s));
    zyn::apptest::settle(20);
    EXPECT_TRUE(m_tree->isEnabled());
    EXPECT_EQ(row(0), nullptr);
}

// A preview start disables the tree shown; switching pages before its answer leaves no
// disabled tree behind.
TEST_F(Preview, SwitchingPagesBeforeTheAnswerLeavesNoTreeDisabled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_window->playController()->setAnswering(false);
    m_tree->setCurrentItem(row(0));
    ASSERT_FALSE(m_tree->isEnabled());
    child<QPushButton>("btnManualSearch")->click();
    m_window->playController()->reportState(mac(0).toStdString(), 8); // enables the tree shown
    zyn::apptest::settle();
    child<QPushButton>("btnAutoSearch")->click();
    EXPECT_TRUE(m_tree->isEnabled());
    EXPECT_TRUE(child<QTreeWidget>("treeDevice_2")->isEnabled());
}

// ---- closing while a device operation hangs ----

// The program with a one-device fleet: once the registry lists the device, the device hangs, a
// network change (20 s time-out) is sent to it, and the window closes shortly after.
int runWithHangingOperation()
{
    std::string error;
    auto fleet = zyn::test::startFleet(zyn::test::fleetOptions({.count = 1}), &error);
    if (!fleet)
        return 3;
    const std::string mac = fleet->device(0).mac;
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    hooks.windowShown = [&](MainWindow& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            zyn::DeviceManager& registry = zyn::DeviceManager::instance();
            if (!registry.getDevice(mac))
                return;
            poll->stop();
            fleet->setHang(0, true);
            registry.SetNetBasicConfig(mac, "admin", zyn::test::kFleetPassword, false, "127.0.0.99",
                                       "255.0.0.0", "127.0.0.1", "", "", [](const std::string&, int) {});
            QTimer::singleShot(500, &window, &QWidget::close);
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

TEST(ClosingTheWindow, EndsTheProcessWithinSecondsWhileADeviceOperationHangs)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::testAppIni(false));
    std::chrono::milliseconds took{};
    const int status = zyn::apptest::runChild(runWithHangingOperation, world.path(""), 60s, &took);
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 10s) << "the registry's worker is joined with a limit, not for the 20 s request";
    const std::string log = world.logText();
    EXPECT_NE(log.find("registry worker"), std::string::npos) << "the passed limit is logged";
    EXPECT_NE(log.find("destroyed"), std::string::npos);
}

} // namespace
