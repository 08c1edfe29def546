// The window's live preview against simulated devices: a click on a camera row plays the
// device's pattern in the side panel (a dome camera's over RTSP, whose lost connection shows the
// failure, as a stream that stalls does on either road), and every way the window leaves a
// preview (another row, no row, the row removed, a batch, the side panel hidden, a rebuild of the
// tree) stops the device's stream; a stop of the window's own leaves the view stopped and empty and
// no "Started" in the row, a click on the row starts it again, and the view never shows an earlier
// preview's picture or text; the tree stays usable while a preview starts, and a row chosen
// meanwhile shows "Starting" and is previewed once that start has ended (one start at a time, the
// latest choice wins, the rows passed over start nothing; over bursts of keys no device but the
// final row's has a stream opened); an outcome is matched to its start by the start's token, so a
// late one of an earlier start of the same device ends nothing; a choice a batch gives up is
// started by a click; a tick starts nothing and clears nothing; a device leaving leaves no row
// chosen, and one leaving right after another row was chosen leaves that row's start; a preview
// started on the manual page reaches the manually found device; a batch on other rows leaves the
// playing row's "Started".
#include "PreviewWindowFixture.h"

#include "app/AppText.h"
#include "app/AddressRules.h"
#include "registry/DeviceManager.h"
#include "widgets/MacAddrEdit.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/StallRows.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace std::chrono_literals;
using zyn::apptest::kStartStream;
using zyn::apptest::kStopStream;
using zyn::apptest::PreviewWindow;
using zyn::test::kStallRows;
using zyn::test::StallRow;

namespace {

TEST_F(PreviewWindow, AClickOnACameraRowPlaysItsPatternInTheSidePanel)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    EXPECT_TRUE(tree()->isEnabled()) << "the tree stays usable while the preview starts";
    EXPECT_EQ(status(0), zyn::translated("IDCS_STARTTING"));
    EXPECT_TRUE(waitStates(0, {3, 7, 9, 11}));
    EXPECT_TRUE(waitPicture()) << "the pattern's colours on the side panel's surface";
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_FALSE(m_window->isPreviewWaiting());
    EXPECT_EQ(status(0), zyn::translated("IDCS_SUCCESS_START"));
    EXPECT_EQ(overlay(), QString());
    EXPECT_FALSE(view()->isPainting()) << "nothing of the view covers the frames";
    EXPECT_EQ(commandsSent(0, kStartStream), 1u);
    EXPECT_EQ(m_fleet->liveSenderCount(0), 1);
}

// A dome camera (manufacturer "ZE_DIVU") is previewed over RTSP, not the private protocol.
TEST_F(PreviewWindow, AClickOnADomeCameraPlaysItsPatternOverRtsp)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.domes = {0};
    ASSERT_TRUE(start(options));
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    EXPECT_TRUE(waitStates(0, {3, 7, 9}));
    EXPECT_TRUE(waitPicture()) << "the pattern's colours on the side panel's surface";
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_EQ(status(0), zyn::translated("IDCS_SUCCESS_START"));
    EXPECT_EQ(commandsSent(0, kStartStream), 0u) << "no stream of the private protocol";
}

// A dome camera that drops its RTSP connection mid-stream ends the preview as a lost link does
// on the private road: the failure in the row and over the view, the tree given back.
TEST_F(PreviewWindow, ADomeThatDropsItsConnectionShowsTheFailure)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(previewADroppingDome());
    EXPECT_EQ(status(0), zyn::translated("IDCS_START_FAIL"));
    EXPECT_EQ(overlay(), zyn::translated("IDCS_START_FAIL"));
    EXPECT_TRUE(tree()->isEnabled());
}

// A stream that plays on its frames for several stall bounds, then stalls with its connection
// open (or is ended by the device with a status that keeps the state, then silence), ends as a
// lost one on either road: the failure in the row and over the view, the picture cleared, the
// tree still enabled.
class StalledPreview : public PreviewWindow, public testing::WithParamInterface<StallRow>
{};

TEST_P(StalledPreview, ShowsTheFailureAsALostConnectionDoes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const StallRow& stall = GetParam();
    constexpr int kStallSeconds = zyn::test::kStallBoundSeconds;
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    if (stall.dome)
        options.domes = {0};
    useStallTimeout(kStallSeconds);
    ASSERT_TRUE(start(options));
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(waitStates(0, stall.playing));
    ASSERT_TRUE(waitPicture());
    zyn::apptest::serveEventsFor(std::chrono::seconds(zyn::test::kPlayingBounds * kStallSeconds));
    EXPECT_EQ(states(0), stall.playing) << "frames keep the stream playing";
    EXPECT_EQ(status(0), zyn::translated("IDCS_SUCCESS_START"));
    EXPECT_EQ(overlay(), QString());
    EXPECT_TRUE(waitPicture());
    stall.stall(*m_fleet);
    std::vector<int> ended = stall.playing;
    ended.push_back(zyn::PlayController::kStateStreamFailed);
    EXPECT_TRUE(waitStates(0, ended));
    EXPECT_EQ(status(0), zyn::translated("IDCS_START_FAIL"));
    EXPECT_EQ(overlay(), zyn::translated("IDCS_START_FAIL"));
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_FALSE(view()->surface()->hasPicture()) << "no frozen picture under the failure";
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_fleet->liveSenderCount(0) == 0; }, 5s))
        << "the connection closed";
}

