#pragma once

// A main window with device rows for tests: the window built in a scratch world on a clock the
// test moves, records put straight into the registry, and read-outs of the tree shown.
//
//   TEST_F(RowsWindow, Something) {
//       ZYN_RUN_IN_PRIVATE_NETNS(); // construction starts the device search
//       MainWindow& w = open();
//       addRecord(record("02:5A:00:00:00:01"));
//       ...
//   }

#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "registry/DeviceManager.h"

#include "../support/WindowLeftovers.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zyn::apptest {

class RowsWindow : public ::testing::Test
{
protected:
    // The clock's value when the window is built (its search start time).
    static constexpr int64_t kStart = 1'800'000'000;

    MainWindow& open(const std::string& appIni = testAppIni())
    {
        MainWindow::setClock([this] { return m_now; });
        m_world.writeAppIni(appIni);
        m_world.selectAppIni();
        app();
        boxTexts().clear();
        m_window = std::make_unique<MainWindow>();
        // A row pointer a test holds must not be freed under it by the window's start-up rebuild.
        pastStartupRebuild(std::chrono::steady_clock::now());
        return *m_window;
    }

    // Seconds after the search start.
    void setSecondsAfterStart(int64_t seconds) { m_now = kStart + seconds; }

    // A camera record of the test's own, with the fields a row shows.
    static std::shared_ptr<zyn::DeviceInfo> record(const std::string& mac,
                                                   const std::string& type = "Zyn_IPC")
    {
        auto device = std::make_shared<zyn::DeviceInfo>(mac.c_str());
        device->devName = "cam-" + mac.substr(mac.size() - 2);
        device->productSeries = type;
        device->productModel = "M-100";
        device->ip1 = "127.0.0.20";
        device->mask1 = "255.0.0.0";
        device->gateway = "127.0.0.1";
        device->softwareVer = "5.2.0";
        device->build = 0;
        device->activated = 1;
        return device;
    }

    // Into the searched table (or the manual one): the registry calls the window's listeners on
    // this thread, the GUI thread, so their effect is there when this returns.
    static bool addRecord(const std::shared_ptr<zyn::DeviceInfo>& device, bool manual = false)
    {
        return zyn::DeviceManager::instance().addDevice(device, manual);
    }
    static void removeRecord(const std::string& mac, bool manual = false)
    {
        zyn::DeviceManager::instance().removeDevice(mac, manual);
    }

    QTreeWidget* tree() const { return qobject_cast<QTreeWidget*>(m_window->currentTree()); }
    QTreeWidgetItem* row(const std::string& mac) const
    {
        return m_window->findDeviceItem(QString::fromStdString(mac));
    }
    int rowCount() const { return tree() ? tree()->topLevelItemCount() : -1; }

    template <class W>
    W* child(const char* name) const
    {
        W* found = m_window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // One refresh period of ticks (the window's interval, 5 s by default), and the turns of the
    // event loop its flush of parked notifications takes: on a loaded machine a slice of the GUI
    // thread's time may end before every parked device is applied.
    void tickOnePeriod()
    {
        for (int i = 0; i < m_window->refreshInterval(); ++i)
            m_window->slot_timeout();
        EXPECT_TRUE(waitFor([this] { return !m_window->parkedFlushPending(); }, std::chrono::seconds(10)));
    }

    void TearDown() override
    {
        zyn::test::expectNoWindowLeftovers();
        m_window.reset();
        MainWindow::setUpgradeProbe({});
        MainWindow::setClock({});
    }

    World m_world;
    std::unique_ptr<MainWindow> m_window;
    int64_t m_now = kStart;
};

} // namespace zyn::apptest
