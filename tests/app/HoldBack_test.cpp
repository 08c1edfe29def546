// The hold-back of the registry's notifications on a clock the test moves: in the first 5 seconds
// after the search start, and on the manual page, rows change at once; later the auto page parks
// them until the refresh tick; an adapter switch freezes the tree for 200 ms.
#include "RowsFixture.h"

#include "app/AppText.h"

#include "../support/PrivateNetns.h"

#include <QAction>
#include <QPushButton>

#include <thread>

using namespace std::chrono_literals;
using zyn::apptest::RowsWindow;
using zyn::apptest::settle;

namespace {

// The cases share one pattern: set the clock, change the registry, then read the tree before the
// event loop runs again. A row that changed by then was applied at once; one that did not was held
// or dropped, and a tick, a rebuild or the end of a freeze has to bring it.
class HoldBack : public RowsWindow
{
protected:
    // An entry of the refresh menu (owned by the window).
    QAction* refreshEntry(int seconds)
    {
        auto* action = new QAction(m_window.get());
        // The slot gets the period from the action's data, so no real menu entry is needed; 0
        // stands for the disable entry.
        action->setData(seconds);
        return action;
    }
};

TEST_F(HoldBack, AtThreeSecondsADeviceShowsAtOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    setSecondsAfterStart(3);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:01")));
    EXPECT_NE(row("02:5A:00:00:01:01"), nullptr);
    // The border is tested from both sides: a device added at 5 still shows at once, while the
    // next case adds one at 6 and finds it held.
    setSecondsAfterStart(5);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:02")));
    EXPECT_NE(row("02:5A:00:00:01:02"), nullptr) << "5 whole seconds are still inside";
}

TEST_F(HoldBack, AtTenSecondsADeviceShowsAtTheNextTick)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    setSecondsAfterStart(6);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:11")));
    EXPECT_EQ(row("02:5A:00:00:01:11"), nullptr) << "held from 6 s";
    setSecondsAfterStart(10);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:12")));
    // Zero rows covers both records, so moving the clock from 6 to 10 did not release the first
    // one; only the tick does.
    EXPECT_EQ(rowCount(), 0);
    tickOnePeriod();
    EXPECT_NE(row("02:5A:00:00:01:11"), nullptr);
    EXPECT_NE(row("02:5A:00:00:01:12"), nullptr);
}

TEST_F(HoldBack, WithTheDisableEntryOnlyARebuildShowsAHeldDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.slot_refreshMenuTriggered(refreshEntry(0));
    ASSERT_TRUE(w.isAutoRefreshDisabled());
    setSecondsAfterStart(10);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:21")));
    // At a 15-second setting fifteen calls make up one period, so thirty would reach two ticks if
    // the disable entry did not stop them.
    for (int i = 0; i < 30; ++i)
        w.slot_timeout();
    EXPECT_EQ(rowCount(), 0);
    // The record was in the registry all along and only its row was held back, so a rebuild from
    // the registry shows it without a tick.
    w.on_btnRefresh_clicked();
    EXPECT_NE(row("02:5A:00:00:01:21"), nullptr);
}

TEST_F(HoldBack, ARemovalAtTenSecondsWaitsForTheTickAndSurvivesItDuringAnUpgrade)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    // Adding at 2 puts the row in the tree at once, which leaves the later removal as the only
    // change being held.
    setSecondsAfterStart(2);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:31")));
    ASSERT_NE(row("02:5A:00:00:01:31"), nullptr);
    setSecondsAfterStart(10);
    removeRecord("02:5A:00:00:01:31");
    EXPECT_NE(row("02:5A:00:00:01:31"), nullptr) << "held until the tick";
    MainWindow::setUpgradeProbe([] { return true; });
    tickOnePeriod();
    // The second tick shows that a removal refused by the first stays parked and does not take
    // effect one period later.
    tickOnePeriod();
    EXPECT_NE(row("02:5A:00:00:01:31"), nullptr) << "kept while upgrading";
    MainWindow::setUpgradeProbe([] { return false; });
    tickOnePeriod();
    EXPECT_EQ(row("02:5A:00:00:01:31"), nullptr) << "tried again at every tick";
}