INSTANTIATE_TEST_SUITE_P(Rows, StalledPreview, testing::ValuesIn(kStallRows), zyn::test::RowName());

TEST_F(PreviewWindow, AnotherRowStopsTheFirstStreamBeforeTheSecondStarts)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(0));
    tree()->setCurrentItem(row(1));
    EXPECT_TRUE(waitStates(1, {3, 7, 9, 11}));
    EXPECT_EQ(states(0), (std::vector<int>{3, 7, 9, 11, 12}));
    const int stopped = journalIndex(0, kStopStream);
    ASSERT_GE(stopped, 0) << "0x202 reached the first device";
    EXPECT_LT(stopped, journalIndex(1, kStartStream));
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_fleet->liveSenderCount(0) == 0; }, 5s));
    EXPECT_TRUE(waitPicture());
}

// Each way of leaving the preview, with the preview of device 0 playing; `resume` takes back what
// keeps any preview from starting (a batch, the hidden side panel); a removed row takes no click.
struct LeaveRow
{
    const char* name;
    std::function<void(MainWindow&, QTreeWidget&, const std::string& mac)> leave;
    std::function<void(MainWindow&)> resume = {};
    bool rowRemoved = false;
};

class Leaving : public PreviewWindow, public ::testing::WithParamInterface<LeaveRow>
{};

// The stream ends, and the view and the row show it stopped: no frozen last picture that looks
// live, no "Started"; a click on the row starts it again.
TEST_P(Leaving, StopsTheDevicesStreamAndShowsItStopped)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(0));
    ASSERT_TRUE(waitPicture()) << "receiving (11) comes before the first picture is decoded";
    const size_t before = states(0).size();
    const size_t stops = commandsSent(0, kStopStream);
    GetParam().leave(*m_window, *tree(), mac(0).toStdString());
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return states(0).size() > before; }, 15s));
    zyn::apptest::settle();
    const std::vector<int> after = states(0);
    EXPECT_EQ(std::vector<int>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
              std::vector<int>{12});
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return commandsSent(0, kStopStream) == stops + 1; }, 5s));
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return m_fleet->liveSenderCount(0) == 0; }, 5s));
    EXPECT_FALSE(view()->surface()->hasPicture()) << "the last picture is gone";
    EXPECT_EQ(overlay(), QString());
    EXPECT_TRUE(view()->isPainting()) << "the view's own background, as before any preview";
    EXPECT_FALSE(m_window->isPreviewWaiting());
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_EQ(status(0), QString()) << "no \"Started\" left in the row";
    if (GetParam().rowRemoved)
        return;
    if (GetParam().resume)
        GetParam().resume(*m_window);
    const size_t stopped = states(0).size();
    clickRow(0);
    EXPECT_TRUE(playsAgain(0, stopped));
    EXPECT_TRUE(waitPicture());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Leaving,
    ::testing::Values(
        LeaveRow{"NoCurrentRow",
                 [](MainWindow&, QTreeWidget& tree, const std::string&) { tree.setCurrentItem(nullptr); }},
        LeaveRow{"RowRemoved",
                 [](MainWindow& w, QTreeWidget& tree, const std::string& mac) {
                     // Within the search's first seconds a removal reaches the tree at once.
                     const int64_t start = w.searchStartTime();
                     MainWindow::setClock([start] { return start; });
                     // The other device first: no row is left to become current and
                     // start its own preview in the view.
                     const QString shown = QString::fromStdString(mac);
                     for (int i = tree.topLevelItemCount() - 1; i >= 0; --i) {
                         const QString other = tree.topLevelItem(i)->text(MainWindow::ColMac);
                         if (other.compare(shown, Qt::CaseInsensitive) != 0)
                             zyn::DeviceManager::instance().removeDevice(other.toStdString(), false);
                     }
                     zyn::DeviceManager::instance().removeDevice(mac, false);
                 },
                 {},
                 true},
        LeaveRow{"BatchEntered",
                 [](MainWindow& w, QTreeWidget&, const std::string&) { w.enterBatchBusy(true); },
                 [](MainWindow& w) { w.leaveBatchBusy(); }},
        LeaveRow{
            "SidePanelHidden",
            [](MainWindow& w, QTreeWidget&, const std::string&) {
                w.findChild<QPushButton*>(QStringLiteral("switchSideToolbar"))->click();
            },
            [](MainWindow& w) { w.findChild<QPushButton*>(QStringLiteral("switchSideToolbar"))->click(); }},
        LeaveRow{"Refresh",
                 [](MainWindow& w, QTreeWidget&, const std::string&) { w.on_btnRefresh_clicked(); }},
        LeaveRow{"ManualPageAndBack",
                 [](MainWindow& w, QTreeWidget&, const std::string&) {
                     w.findChild<QPushButton*>(QStringLiteral("btnManualSearch"))->click();
                     zyn::apptest::serveEventsFor(400ms); // its tree is rebuilt after 200 ms
                     w.findChild<QPushButton*>(QStringLiteral("btnAutoSearch"))->click();
                 },
                 [](MainWindow&) { zyn::apptest::serveEventsFor(400ms); }},
        LeaveRow{"HeaderFilter",
                 [](MainWindow& w, QTreeWidget&, const std::string&) {
                     // Every device is a camera: the row stays, rebuilt.
                     QAction cameras(zyn::translated("IDCS_DEVICE_TYPE_IPC"));
                     w.slot_deviceTypeMenuTriggered(&cameras);
                 }}),
    zyn::test::RowName());

