// Closing the window while the settings page's export waits for a hanging device: the window's
// shutdown gives the page's worker a bounded join, and the process exits with 0 within seconds.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/MainWindow.h"

#include "pages/DeviceSettingDlg.h"
#include "registry/DeviceManager.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int kCount = 3;

// Ticks every row, points the page at the export folder and presses "Export", answering the
// credentials re-entry on the way.
void startExport(MainWindow& window)
{
    auto* tree = qobject_cast<QTreeWidget*>(window.currentTree());
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setCheckState(MainWindow::ColCheck, Qt::Checked);
    auto* page = window.findChild<DeviceSettingDlg*>();
    page->enable();
    page->findChild<QLineEdit*>(QStringLiteral("editOutDir"))->setText(QStringLiteral("exports"));
    zyn::apptest::confirmCredentialsFromNowOn(window);
    page->findChild<QPushButton*>(QStringLiteral("btnExport"))->click();
}

// In a child: the fleet, the window, an export started once the search lists every device, and a
// close as soon as the hanging first device has received its request.
int runExportAndClose()
{
    zyn::test::FleetSetup setup;
    setup.count = kCount;
    setup.password = MainWindow::kDefaultDevicePassword;
    std::string error;
    std::unique_ptr<devsim::Fleet> fleet = zyn::test::startFleet(zyn::test::fleetOptions(setup), &error);
    if (!fleet)
        return 3;
    for (int i = 0; i < kCount; ++i)
        fleet->setHang(i, true);
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    hooks.windowShown = [&](MainWindow& window) {
        auto* poll = new QTimer(&window);
        auto* stage = new int(0);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, stage, &fleet] {
            auto* tree = qobject_cast<QTreeWidget*>(window.currentTree());
            if (*stage == 0 && tree->topLevelItemCount() == kCount) {
                *stage = 1; // the export's re-entry dialog runs a loop of its own
                startExport(window);
                *stage = 2;
                return;
            }
            if (*stage != 2)
                return;
            for (const devsim::JournalEntry& entry : fleet->journal())
                if (entry.path == "ExportSetting") {
                    poll->stop();
                    delete stage;
                    zyn::apptest::closeNotingTheMoment(window);
                    return;
                }
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

TEST(SettingPageShutdown, ClosingDuringAnExportToAHangingDeviceExitsWithZeroWithinTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::shutdownAppIni());
    const int status = zyn::apptest::runChild(runExportAndClose, world.path(""), 60s);
    const auto closing = zyn::apptest::sinceCloseAsked(world);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(closing) << "the window was never asked to close";
    // Timed from the close, not the fork: the start, the listing and the export's start take
    // seconds of their own on a loaded machine. The bounded joins, not the hanging devices.
    EXPECT_LT(*closing, 15s);
    const std::string log = world.logText();
    EXPECT_NE(log.find("destroyed"), std::string::npos);
    EXPECT_NE(log.find("settings page thread did not stop"), std::string::npos)
        << "the hanging export was still running at the join";
}

} // namespace