TEST_F(HoldBack, DuringTheFreezeAnAddIsDroppedAndAfterItEveryParkedMacIsApplied)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.slot_refreshMenuTriggered(refreshEntry(0)); // no tick applies anything by itself
    setSecondsAfterStart(10);
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:41")));
    ASSERT_EQ(rowCount(), 0);
    w.slot_switchNetworkAdapter(QStringLiteral("lo"));
    EXPECT_TRUE(w.isFrozen());
    EXPECT_EQ(w.searchStartTime(), kStart + 10) << "the window opens again";
    // The switch has just moved the search start to the current clock, so 0 seconds have passed
    // and this add would normally show at once. Only the freeze can keep it out.
    ASSERT_TRUE(addRecord(record("02:5A:00:00:01:42")));
    EXPECT_EQ(row("02:5A:00:00:01:42"), nullptr) << "dropped while frozen";
    w.flushPendingDevices(true);
    EXPECT_EQ(rowCount(), 0) << "no flush while frozen";
    // The freeze runs on real time, not on the moved clock, so the test has to serve events until
    // it ends.
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return !w.isFrozen(); }, 5s));
    EXPECT_NE(row("02:5A:00:00:01:41"), nullptr) << "the parked MAC is applied";
    EXPECT_NE(row("02:5A:00:00:01:42"), nullptr) << "and the refresh rebuilds from the registry";

    // The search start is now kStart + 10, so 20 means 10 seconds into the new window and the
    // removal is parked. The end of the second freeze then applies it, with the refresh menu still
    // disabled.
    setSecondsAfterStart(20);
    removeRecord("02:5A:00:00:01:41");
    w.slot_switchNetworkAdapter(QString());
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return !w.isFrozen(); }, 5s));
    EXPECT_EQ(row("02:5A:00:00:01:41"), nullptr);
}

TEST_F(HoldBack, AnUnknownAdapterStillUnfreezes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The name matches no interface, so this shows that the end of the freeze does not depend on
    // finding the adapter.
    w.slot_switchNetworkAdapter(QStringLiteral("no-such-nic0"));
    EXPECT_TRUE(w.isFrozen());
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return !w.isFrozen(); }, 5s));
}

TEST_F(HoldBack, OnTheManualPageNotificationsApplyAtOnceAndTheTickAppliesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    setSecondsAfterStart(10);
    auto parked = record("02:5A:00:00:01:51");
    ASSERT_TRUE(addRecord(parked)); // searched table, parked on the auto page
    child<QPushButton>("btnManualSearch")->click();
    settle();
    zyn::apptest::serveEventsFor(400ms); // lets the page's rebuild run
    // The same MAC now goes into the manual table under another name, so the row's text tells
    // which of the two records it was made from.
    auto manual = record("02:5A:00:00:01:51");
    manual->devName = "manual";
    ASSERT_TRUE(addRecord(manual, true));
    QTreeWidgetItem* item = row("02:5A:00:00:01:51");
    ASSERT_NE(item, nullptr) << "not held on the manual page";
    EXPECT_EQ(item->text(MainWindow::ColName), QStringLiteral("manual"));
    // The hand-written text is a marker: if a tick applied the record again, the name would return
    // to "manual".
    item->setText(MainWindow::ColName, QStringLiteral("stale"));
    tickOnePeriod();
    tickOnePeriod();
    EXPECT_EQ(item->text(MainWindow::ColName), QStringLiteral("stale")) << "the tick applied nothing";
    removeRecord("02:5A:00:00:01:51", true);
    EXPECT_EQ(row("02:5A:00:00:01:51"), nullptr);
    EXPECT_EQ(w.currentPage(), MainWindow::ManualSearchPage);
}

TEST_F(HoldBack, AChangeAtThreeSecondsUpdatesTheRowAndOneAtTenWaitsForTheTick)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    setSecondsAfterStart(1);
    auto device = record("02:5A:00:00:01:61");
    ASSERT_TRUE(addRecord(device));
    setSecondsAfterStart(3);
    // A second record with the same MAC counts as a change of the known device, so the existing
    // row gets the new address and no row is added.
    auto moved = record("02:5A:00:00:01:61");
    moved->ip1 = "127.0.0.99";
    ASSERT_TRUE(addRecord(moved));
    EXPECT_EQ(row(device->mac)->text(MainWindow::ColIp), QStringLiteral("127.0.0.99"));

    setSecondsAfterStart(10);
    auto again = record("02:5A:00:00:01:61");
    again->ip1 = "127.0.0.98";
    ASSERT_TRUE(addRecord(again));
    // The row still shows .99 although the registry was already given .98; the tick below brings
    // the two together.
    EXPECT_EQ(row(device->mac)->text(MainWindow::ColIp), QStringLiteral("127.0.0.99"));
    tickOnePeriod();
    EXPECT_EQ(row(device->mac)->text(MainWindow::ColIp), QStringLiteral("127.0.0.98"));
}

TEST_F(HoldBack, NotificationsFromAnotherThreadHopToTheGuiThread)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    setSecondsAfterStart(2);
    std::thread worker([this] { addRecord(record("02:5A:00:00:01:71")); });
    // After the join the add is complete, but this thread has served no events since, so the zero
    // below does not depend on timing. At 2 seconds nothing is held, so the queued notification
    // makes the row as soon as waitFor lets it through.
    worker.join();
    EXPECT_EQ(rowCount(), 0) << "nothing touched off the GUI thread";
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return rowCount() == 1; }, 5s));
    std::thread remover([] { removeRecord("02:5A:00:00:01:71"); });
    remover.join();
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return rowCount() == 0; }, 5s));
}

} // namespace
