// Waits the window starts always end: a preview that a device refuses, never answers, never logs
// in, ends or drops ends its wait with a message, a row chosen meanwhile waits for no start that is
// gone, and closing the window while a registry operation or a preview's connect hangs on a device
// ends the process.
#include "PreviewWindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"

#include "registry/DeviceManager.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

using namespace std::chrono_literals;
using zyn::apptest::PreviewWindow;

namespace {

// ---- previews that fail, against real devices ----

struct DeadEndRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> before; // before the click
    std::function<void(devsim::Fleet&)> playing; // once the stream plays (then `states` follow 3, 7, 9, 11)
    std::vector<int> states;
    const char* message;
};

class DeadEnd : public PreviewWindow, public ::testing::WithParamInterface<DeadEndRow>
{};

TEST_P(DeadEnd, EndsTheWaitWithAMessage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const DeadEndRow& r = GetParam();
    ASSERT_TRUE(start());
    if (r.before)
        r.before(*m_fleet);
    tree()->setCurrentItem(row(0));
    std::vector<int> expected = r.states;
    if (r.playing) {
        ASSERT_TRUE(waitStates(0, {3, 7, 9, 11}));
        r.playing(*m_fleet);
        expected.insert(expected.begin(), {3, 7, 9, 11});
    }
    // A later change of the device's row may stop the failed preview (12): not this test's concern.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return states(0).size() >= expected.size(); }, 15s));
    zyn::apptest::settle();
    const std::vector<int> now = states(0);
    EXPECT_EQ(std::vector<int>(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_FALSE(m_window->isPreviewWaiting());
    EXPECT_EQ(overlay(), zyn::translated(r.message));
    EXPECT_EQ(status(0), zyn::translated(r.message));
    EXPECT_TRUE(play(1)) << "the next row plays";
}

devsim::DataKnobs ignoringLogins()
{
    devsim::DataKnobs knobs;
    knobs.ignoreLogin = true;
    return knobs;
}

// A device that keeps bytes coming from one step of each connection on (0 the hello, 1 the login's
// reply): one byte every `trickleMs`, or a flood without pause.
devsim::DataKnobs hostile(int step, uint32_t trickleMs, devsim::DataFlood flood)
{
    devsim::DataKnobs knobs;
    knobs.hostileStep = step;
    knobs.trickleMs = trickleMs;
    knobs.flood = flood;
    return knobs;
}

// devsim's status code 3 reaches the window as 19.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeadEnd,
    ::testing::Values(
        DeadEndRow{
            "Refused", [](devsim::Fleet& f) { f.setRefuse(0, true); }, {}, {3, 4}, "IDCS_CONNECT_FAIL"},
        DeadEndRow{
            "Silent", [](devsim::Fleet& f) { f.setOffline(0, true); }, {}, {3, 4}, "IDCS_CONNECT_FAIL"},
        DeadEndRow{"LoginHangs",
                   [](devsim::Fleet& f) { f.setDataKnobs(0, ignoringLogins()); },
                   {},
                   {3, 4},
                   "IDCS_CONNECT_FAIL"},
        DeadEndRow{
            "StreamEnded", {}, [](devsim::Fleet& f) { f.sendStreamStatus(0, 3); }, {10}, "IDCS_OVERFLOW"},
        DeadEndRow{
            "LinkLost", {}, [](devsim::Fleet& f) { f.closeDataConnections(0); }, {8}, "IDCS_START_FAIL"}),
    zyn::test::RowName());

// The row of a starting preview is removed: no row is current or looks chosen at once, and no
// other row's preview is handed over, neither then nor when the start's outcome arrives.
TEST_F(PreviewWindow, ARowRemovedWhileItsPreviewStartsLeavesNoRowChosen)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_fleet->setDataKnobs(0, ignoringLogins());
    tree()->setCurrentItem(row(0));
    ASSERT_EQ(status(0), zyn::translated("IDCS_STARTTING"));
    m_window->takeDeviceItem(mac(0));
    ASSERT_EQ(row(0), nullptr);
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_TRUE(tree()->selectedItems().isEmpty());
    EXPECT_EQ(status(1), QString());
    // The start is cut short (no row is current): its outcome is the stop.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 12) >= 0; }, 15s)) << "the start's outcome";
    zyn::apptest::settle();
    EXPECT_EQ(status(1), QString()) << "nothing handed over at the outcome";
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_TRUE(states(1).empty());
}