// A batch on another ticked row clears the rows' statuses as it starts, but the "Started" of the
// preview that still plays stays: it is still true. One row per way a batch clears them.
struct BatchBesidePreviewRow
{
    const char* name;
    std::function<void(MainWindow&)> start;
    const char* result; // the other row's, once its request has ended
};

void PrintTo(const BatchBesidePreviewRow& row, std::ostream* os)
{
    *os << row.name;
}

class BatchBesidePreview : public PreviewWindow, public ::testing::WithParamInterface<BatchBesidePreviewRow>
{};

TEST_P(BatchBesidePreview, KeepsThePlayingRowsStartedMark)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(0));
    const QString started = zyn::translated("IDCS_SUCCESS_START");
    ASSERT_EQ(status(0), started);
    m_window->setDeviceStatusFail(mac(1), QStringLiteral("an earlier result"));
    row(1)->setCheckState(MainWindow::ColCheck, Qt::Checked);
    zyn::apptest::confirmCredentialsFromNowOn(*m_window);
    GetParam().start(*m_window);
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << zyn::apptest::boxTexts().join('|').toStdString();
    EXPECT_EQ(status(0), started) << "the preview still plays";
    EXPECT_NE(status(1), QStringLiteral("an earlier result")) << "the other rows are cleared";
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return status(1) == zyn::translated(GetParam().result); }, 30s))
        << status(1).toStdString();
    EXPECT_EQ(status(0), started);
    EXPECT_EQ(states(0).back(), zyn::PlayController::kStateReceiving) << "and it plays on";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BatchBesidePreview,
    ::testing::Values(
        BatchBesidePreviewRow{"Overlay", [](MainWindow& w) { w.slot_setOsd(); }, "IDCS_SUCCESS_SET"},
        BatchBesidePreviewRow{"Restore", [](MainWindow& w) { w.slot_batchRestoreFactorySettings(); },
                              "IDS_RESTORE_SETTINGS_SUCCESS"}),
    zyn::test::RowName());

// The row whose preview plays is clicked again: nothing stops, nothing starts.
TEST_F(PreviewWindow, AClickOnThePlayingRowChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(0));
    const size_t before = states(0).size();
    clickRow(0);
    zyn::apptest::serveEventsFor(300ms);
    EXPECT_EQ(states(0).size(), before);
    EXPECT_EQ(commandsSent(0, kStartStream), 1u);
    EXPECT_EQ(commandsSent(0, kStopStream), 0u);
    EXPECT_TRUE(tree()->isEnabled());
}

// A preview that failed (the dome dropped its connection) leaves its row current: a click on the
// row starts it again.
TEST_F(PreviewWindow, AClickOnTheCurrentRowStartsItsFailedPreviewAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(previewADroppingDome());
    clickRow(0);
    const auto openedTwice = [&] {
        const std::vector<int> now = states(0);
        return std::count(now.begin(), now.end(), zyn::PlayController::kStateStreamOpen) == 2;
    };
    EXPECT_TRUE(zyn::apptest::waitFor(openedTwice, 15s)) << ::testing::PrintToString(states(0));
    EXPECT_EQ(tree()->currentItem(), row(0));
}

// Down and Up in the tree move the current row at once, also while a preview starts; the tree
// keeps the keyboard focus, and the row the keys end on is previewed.
TEST_F(PreviewWindow, TheArrowKeysMoveTheCurrentRowWhileAPreviewStarts)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start(zyn::test::fleetOptions({.count = 3})));
    QTreeWidget* t = tree();
    const auto deviceAt = [&](int place) {
        for (int device = 0; device < m_fleet->count(); ++device)
            if (row(device) == t->topLevelItem(place))
                return device;
        return -1;
    };
    t->setFocusPolicy(Qt::StrongFocus);
    ASSERT_TRUE(play(deviceAt(0)));
    t->setFocus();
    ASSERT_EQ(m_window->focusWidget(), t);
    for (int place = 1; place < 3; ++place) {
        zyn::apptest::sendKey(m_window->focusWidget(), Qt::Key_Down);
        EXPECT_EQ(t->currentItem(), t->topLevelItem(place));
    }
    EXPECT_EQ(m_window->focusWidget(), t);
    EXPECT_TRUE(waitStates(deviceAt(2), {3, 7, 9, 11}));
    const size_t before = states(deviceAt(0)).size();
    for (int place = 1; place >= 0; --place) {
        zyn::apptest::sendKey(m_window->focusWidget(), Qt::Key_Up);
        EXPECT_EQ(t->currentItem(), t->topLevelItem(place));
    }
    EXPECT_TRUE(playsAgain(deviceAt(0), before));
}

