// The window's rows against simulated devices, in a private network namespace: the search fills
// the auto tree, a device gone silent leaves at the refresh tick after its gone report, and the
// manual page's refresh and clear act on devices probed over HTTP.
#include "RowsFixture.h"

#include "app/AppText.h"
#include "platform/PindleSearch.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <QAction>
#include <QPushButton>

#include <thread>

using namespace std::chrono_literals;
using zyn::apptest::RowsWindow;
using zyn::apptest::settle;

namespace {

class FleetRows : public RowsWindow
{
protected:
    // A fleet on the search's default group, quick search passes (one a second), and the fleet's
    // password as the window's device password.
    MainWindow& openWithFleet(int count)
    {
        auto settings = zyn::platform::searchSettings();
        settings.spreadMs = 100;
        settings.repeatDelayMs = 150;
        settings.passWindowMs = 700;
        zyn::platform::setSearchSettings(settings);
        zyn::DeviceManager::instance().setAutoSearchInterval(2);
        m_fleet = zyn::test::startFleet({.count = count});
        return open("[CONFIG]\nFirstTime=1\nSafeExit=true\nDefaultDevicePassword=" + zyn::test::kFleetPassword
                    + "\n[Search]\nInterfaces=lo\n");
    }

    void setRefreshSeconds(int seconds)
    {
        QAction entry;
        entry.setData(seconds);
        m_window->slot_refreshMenuTriggered(&entry);
    }

    void TearDown() override
    {
        RowsWindow::TearDown();
        if (m_fleet)
            m_fleet->stop();
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
};

TEST_F(FleetRows, TheSearchFillsTheAutoTreeAndAnOfflineDeviceLeavesAtTheTickAfterItsGoneReport)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithFleet(3);
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return rowCount() == 3; }, zyn::apptest::kFleetListedLimit))
        << rowCount();
    const devsim::DeviceState first = m_fleet->device(0);
    QTreeWidgetItem* item = row(first.mac);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(MainWindow::ColIp), QString::fromStdString(first.ip));
    EXPECT_EQ(item->text(MainWindow::ColType), zyn::translated("IDCS_DEVICE_TYPE_IPC"));
    std::thread worker([&w, &first] {
        w.setDeviceStatus(QString::fromStdString(first.mac), QString(), QStringLiteral("from a worker"));
    });
    worker.join();
    EXPECT_TRUE(zyn::apptest::waitFor(
        [item] { return item->text(MainWindow::ColStatusText) == QStringLiteral("from a worker"); }, 5s));

    setSecondsAfterStart(10);
    setRefreshSeconds(15);
    const std::string gone = m_fleet->device(1).mac;
    const zyn::DeviceInfoPtr goneRecord = zyn::DeviceManager::instance().getDevice(gone);
    ASSERT_TRUE(goneRecord);
    m_fleet->setOffline(1, true);
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !zyn::DeviceManager::instance().getDevice(gone); }, 30s));
    setRefreshSeconds(15); // no tick of the window's own timer before the test's
    // The registry's report reaches the window through the GUI thread's queue, some time after
    // the record left the table (seconds under a sanitizer on a loaded machine).
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return w.isParked(goneRecord->mac); }, 10s));
    EXPECT_NE(row(gone), nullptr) << "held until the tick";
    for (int i = 0; i < 15; ++i)
        w.slot_timeout();
    // The tick applies what waits in slices of the GUI thread's time: a slice cut short by a
    // stalled thread leaves the rest to the next turn of the event loop.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return row(gone) == nullptr; }, 5s));
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(FleetRows, OnTheManualPageRefreshDropsADeviceThatStoppedAnsweringAndClearRemovesTickedRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithFleet(3);
    child<QPushButton>("btnManualSearch")->click();
    zyn::apptest::serveEventsFor(400ms); // the page's rebuild
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    std::vector<std::string> macs;
    for (int i = 0; i < 3; ++i) {
        const devsim::DeviceState device = m_fleet->device(i);
        macs.push_back(device.mac);
        ASSERT_EQ(registry.RefreshManualDevice({}, device.ip, device.httpPort, false, "admin",
                                               zyn::test::kFleetPassword),
                  0);
    }
    ASSERT_EQ(rowCount(), 3);

    m_fleet->setRefuse(1, true);
    bool ended = false;
    QObject::connect(&w, &MainWindow::sig_manSearchEnd, &w, [&ended] { ended = true; });
    w.show();
    w.on_btnRefresh_clicked();
    EXPECT_TRUE(w.isBatchBusy());
    const QWidget* wait = w.findChild<QWidget*>(QStringLiteral("refreshWaitIcon"));
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible()) << "the wait icon shows while the refresh runs";
    EXPECT_EQ(wait->y(), w.findChild<QWidget*>(QStringLiteral("titlebar"))->height())
        << "below the title bar";
    ASSERT_TRUE(zyn::apptest::waitFor([&ended] { return ended; }, 30s));
    settle();
    EXPECT_FALSE(w.isBatchBusy());
    EXPECT_EQ(row(macs[1]), nullptr);
    EXPECT_EQ(registry.getDevice(macs[1]), nullptr);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_TRUE(zyn::apptest::waitFor(
        [&w] { return !w.findChild<QWidget*>(QStringLiteral("refreshWaitIcon")); }, 5s));

    zyn::apptest::boxTexts().clear();
    w.on_btnClearDev_clicked();
    ASSERT_EQ(zyn::apptest::boxTexts().size(), 1);
    EXPECT_EQ(zyn::apptest::boxTexts().front(), zyn::translated("IDCS_CHOOSE_DEVICE"));
    row(macs[0])->setCheckState(MainWindow::ColCheck, Qt::Checked);
    w.on_btnClearDev_clicked();
    EXPECT_EQ(row(macs[0]), nullptr);
    EXPECT_EQ(registry.getDevice(macs[0]), nullptr);
    EXPECT_NE(row(macs[2]), nullptr);

    zyn::apptest::boxTexts().clear();
    w.slot_modifyUserPwd(QString(), QString());
    w.on_btnRefresh_clicked();
    ASSERT_EQ(zyn::apptest::boxTexts().size(), 1);
    EXPECT_EQ(zyn::apptest::boxTexts().front(), zyn::translated("IDCS_USER_PWD_EMPTY"));
    EXPECT_FALSE(w.isBatchBusy());
}

} // namespace