// A row chosen while a preview starts waits for that start's outcome; a switch to the other page
// and back before it comes gives that choice up: the outcome starts nothing.
TEST_F(PreviewWindow, APageSwitchDuringAStartGivesUpTheRowChosenMeanwhile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_fleet->setDataKnobs(0, ignoringLogins());
    QTreeWidget* automatic = tree();
    automatic->setCurrentItem(row(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 3) >= 0; }, 15s)) << "connecting";
    automatic->setCurrentItem(row(1));
    m_window->findChild<QPushButton*>(QStringLiteral("btnManualSearch"))->click();
    m_window->findChild<QPushButton*>(QStringLiteral("btnAutoSearch"))->click();
    // Row 1's choice cut the start short: its outcome is the stop.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 12) >= 0; }, 15s)) << "the start's outcome";
    zyn::apptest::settle();
    EXPECT_NE(status(1), zyn::translated("IDCS_STARTTING"));
    EXPECT_TRUE(states(1).empty());
}

// ---- closing the window while work hangs ----

// The child notes when it first asks the window to close; the parent judges the time from there
// to the child's end, not the start-up, the listing or the connect before it (on a loaded machine
// they alone took over 20 s).
using zyn::apptest::closeNotingTheMoment;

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
            QTimer::singleShot(500, &window, [&window] { closeNotingTheMoment(window); });
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

TEST(ClosingTheWindow, EndsTheProcessWithinSecondsWhileADeviceOperationHangs)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::shutdownAppIni());
    const int status = zyn::apptest::runChild(runWithHangingOperation, world.path(""), 60s);
    const auto closing = zyn::apptest::sinceCloseAsked(world);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(closing) << "the window was never asked to close";
    // The request went out half a second before the close and waits 20 s.
    EXPECT_LT(*closing, 15s) << "the registry's worker is joined with a limit, not for the 20 s request";
    const std::string log = world.logText();
    EXPECT_NE(log.find("registry worker"), std::string::npos) << "the passed limit is logged";
    EXPECT_NE(log.find("destroyed"), std::string::npos);
}

// The program with a one-device fleet: once the device's row is listed, `knob` is applied, the row
// is made current and, once the preview is connecting, the window closes shortly after.
int runWithPreviewConnecting(const std::function<void(devsim::Fleet&)>& knob)
{
    std::string error;
    auto fleet = zyn::test::startFleet(zyn::test::fleetOptions({.count = 1}), &error);
    if (!fleet)
        return 3;
    const QString mac = QString::fromStdString(fleet->device(0).mac);
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    hooks.windowShown = [&](MainWindow& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            QTreeWidgetItem* row = window.findDeviceItem(mac);
            if (!row)
                return;
            poll->stop();
            knob(*fleet);
            window.slot_modifyUserPwd(QStringLiteral("admin"),
                                      QString::fromStdString(zyn::test::kFleetPassword));
            window.findChild<QTreeWidget*>(QStringLiteral("treeDevice"))->setCurrentItem(row);
            auto* connecting = new QTimer(&window);
            QObject::connect(connecting, &QTimer::timeout, [&, connecting] {
                if (window.playController()->state() != zyn::PlayController::kStateConnecting)
                    return;
                connecting->stop();
                QTimer::singleShot(300, &window, [&window] { closeNotingTheMoment(window); });
            });
            connecting->start(20);
            // The window's start-up rebuild can stop the preview before the poll sees it connect
            // (a loaded machine); the window must then still close, rather than wait for the
            // test's limit with no close at all.
            QTimer::singleShot(6000, &window, [&window] { closeNotingTheMoment(window); });
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

struct ClosingRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> knob;
};

class ClosingDuringAConnect : public ::testing::TestWithParam<ClosingRow>
{};

TEST_P(ClosingDuringAConnect, EndsTheProcessWithStatus0WithinSeconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::shutdownAppIni());
    const auto knob = GetParam().knob;
    const int status =
        zyn::apptest::runChild([knob] { return runWithPreviewConnecting(knob); }, world.path(""), 60s);
    const auto closing = zyn::apptest::sinceCloseAsked(world);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(closing) << "the window was never asked to close";
    EXPECT_LT(*closing, 10s);
    const std::string log = world.logText();
    EXPECT_NE(log.find("destroyed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClosingDuringAConnect,
    ::testing::Values(ClosingRow{"SilentDevice", [](devsim::Fleet& f) { f.setOffline(0, true); }},
                      ClosingRow{"HelloTrickles",
                                 [](devsim::Fleet& f) {
                                     f.setDataKnobs(0, hostile(0, 200, devsim::DataFlood::None));
                                 }},
                      ClosingRow{"LoginHangs", [](devsim::Fleet& f) { f.setDataKnobs(0, ignoringLogins()); }},
                      ClosingRow{"LoginReplyFloodedWithKeepAlives",
                                 [](devsim::Fleet& f) {
                                     f.setDataKnobs(0, hostile(1, 0, devsim::DataFlood::KeepAlives));
                                 }}),
    zyn::test::RowName());

} // namespace