// Tab into the tree when no row is current: the toolkit makes the first row current, whose
// preview starts, and that row is the one shown chosen.
// Mend: the first row played with no row selected.
TEST_F(PreviewWindow, TabIntoTheTreeWithNoCurrentRowPlaysTheRowShownChosen)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    QTreeWidget* t = tree();
    ASSERT_EQ(t->currentItem(), nullptr);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    t->setFocusPolicy(Qt::StrongFocus);
    auto* before = child<QPushButton>("switchSideToolbar"); // the stop before the tree
    before->setFocus(Qt::TabFocusReason);
    zyn::apptest::settle();
    ASSERT_EQ(QApplication::focusWidget(), before);
    QTest::keyClick(before, Qt::Key_Tab);
    zyn::apptest::settle();
    ASSERT_EQ(QApplication::focusWidget(), t);
    QTreeWidgetItem* first = t->topLevelItem(0);
    ASSERT_EQ(t->currentItem(), first);
    const QList<QTreeWidgetItem*> chosen{first};
    EXPECT_EQ(t->selectedItems(), chosen) << "the current row is not shown chosen";
    EXPECT_TRUE(waitStates(first == row(0) ? 0 : 1, {3, 7, 9, 11}));
    EXPECT_EQ(t->currentItem(), first);
    EXPECT_EQ(t->selectedItems(), chosen);
}

// Eleven Downs 150 ms apart from a playing dome camera's row: the current row follows every key,
// ends eleven rows below and is previewed; Up then moves back a row.
TEST_F(PreviewWindow, ElevenDownsFromADomeEndElevenRowsBelowAndItPlays)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 12});
    options.domes = {0};
    ASSERT_TRUE(start(options));
    ASSERT_TRUE(playFirstRowInAddressOrder()) << "the dome plays (over RTSP)";
    QTreeWidget* t = tree();
    for (int place = 1; place <= 11; ++place) {
        zyn::apptest::sendKey(m_window->focusWidget(), Qt::Key_Down);
        zyn::apptest::serveEventsFor(150ms);
    }
    EXPECT_EQ(t->currentItem(), row(11));
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(11, 11) >= 0; }, 15s))
        << ::testing::PrintToString(states(11));
    zyn::apptest::sendKey(m_window->focusWidget(), Qt::Key_Up);
    EXPECT_EQ(t->currentItem(), row(10));
    EXPECT_EQ(m_window->focusWidget(), t);
}

// Rows chosen while the preview of device 0 starts (its login hangs until the start is cut short):
// no other start is handed to the controller until that start has reported its outcome (the stop
// of the start cut short), then the last row chosen is previewed; meanwhile that row shows
// "Starting" and the view waits; the rows passed over start nothing and show nothing.
struct QueuedRow
{
    const char* name;
    std::vector<int> chosen; // after device 0, while its start is under way
};

constexpr uint32_t kLoginCommand = 0x101; // the data port's login

class QueuedStart : public PreviewWindow, public ::testing::WithParamInterface<QueuedRow>
{};

devsim::DataKnobs hangingLogins()
{
    devsim::DataKnobs knobs;
    knobs.ignoreLogin = true;
    return knobs;
}

// The logins the device's data port has read.
long loginsRead(const devsim::Fleet& fleet, int device)
{
    const std::vector<devsim::DataCommand> sent = devsim::dataCommands(fleet.journal(), device);
    return std::count_if(sent.begin(), sent.end(),
                         [](const devsim::DataCommand& c) { return c.code == kLoginCommand; });
}

