// Closing the window and the ordered shutdown of everything it started.
#include "app/AppText.h"
#include "app/LodrinUpgradeListener.h"
#include "app/MainWindow.h"
#include "liveview/PlayController.h"
#include "app/ProcessExit.h"
#include "pages/DeviceSettingDlg.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/MessageThread.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeManager.h"
#include "widgets/MsgBox.h"
#include "widgets/NcFramelessHelper.h"

#include <QCloseEvent>
#include <QTimer>

namespace {

MainWindow::UpgradeProbe& upgradeProbe()
{
    static MainWindow::UpgradeProbe probe;
    return probe;
}

bool upgradeRunning()
{
    const MainWindow::UpgradeProbe& probe = upgradeProbe();
    return probe ? probe() : zyn::UpgradeManager::instance().isRunning();
}

} // namespace

void MainWindow::setUpgradeProbe(UpgradeProbe probe)
{
    upgradeProbe() = std::move(probe);
}

bool MainWindow::isUpgradeRunning()
{
    return upgradeRunning();
}

bool MainWindow::isUpgradingMac(const std::string& mac)
{
    const UpgradeProbe& probe = upgradeProbe();
    return probe ? probe() : zyn::UpgradeManager::instance().isUpgrading(mac);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (upgradeRunning()) {
        showErrorBox(zyn::translated("IDS_UPGRADING_WARN"), this);
        event->ignore();
        return;
    }
    if (!stopManualSearch()) {
        event->ignore(); // closed again once the range search's stop has ended
        return;
    }
    hide();
    destroy();
    QDialog::closeEvent(event);
}

// Runs from closeEvent and again from the destructor: every step may be repeated.
void MainWindow::destroy()
{
    ZYN_LOGI("destroy");
    m_closing->store(true);
    if (m_devTimeTimer && m_devTimeTimer->isActive())
        m_devTimeTimer->stop();
    m_devTimeThread->requestStop();
    zyn::UpgradeManager::instance().requestStop();
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    registry.setAddedListener({}).setChangedListener({}).setRemovedListener({});
    registry.stopSearch();
    releasePlayController();
    if (m_frameless)
        m_frameless->detachFrom(this);
    clearDeviceTree(true);
    zyn::UpgradeManager::instance().stop();
    detachUpgradeManager();
    joinManualSearchStop();
    detachManualSearch();
    ZYN_LOGI("destroyed");
    stopWorkers();
    if (!IniFile::programIni().getBool("SafeExit", false, "CONFIG"))
        zyn::ProcessExit::exitProcess(0);
}

// The threads that the process's static destructors would otherwise join without limit: key-1
// jobs waiting for the manual search or the question dialog are woken (they end at `closing`),
// then keys 1 and 17, the device-time thread and the settings page's worker get a bounded join.
void MainWindow::stopWorkers()
{
    emit sig_manSearchStop();
    m_questionDone.set();
    zyn::ProcessExit::stopDispatcherThreads();
    stopDeviceTimeThread();
    if (m_settingPage)
        m_settingPage->stopWorker();
}

void MainWindow::stopDeviceTimeThread()
{
    zyn::stopWithinLimit(m_devTimeThread, ThreadDispatcher::kStopLimitMs, "device-time");
}

// The controller's release joins its message thread, which may be inside a connect or a login
// that ends only at its own budget: the release runs on a thread of its own, waited for with the
// shell's limit, and is left to the process exit (logged) past it. The listener goes first, so
// no state reaches the window afterwards. Runs once.
void MainWindow::releasePlayController()
{
    if (m_previewReleased)
        return;
    m_previewReleased = true;
    m_playController->setStateListener({});
    auto releaser = std::make_shared<zyn::MessageThread>();
    zyn::MessageThread* self = releaser.get();
    const std::shared_ptr<zyn::PlayController> controller = m_playController;
    releaser->post(
        [controller, self] {
            controller->release();
            self->requestStop();
        },
        true);
    if (!releaser->join(ThreadDispatcher::kStopLimitMs)) {
        ZYN_LOGE("preview did not stop within %lld ms: left to the process exit",
                 static_cast<long long>(ThreadDispatcher::kStopLimitMs));
        keepToProcessExit(releaser);
    }
}

// The manager outlives the window: it must not call a window that is gone.
void MainWindow::detachUpgradeManager()
{
    zyn::UpgradeManager& manager = zyn::UpgradeManager::instance();
    manager.setRunStartedHandler({});
    manager.setRunFinishedHandler({});
    manager.setProgressHandler({});
    if (m_upgradeListener)
        manager.removeListener(m_upgradeListener.get());
}
