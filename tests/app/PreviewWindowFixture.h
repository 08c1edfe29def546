#pragma once

// The window's preview against simulated devices: a devsim fleet inside the test's private
// network namespace, the window listing it through the search, and read-outs of what the play
// controller did (the states it reported to the window, and devsim's journal of the data port).
//
//   TEST_F(PreviewWindow, Plays) {
//       ZYN_RUN_IN_PRIVATE_NETNS();
//       ASSERT_TRUE(start());
//       tree()->setCurrentItem(row(0));
//       EXPECT_TRUE(waitStates(0, {3, 7, 9, 11}));
//   }

#include "WindowFixture.h"

#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/DevsimFleet.h"
#include "../support/PatternPicture.h"

#include <QLabel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zyn::apptest {

// devsim's live-stream commands: 0x201 starts stream 1 of a data connection, 0x202 stops it.
inline constexpr uint32_t kStartStream = 0x201;
inline constexpr uint32_t kStopStream = 0x202;
inline constexpr int kStatusColumn = MainWindow::ColStatusText;

class PreviewWindow : public WindowTest
{
protected:
    // Two devices, the first a dome that drops its RTSP connection 60 packets into the stream,
    // made the current row: true once its preview has failed (states 3, 7, 9, 8).
    bool previewADroppingDome()
    {
        devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
        options.domes = {0};
        if (!start(options))
            return false;
        m_fleet->setRtspKnobs(0, {.closeAfterPackets = 60});
        tree()->setCurrentItem(nullptr);
        tree()->setCurrentItem(row(0));
        return waitStates(0, {3, 7, 9, 8});
    }