TEST_P(QueuedStart, TheLastRowChosenIsPreviewedOnceTheStartUnderWayHasEnded)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start(zyn::test::fleetOptions({.count = 3})));
    m_fleet->setDataKnobs(0, hangingLogins());
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 3) >= 0; }, 15s)) << "connecting";
    // Its login has reached the device, which leaves it unanswered: the start can only end by being
    // cut short, also when the knobs are put back below before the cut reaches it.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return loginsRead(*m_fleet, 0) > 0; }, 15s)) << "login sent";
    const uint64_t first = startOf(0, 3);
    for (int device : GetParam().chosen) {
        tree()->setCurrentItem(row(device));
        EXPECT_EQ(tree()->currentItem(), row(device));
        EXPECT_TRUE(tree()->isEnabled());
        EXPECT_EQ(status(device), zyn::translated("IDCS_STARTTING")) << "waits its turn";
        EXPECT_TRUE(m_window->isPreviewWaiting());
        for (int other = 0; other < m_fleet->count(); ++other)
            if (other != device) {
                EXPECT_NE(status(other), zyn::translated("IDCS_STARTTING")) << other;
            }
    }
    m_fleet->setDataKnobs(0, {}); // a new start of device 0 logs in
    const int last = GetParam().chosen.back();
    const int starts = last == 0 ? 2 : 1; // device 0's own start comes first
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(last, 11) >= 0; }, 15s))
        << ::testing::PrintToString(states(last));
    zyn::apptest::settle();
    EXPECT_EQ(tree()->currentItem(), row(last));
    EXPECT_EQ(status(last), zyn::translated("IDCS_SUCCESS_START"));
    const int outcome = stateIndex(0, zyn::PlayController::kStateStopped);
    ASSERT_GE(outcome, 0) << "device 0's start was cut short: " << ::testing::PrintToString(states(0));
    EXPECT_EQ(startOf(0, zyn::PlayController::kStateStopped), first) << "the stop is that start's outcome";
    EXPECT_EQ(stateIndex(0, zyn::PlayController::kStateConnectFailed), -1) << "a cut is no failure";
    EXPECT_GT(stateIndex(last, 3, starts - 1), outcome) << "the last choice started after that outcome";
    int connecting = 0;
    for (int device = 0; device < m_fleet->count(); ++device) {
        const std::vector<int> seen = states(device);
        connecting += static_cast<int>(std::count(seen.begin(), seen.end(), 3));
        if (device != 0 && device != last) {
            EXPECT_TRUE(seen.empty()) << "device " << device << " was passed over";
            EXPECT_TRUE(devsim::dataCommands(m_fleet->journal(), device).empty()) << device;
        }
    }
    EXPECT_EQ(connecting, 2) << "one start per choice that stood";
}

std::vector<int> rowsOneAndTwo(int times)
{
    std::vector<int> chosen;
    for (int i = 0; i < times; ++i)
        chosen.push_back(1 + i % 2);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedStart,
                         ::testing::Values(QueuedRow{"OneRowOn", {1}}, QueuedRow{"TwoRowsOn", {1, 2}},
                                           QueuedRow{"OnAndBack", {1, 2, 1}},
                                           QueuedRow{"BackToTheStartingRow", {1, 0}},
                                           QueuedRow{"ThirtyRowChanges", rowsOneAndTwo(30)}),
                         zyn::test::RowName());

// A late outcome of an earlier start of the same device ends nothing. Device 0's first start (A1)
// plays, but the window hears none of it (its states are withheld): when row 1 and then row 0
// again are chosen, the window waits out its limit for A1's outcome, then starts device 0 anew
// (A2), whose login hangs and whose states after "connecting" are withheld too. A1's states,
// delivered now, end nothing: A2 is still under way, so row 1, chosen next, waits its turn (no
// state, no request reaches device 1) until the limit passes for A2 as well, and then plays; the
// row and the view show A2 connecting throughout, not A1's stream.
TEST_F(PreviewWindow, ALateOutcomeOfAnEarlierStartOfTheSameDeviceEndsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    const std::string device0 = mac(0).toStdString();
    uint64_t a1 = 0;
    uint64_t a2 = 0;
    withholdStates([&](const std::string& m, int state, uint64_t start) {
        if (QString::fromStdString(m).compare(QString::fromStdString(device0), Qt::CaseInsensitive) != 0)
            return false;
        if (a1 == 0)
            a1 = start;
        else if (a2 == 0 && start != a1)
            a2 = start;
        return start == a1 || (start == a2 && state != zyn::PlayController::kStateConnecting);
    });
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 11) >= 0; }, 15s)) << "A1 plays unheard";
    m_fleet->setDataKnobs(0, hangingLogins());
    tree()->setCurrentItem(row(1));
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 3, 1) >= 0; },
                                      std::chrono::milliseconds(MainWindow::kPreviewWaitLimitMs) + 15s))
        << "A2 starts once the window has waited its limit for A1: " << ::testing::PrintToString(states(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return loginsRead(*m_fleet, 0) == 2; }, 15s))
        << "A2's login reached the device";
    zyn::apptest::settle();
    ASSERT_EQ(status(0), zyn::translated("IDCS_STARTTING"));
    EXPECT_GE(deliverWithheld(), 5u) << "A1's states: 3, 7, 9, 11, 12";
    zyn::apptest::settle();
    EXPECT_EQ(status(0), zyn::translated("IDCS_STARTTING")) << "A2 is still connecting";
    EXPECT_TRUE(m_window->isPreviewWaiting());
    EXPECT_EQ(overlay(), QString());
    EXPECT_FALSE(view()->surface()->hasPicture());
    tree()->setCurrentItem(row(1));
    EXPECT_EQ(status(1), zyn::translated("IDCS_STARTTING"));
    zyn::apptest::serveEventsFor(1500ms);
    EXPECT_TRUE(states(1).empty()) << "row 1 waits for A2's outcome";
    EXPECT_TRUE(devsim::dataCommands(m_fleet->journal(), 1).empty());
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(1, 11) >= 0; },
                                      std::chrono::milliseconds(MainWindow::kPreviewWaitLimitMs) + 15s))
        << "and plays once the window has waited its limit for it: " << ::testing::PrintToString(states(1));
}

