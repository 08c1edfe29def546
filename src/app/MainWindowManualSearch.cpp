// The manual range search: the range dialog, the probes on dispatcher key 1 and their progress.
#include "app/AddressRules.h"
#include "app/AppText.h"
#include "app/LodrinManualSearchListener.h"
#include "app/MainWindow.h"

#include "common/Log.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"
#include "registry/ManSearchManager.h"
#include "widgets/ManualAddDevFrm.h"
#include "widgets/MsgBox.h"
#include "widgets/WaitIcon.h"

namespace {

// The manual table's bound, and the most probes queued at a time.
constexpr size_t kManualDeviceLimit = 2000;
// How often a waiting worker looks at `closing` besides its event.
constexpr int64_t kClosingPollMs = 200;

bool manualTableFull()
{
    return zyn::DeviceManager::instance().getDeviceCount() >= kManualDeviceLimit;
}

} // namespace

void MainWindow::attachManualSearch()
{
    m_manualSearchListener = std::make_unique<LodrinManualSearchListener>(this);
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    // Called when the manager is stopped or its last probe has ended: ends a waiting worker.
    manager.setFinishedCallback([this] { emit sig_manSearchStop(); });
    // Direct: the waiting worker runs no event loop, and the event keeps a stop that fires before
    // the wait begins.
    connect(
        this, &MainWindow::sig_manSearchStop, this, [this] { m_manSearchDone.set(); }, Qt::DirectConnection);
    manager.addListener(m_manualSearchListener.get());
}

// The manager outlives the window: it must not call a window that is gone.
void MainWindow::detachManualSearch()
{
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    manager.setFinishedCallback({});
    if (m_manualSearchListener)
        manager.removeListener(m_manualSearchListener.get());
}

// Stops a running range search when the window closes; the signal ends the worker's wait, and the
// worker then sees `closing` and returns. `closing` is set first: the stop may call the finished
// callback, and a worker woken by it before the flag would take the run for ended. The manager's
// stop waits for the probes under way (each up to its time-out), so it runs on a thread of its
// own while the window keeps painting in its busy state; the window is closed again once it has
// ended. True when no search is left running.
bool MainWindow::stopManualSearch()
{
    m_closing->store(true);
    if (m_manSearchStopper.joinable()) {
        if (!m_manSearchStopEnded.load())
            return false;
        m_manSearchStopper.join();
        return true;
    }
    if (!zyn::ManSearchManager::instance().isRunning())
        return true;
    m_manSearchStopper = std::thread([this] {
        zyn::ManSearchManager::instance().stop();
        emit sig_manSearchStop();
        m_manSearchStopEnded.store(true);
        postClosure([this] { close(); });
    });
    return false;
}

// A window destroyed while its stop runs waits for it: the thread uses the window.
void MainWindow::joinManualSearchStop()
{
    if (m_manSearchStopper.joinable())
        m_manSearchStopper.join();
}

void MainWindow::setManualSearchTarget(uint16_t port, bool https)
{
    m_manualPort = port;
    m_manualHttps = https;
}

void MainWindow::on_btnManualAdd_clicked()
{
    if (manualTableFull()) {
        showWarningBox(zyn::translated("IDCS_MANUAL_ADD_DEVICE_LIMIT_INFO"), MsgBox::Yes, nullptr);
        return;
    }
    // A child panel of the window: centred in the window's own coordinates.
    ManualAddDevFrm dialog(this);
    dialog.move((width() - dialog.width()) / 2, (height() - dialog.height()) / 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    setManualSearchTarget(static_cast<uint16_t>(dialog.port()), dialog.isHttps());
    startManualRangeSearch(dialog.startIp().toIPv4Address(), dialog.endIp().toIPv4Address());
}

void MainWindow::startManualRangeSearch(uint32_t start, uint32_t end)
{
    if (end < start) {
        showErrorBox(zyn::translated("IDCS_IP_RANGE_ERROR"));
        return;
    }
    std::string user;
    std::string password;
    if (!getUserPwd(user, password, false))
        return;
    if (user.empty() || password.empty()) {
        showErrorBox(zyn::translated("IDCS_USER_PWD_EMPTY"));
        return;
    }
    enterBatchBusy(false);
    showSearchWaitIcon(QStringLiteral("manSearchWaitIcon"));
    startManSearchIp(user, password, start, end);
}

void MainWindow::showSearchWaitIcon(const QString& objectName)
{
    auto* wait = new WaitIcon(this, this);
    wait->setObjectName(objectName);
    wait->setTopOffset(m_ui.titlebar->height());
    wait->StartAnimation();
    wait->slot_timeOut(); // placed over the window before it is first painted
    wait->show(); // a child made after its window was shown stays hidden until shown
    connect(this, &MainWindow::sig_manSearchEnd, wait, &WaitIcon::StopAnimation);
}

// Queues one probe per address of the range but the PC's own, in blocks of at most 2000 probes,
// each block run to its end before the next is queued. Ends with sig_manSearchEnd, or silently
// when the window closes.
void MainWindow::startManSearchIp(const std::string& user, const std::string& password, uint32_t start,
                                  uint32_t end)
{
    if (ThreadDispatcher::instance().postIfOtherThread(
            1, [this, user, password, start, end] { startManSearchIp(user, password, start, end); }))
        return;
    if (m_closing->load())
        return;
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    manager.cancelTasks();
    const std::optional<uint32_t> pc = zyn::localAdapterIpv4();
    bool closed = false;
    zyn::walkIpv4Range(start, end, [&](uint32_t address) {
        if (pc && address == *pc)
            return true;
        if (m_closing->load()) {
            closed = true;
            return false;
        }
        manager.addTask(zyn::ipv4Text(address), m_manualPort, user, password, m_manualHttps, false);
        if (manager.taskCount() >= kManualDeviceLimit && !manualTableFull()) {
            if (!runManSearchBlock()) {
                closed = true;
                return false;
            }
            manager.cancelTasks();
        }
        if (manualTableFull()) {
            ZYN_LOGI("Device Count > 2000");
            return false;
        }
        return true;
    });
    if (closed || (manager.taskCount() > 0 && !runManSearchBlock()))
        return;
    emit sig_manSearchEnd();
    leaveBatchBusy();
}

// The event is reset before the start, so a finished callback or a stop that fires before the
// wait begins still ends it; the callback may fire more than once (stop calls it again).
bool MainWindow::runManSearchBlock()
{
    m_manSearchDone.reset();
    if (m_closing->load())
        return false;
    zyn::ManSearchManager::instance().start();
    while (m_manSearchDone.wait(kClosingPollMs) == zyn::Event::kTimeout && !m_closing->load()) {}
    return !m_closing->load();
}

// The listener's notifications carry nothing the window shows: each hops to the GUI thread and
// ends there. The hop holds no pointer to the window, which may be gone when it runs.
void MainWindow::onManSearchDevice(const std::string& address)
{
    ThreadDispatcher::instance().postToMainIfOtherThread([] {});
}

void MainWindow::onManSearchProgress(const std::string& text1, const std::string& text2, int code)
{
    ThreadDispatcher::instance().postToMainIfOtherThread([] {});
}