    // Starts the fleet and the window with the fleet's credentials, puts a recorder between the
    // controller and the window's own listener, and waits for every row (unless `listed` is
    // false).
    bool start(devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2}), bool listed = true)
    {
        // The clock stands at the search start: rows change at once and the refresh tick never
        // rebuilds a row under a running preview.
        MainWindow::setClock([] { return int64_t{1'800'000'000}; });
        std::string error;
        m_fleet = zyn::test::startFleet(options, &error);
        if (!m_fleet) {
            ADD_FAILURE() << error;
            return false;
        }
        open(m_appIni);
        const auto opened = std::chrono::steady_clock::now(); // the first page switch is behind us
        // A tree that takes the focus without a current row makes its first row current, which
        // would start a preview the test did not ask for.
        for (QTreeWidget* t : m_window->findChildren<QTreeWidget*>()) {
            t->setFocusPolicy(Qt::NoFocus);
            t->clearFocus();
        }
        m_window->slot_modifyUserPwd(QStringLiteral("admin"),
                                     QString::fromStdString(zyn::test::kFleetPassword));
        MainWindow* window = m_window.get();
        // The window's hop to the GUI thread is queued before the state is noted, so a test that
        // has seen the state takes the window's handling of it with one settle().
        // A state the test withholds (withholdStates) is noted but reaches the window only with
        // deliverWithheld().
        m_window->playController()->setStateListener(
            [this, window](const std::string& mac, int state, uint64_t start) {
                bool withheld = false;
                {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    withheld = m_withhold && m_withhold(mac, state, start);
                    if (withheld)
                        m_withheld.push_back({mac, state, start});
                }
                if (!withheld)
                    window->onPlayState(mac, state, start);
                std::lock_guard<std::mutex> guard(m_mutex);
                m_states.emplace_back(mac, state);
                m_starts.push_back(start);
            });
        if (!listed) {
            pastStartupRebuild(opened);
            return true;
        }
        const bool rows = waitFor(
            [&] {
                for (int i = 0; i < m_fleet->count(); ++i)
                    if (!row(i))
                        return false;
                return true;
            },
            kFleetListedLimit);
        EXPECT_TRUE(rows) << "the fleet's rows";
        pastStartupRebuild(opened);
        return rows;
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        MainWindow::setClock({});
    }

    // The preview's stall bound ([CONFIG] PreviewStallTimeout) in the settings start() writes.
    void useStallTimeout(int seconds) { useConfig(zyn::PlayController::kStallTimeoutKey, seconds); }
    // A stop's wait for a TEARDOWN's reply ([CONFIG] RtspTeardownWaitMs), likewise.
    void useTeardownWait(int ms) { useConfig(zyn::PlayController::kTeardownWaitKey, ms); }
    void useConfig(const char* key, int value)
    {
        const std::string section = "[CONFIG]\n";
        const size_t at = m_appIni.find(section);
        ASSERT_NE(at, std::string::npos);
        m_appIni.insert(at + section.size(), std::string(key) + "=" + std::to_string(value) + "\n");
    }

    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }
    QTreeWidgetItem* row(int device) const { return m_window->findDeviceItem(mac(device)); }
    QTreeWidget* tree() const { return qobject_cast<QTreeWidget*>(m_window->currentTree()); }
    // The start of the key cases: the rows in address order (device i in row i), device 0's row
    // current and its dome playing, the tree holding the focus. False when the dome does not play.
    bool playFirstRowInAddressOrder()
    {
        QTreeWidget* t = tree();
        t->sortItems(MainWindow::ColIp, Qt::AscendingOrder);
        if (t->topLevelItem(0) != row(0))
            return false;
        t->setFocusPolicy(Qt::StrongFocus);
        t->setCurrentItem(nullptr);
        t->setCurrentItem(row(0));
        if (!waitStates(0, {3, 7, 9}))
            return false;
        t->setFocus();
        return true;
    }
    VideoView* view() const
    {
        return m_window->findChild<SideToolbar*>(QStringLiteral("sideToolbar"))->video();
    }
    QString overlay() const { return view()->messageLabel()->text(); }
    QString status(int device) const { return row(device) ? row(device)->text(kStatusColumn) : QString(); }

    // The states reported for the device, in order.
    std::vector<int> states(int device) const
    {
        const std::string wanted = mac(device).toStdString();
        std::vector<int> out;
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [m, state] : m_states)
            if (QString::fromStdString(m).compare(QString::fromStdString(wanted), Qt::CaseInsensitive) == 0)
                out.push_back(state);
        return out;
    }

    // Where the device's `nth` report of `state` (0: the first) stands among the reports of every
    // device, in the order the controller made them; -1 when there is none.
    int stateIndex(int device, int state, int nth = 0) const
    {
        const QString wanted = mac(device);
        std::lock_guard<std::mutex> guard(m_mutex);
        for (size_t i = 0; i < m_states.size(); ++i)
            if (m_states[i].second == state
                && QString::fromStdString(m_states[i].first).compare(wanted, Qt::CaseInsensitive) == 0
                && nth-- == 0)
                return static_cast<int>(i);
        return -1;
    }

    // Waits until the device's states are `expected` and the window has taken the last of them.
    bool waitStates(int device, const std::vector<int>& expected,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) const
    {
        const bool reached = waitFor([&] { return states(device).size() >= expected.size(); }, limit);
        settle();
        EXPECT_EQ(states(device), expected);
        return reached && states(device) == expected;
    }

    // The token of the start that reported the device's `nth` `state` (0: none reported).
    uint64_t startOf(int device, int state, int nth = 0) const
    {
        const int at = stateIndex(device, state, nth);
        std::lock_guard<std::mutex> guard(m_mutex);
        return at < 0 ? 0 : m_starts[static_cast<size_t>(at)];
    }

    // From now on the states for which `withhold` returns true (it runs under the recorder's lock:
    // it must not read the states) are noted but kept from the window.
    using Withhold = std::function<bool(const std::string& mac, int state, uint64_t start)>;
    void withholdStates(Withhold withhold)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_withhold = std::move(withhold);
    }
    // Hands the withheld states to the window, in the order they came (on the GUI thread).
    size_t deliverWithheld()
    {
        std::vector<Report> held;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            held.swap(m_withheld);
        }
        for (const Report& r : held)
            m_window->onPlayState(r.mac, r.state, r.start);
        return held.size();
    }

    // Data-port commands of the device with this code.
    size_t commandsSent(int device, uint32_t code) const
    {
        size_t n = 0;
        for (const devsim::DataCommand& c : devsim::dataCommands(m_fleet->journal(), device))
            n += c.code == code ? 1 : 0;
        return n;
    }

    // Where the device's first data-port command with this code stands in the fleet's journal
    // (all devices, in the order devsim read them); -1 when there is none.
    int journalIndex(int device, uint32_t code) const
    {
        const std::vector<devsim::JournalEntry> journal = m_fleet->journal();
        for (size_t i = 0; i < journal.size(); ++i) {
            const auto commands = devsim::dataCommands({journal[i]}, device);
            if (!commands.empty() && commands.front().code == code)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Makes the device's row current and waits until its stream plays.
    // (From no current row: a row that is current already would start nothing.)
    bool play(int device)
    {
        tree()->setCurrentItem(nullptr);
        const size_t before = states(device).size();
        tree()->setCurrentItem(row(device));
        const bool playing = waitFor(
            [&] {
                const std::vector<int> now = states(device);
                return now.size() >= before + 4 && now.back() == zyn::PlayController::kStateReceiving;
            },
            std::chrono::seconds(15));
        settle();
        EXPECT_TRUE(playing) << "states of device " << device << ": "
                             << ::testing::PrintToString(states(device));
        return playing;
    }

    // A point in the device's row, scrolled into the tree's view: where a click on it lands.
    QPoint rowPoint(int device) const
    {
        QTreeWidget* t = tree();
        t->scrollToItem(row(device));
        const QRect place = t->visualItemRect(row(device));
        return {std::min(place.center().x(), t->viewport()->width() / 2), place.center().y()};
    }

    // A click of the left button (press and release) on the device's row, sent to the tree's
    // viewport.
    void clickRow(int device)
    {
        const QPoint at = rowPoint(device);
        sendMouse(tree()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(tree()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // A click of the left button on the check box of the device's row.
    void clickCheckBox(int device)
    {
        QTreeWidget* t = tree();
        t->scrollToItem(row(device));
        const QModelIndex index = t->indexFromItem(row(device), 0);
        QStyleOptionViewItem option;
        option.initFrom(t);
        option.rect = t->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = row(device)->checkState(0);
        option.index = index;
        option.widget = t;
        const QPoint at =
            t->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, t).center();
        sendMouse(t->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(t->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // Waits until the device's states after the first `from` are a new preview's up to its frames
    // (connecting, connected, stream open, receiving).
    bool playsAgain(int device, size_t from) const
    {
        const std::vector<int> expected{3, 7, 9, 11};
        const bool reached = waitFor([&] { return states(device).size() >= from + expected.size(); },
                                     std::chrono::seconds(15));
        settle();
        const std::vector<int> now = states(device);
        const std::vector<int> added(now.begin() + static_cast<std::ptrdiff_t>(std::min(from, now.size())),
                                     now.end());
        EXPECT_EQ(added, expected);
        return reached && added == expected;
    }

    bool waitPicture(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        return waitFor([&] { return zyn::test::showsPatternQuadrants(view()->surface()->picture()); }, limit);
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
    std::string m_appIni = testAppIni();
    struct Report
    {
        std::string mac;
        int state;
        uint64_t start;
    };
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, int>> m_states;
    std::vector<uint64_t> m_starts; // the token of each of m_states
    Withhold m_withhold; // under m_mutex
    std::vector<Report> m_withheld; // under m_mutex
};

} // namespace zyn::apptest