// A row chosen while a start is under way waits its turn; a batch that begins before that start's
// outcome gives the choice up: its "Starting" goes, and once the batch has ended a click on the row
// (the current one) starts its preview.
struct DroppedQueueRow
{
    const char* name;
    bool batchStopsPreview;
};

class DroppedQueue : public PreviewWindow, public ::testing::WithParamInterface<DroppedQueueRow>
{};

TEST_P(DroppedQueue, AClickOnTheRowAfterTheBatchPlays)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_fleet->setDataKnobs(0, hangingLogins());
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return loginsRead(*m_fleet, 0) > 0; }, 15s)) << "login sent";
    tree()->setCurrentItem(row(1)); // cuts device 0's start short; row 1 waits for its outcome
    ASSERT_EQ(status(1), zyn::translated("IDCS_STARTTING"));
    m_window->enterBatchBusy(GetParam().batchStopsPreview); // before that outcome is handled
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return stateIndex(0, 12) >= 0; }, 15s)) << "the outcome";
    zyn::apptest::settle();
    EXPECT_TRUE(states(1).empty()) << "nothing starts during the batch";
    EXPECT_EQ(status(1), QString()) << "the given-up choice shows no \"Starting\"";
    EXPECT_FALSE(m_window->isPreviewWaiting());
    m_window->leaveBatchBusy();
    zyn::apptest::settle();
    EXPECT_TRUE(states(1).empty());
    ASSERT_EQ(tree()->currentItem(), row(1));
    clickRow(1);
    EXPECT_TRUE(playsAgain(1, 0));
    EXPECT_TRUE(waitPicture());
}

INSTANTIATE_TEST_SUITE_P(Rows, DroppedQueue,
                         ::testing::Values(DroppedQueueRow{"BatchBesidePreview", false},
                                           DroppedQueueRow{"BatchStoppingPreview", true}),
                         zyn::test::RowName());

// Bursts of keys over cameras, dome cameras and rows that cannot play (ONVIF), from a playing dome
// camera. The devices passed over are slow: the cameras answer their login a byte every 20 ms
// (about 3 s for the reply) and the domes their RTSP requests in pieces 400 ms apart, so each
// start of theirs that a key hands over is still logging in, or waiting for DESCRIBE's reply, when
// the next key comes, and a start left to run would reach its stream within its connect budget.
// Over the whole burst, read from devsim's journal and the reports (no clock judges): no device
// but the final row's has a stream opened (data-port stream start, RTSP SETUP or PLAY), no start
// of another device reports more than connecting, connected, its refusal of an ONVIF row or its
// stop, and the view shows a picture only when the final row plays.
struct KeyBurstRow
{
    const char* name;
    std::vector<std::string> types; // cycled over the twelve devices
    std::vector<int> domes;
    std::vector<int> keys; // +1 Down, -1 Up
    int gapMs;
    int final; // the device (and row) the keys end on
    bool plays;
};

std::vector<int> repeated(int key, int times)
{
    return std::vector<int>(static_cast<size_t>(times), key);
}

std::vector<int> heldKeys()
{
    std::vector<int> keys = repeated(1, 11);
    for (const std::vector<int>& part : {repeated(-1, 11), repeated(1, 11), repeated(-1, 7)})
        keys.insert(keys.end(), part.begin(), part.end());
    return keys; // 40 repeats, ending on row 4
}

class KeyBurst : public PreviewWindow, public ::testing::WithParamInterface<KeyBurstRow>
{};

TEST_P(KeyBurst, NoDevicePassedOverHasAStreamOpened)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const KeyBurstRow& r = GetParam();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 12, .types = r.types});
    options.domes = r.domes;
    ASSERT_TRUE(start(options));
    const auto isDome = [&](int device) {
        return std::find(r.domes.begin(), r.domes.end(), device) != r.domes.end();
    };
    devsim::DataKnobs slowLogin;
    slowLogin.hostileStep = 1;
    slowLogin.trickleMs = 20;
    for (int device = 0; device < m_fleet->count(); ++device)
        if (device != r.final && !isDome(device))
            m_fleet->setDataKnobs(device, slowLogin);
    ASSERT_TRUE(playFirstRowInAddressOrder()) << "the dome plays (over RTSP)";
    ASSERT_TRUE(waitPicture());
    for (int device : r.domes)
        if (device != r.final)
            m_fleet->setRtspKnobs(device, {.splitReplies = true, .splitPauseMs = 400});
    m_fleet->clearJournal();
    const size_t reportsBefore = [&] {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states.size();
    }();
    QTreeWidget* t = tree();
    for (int key : r.keys) {
        zyn::apptest::sendKey(m_window->focusWidget(), key > 0 ? Qt::Key_Down : Qt::Key_Up);
        zyn::apptest::serveEventsFor(std::chrono::milliseconds(r.gapMs));
    }
    ASSERT_EQ(t->currentItem(), row(r.final));
    if (r.plays) {
        EXPECT_TRUE(zyn::apptest::waitFor(
            [&] { return status(r.final) == zyn::translated("IDCS_SUCCESS_START"); }, 15s))
            << ::testing::PrintToString(states(r.final));
        EXPECT_TRUE(waitPicture());
    } else {
        EXPECT_TRUE(zyn::apptest::waitFor(
            [&] { return m_window->playController()->state() == zyn::PlayController::kStateStopped; }, 15s));
        zyn::apptest::serveEventsFor(500ms);
        EXPECT_EQ(overlay(), zyn::translated("IDCS_UNSUPPORTED_DEVICETYPE"));
        EXPECT_FALSE(view()->surface()->hasPicture()) << "no picture of a device left";
    }
    const std::vector<devsim::JournalEntry> journal = m_fleet->journal();
    int handed = 0; // the passed-over devices that a start reached
    for (int device = 0; device < m_fleet->count(); ++device) {
        if (device == r.final)
            continue;
        SCOPED_TRACE(device);
        const std::vector<devsim::DataCommand> commands = devsim::dataCommands(journal, device);
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const devsim::DataCommand& c) { return c.code == kStartStream; }),
                  0)
            << "a stream start";
        bool reached = !commands.empty();
        for (const devsim::JournalEntry& entry : journal)
            if (entry.device == device && entry.service == "rtsp") {
                EXPECT_TRUE(entry.method != "SETUP" && entry.method != "PLAY")
                    << entry.method << " " << entry.path;
                reached = reached || entry.method == "DESCRIBE";
            }
        handed += reached ? 1 : 0;
    }
    EXPECT_GT(handed, 0) << "the keys handed starts of devices passed over";
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t i = reportsBefore; i < m_states.size(); ++i) {
        const bool finals =
            QString::fromStdString(m_states[i].first).compare(mac(r.final), Qt::CaseInsensitive) == 0;
        const int state = m_states[i].second;
        EXPECT_TRUE(finals || state == zyn::PlayController::kStateConnecting
                    || state == zyn::PlayController::kStateConnected
                    || state == zyn::PlayController::kStateWrongType
                    || state == zyn::PlayController::kStateStopped)
            << m_states[i].first << " reported " << state << " during the burst";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyBurst,
    ::testing::Values(
        KeyBurstRow{"ElevenDownsEndingOnACamera",
                    {"Zyn_IPC", "ONVIF", "Zyn_IPC"},
                    {0, 2, 6},
                    repeated(1, 11),
                    150,
                    11,
                    true},
        KeyBurstRow{"ElevenDownsEndingOnAnOnvifRow",
                    {"Zyn_IPC", "Zyn_IPC", "ONVIF"},
                    {0, 1, 9},
                    repeated(1, 11),
                    150,
                    11,
                    false},
        KeyBurstRow{"FortyRepeatsHeld", {"Zyn_IPC", "Zyn_IPC", "ONVIF"}, {0, 3, 6}, heldKeys(), 30, 4, true}),
    zyn::test::RowName());

// A tick or untick, on the current row or another, starts no preview, clears no row's status and
// leaves the current row; the count follows. The current row's preview failed here (the device
// refuses connections), which a click on another column would start again.
TEST_F(PreviewWindow, ATickStartsNothingAndClearsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_fleet->setRefuse(0, true);
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    ASSERT_TRUE(waitStates(0, {3, 4}));
    m_window->setDeviceStatusSuccess(mac(1).toStdString(), zyn::translated("IDCS_SUCCESS_SET"));
    m_fleet->setRefuse(0, false);
    for (int device : {0, 1, 0}) {
        SCOPED_TRACE(device);
        const Qt::CheckState was = row(device)->checkState(0);
        clickCheckBox(device);
        EXPECT_NE(row(device)->checkState(0), was) << "the click reached the check box";
    }
    zyn::apptest::serveEventsFor(300ms);
    EXPECT_EQ(tree()->currentItem(), row(0));
    EXPECT_EQ(states(0), (std::vector<int>{3, 4}));
    EXPECT_TRUE(states(1).empty());
    EXPECT_EQ(status(0), zyn::translated("IDCS_CONNECT_FAIL"));
    EXPECT_EQ(status(1), zyn::translated("IDCS_SUCCESS_SET"));
    EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("labelChosen"))->text(), QStringLiteral("1"));
}

// The previewed device leaves the list. The toolkit would make a neighbouring row current, which no
// one chose: no row is current or looks chosen, no other device is previewed or asked anything,
// and the side panel's MAC field keeps the MAC it showed.
TEST_F(PreviewWindow, ThePreviewedDeviceLeavingLeavesNoRowChosen)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start(zyn::test::fleetOptions({.count = 3})));
    QTreeWidget* t = tree();
    int middle = -1;
    for (int device = 0; device < 3; ++device)
        if (t->indexOfTopLevelItem(row(device)) == 1)
            middle = device;
    ASSERT_GE(middle, 0);
    ASSERT_TRUE(play(middle));
    const auto* macField = m_window->findChild<MacAddrEdit*>(QStringLiteral("currentMAC"));
    ASSERT_NE(macField, nullptr);
    const QString shown = macField->text();
    const size_t before = states(middle).size();
    m_fleet->clearJournal();
    const int64_t searchStart = m_window->searchStartTime(); // a removal reaches the tree at once
    MainWindow::setClock([searchStart] { return searchStart; });
    zyn::DeviceManager::instance().removeDevice(mac(middle).toStdString(), false);
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return states(middle).size() > before; }, 15s));
    zyn::apptest::serveEventsFor(300ms);
    EXPECT_EQ(t->currentItem(), nullptr);
    EXPECT_TRUE(t->selectedItems().isEmpty());
    for (int device = 0; device < 3; ++device) {
        if (device == middle)
            continue;
        SCOPED_TRACE(device);
        EXPECT_TRUE(states(device).empty());
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            EXPECT_FALSE(entry.device == device && entry.service != "search")
                << entry.service << " " << entry.method << " " << entry.path;
    }
    EXPECT_EQ(macField->text(), shown);
    EXPECT_TRUE(t->isEnabled());
    EXPECT_EQ(overlay(), QString());
}

// Another device leaves the list right after a row was chosen, while the controller still holds
// the leaving device (its preview's TEARDOWN goes unanswered, so the stop that makes way for the
// new start waits for it): the start handed for the chosen row goes on and plays.
TEST_F(PreviewWindow, ADeviceLeavingBeforeTheControllerTookTheNewStartLeavesThatStart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.domes = {0};
    useTeardownWait(3000); // the controller stays on device 0 while its TEARDOWN goes unanswered
    ASSERT_TRUE(start(options));
    ASSERT_TRUE(playFirstRowInAddressOrder()) << "the dome plays (over RTSP)";
    m_fleet->setRtspKnobs(0, {.teardownUnanswered = true});
    const int64_t searchStart = m_window->searchStartTime(); // a removal reaches the tree at once
    MainWindow::setClock([searchStart] { return searchStart; });
    tree()->setCurrentItem(row(1));
    zyn::DeviceManager::instance().removeDevice(mac(0).toStdString(), false);
    ASSERT_EQ(QString::fromStdString(m_window->playController()->mac()).compare(mac(0), Qt::CaseInsensitive),
              0)
        << "the controller had not taken the new start when the device left";
    EXPECT_EQ(row(0), nullptr);
    EXPECT_TRUE(waitStates(1, {3, 7, 9, 11}));
    EXPECT_EQ(status(1), zyn::translated("IDCS_SUCCESS_START"));
    EXPECT_TRUE(waitPicture());
}

// A recorder chosen after a camera: its refusal over an empty view, not over the camera's last
// picture. After a refresh, a dome camera's picture shows no text of the earlier previews.
TEST_F(PreviewWindow, TheViewShowsOnlyTheCurrentPreview)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 3, .types = {"Zyn_IPC", "Zyn_NVR"}});
    options.domes = {2};
    ASSERT_TRUE(start(options));
    ASSERT_TRUE(play(0));
    ASSERT_TRUE(waitPicture()) << "a camera picture for the refusal to stand over";
    const size_t before = states(0).size();
    tree()->setCurrentItem(row(1));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return states(0).size() > before; }, 15s)) << "the camera stops";
    zyn::apptest::settle();
    EXPECT_EQ(overlay(), zyn::translated("IDCS_UNSUPPORTED_DEVICETYPE"));
    EXPECT_FALSE(view()->surface()->hasPicture()) << "no frozen camera picture under the refusal";
    EXPECT_EQ(status(0), QString());

    m_window->on_btnRefresh_clicked();
    tree()->setCurrentItem(row(2));
    EXPECT_TRUE(waitStates(2, {3, 7, 9}));
    EXPECT_TRUE(waitPicture());
    EXPECT_EQ(overlay(), QString());
    EXPECT_EQ(status(2), zyn::translated("IDCS_SUCCESS_START"));
}

// The device answers no search: only the manual range search finds it, into the manual table,
// which the registry uses while the manual page is shown.
TEST_F(PreviewWindow, APreviewOnTheManualPageReachesTheManuallyFoundDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start(zyn::test::fleetOptions({.count = 1, .searchPort = 37099}), false));
    zyn::setAdapterIpProbe([](std::string& ip) {
        ip = "127.0.0.5";
        return true;
    });
    m_window->findChild<QPushButton*>(QStringLiteral("btnManualSearch"))->click();
    zyn::apptest::serveEventsFor(400ms); // the page's tree is rebuilt 200 ms after the switch
    m_window->setManualSearchTarget(80, false);
    m_window->enterBatchBusy(false);
    m_window->startManSearchIp("admin", zyn::test::kFleetPassword,
                               *zyn::ipv4Value(m_fleet->device(0).loopback),
                               *zyn::ipv4Value(m_fleet->device(0).loopback));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return row(0) && !m_window->isBatchBusy(); }, 30s));
    zyn::setAdapterIpProbe({});
    ASSERT_EQ(tree()->objectName(), QStringLiteral("treeDevice_2"));
    EXPECT_EQ(zyn::DeviceManager::instance().table(false).size(), 0u) << "no searched record";
    tree()->setCurrentItem(nullptr);
    tree()->setCurrentItem(row(0));
    EXPECT_TRUE(waitStates(0, {3, 7, 9, 11}));
    EXPECT_TRUE(waitPicture());
}

} // namespace
