// The refresh button of both pages (the manual page probes every listed device again) and the
// clearing of manual devices.
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/Log.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"
#include "widgets/VistaTreeWidget.h"

#include <QCheckBox>
#include <QTreeWidget>

void MainWindow::on_btnRefresh_clicked()
{
    const bool manual = m_currentPage == ManualSearchPage;
    const int count = static_cast<int>(zyn::DeviceManager::instance().getDeviceCount());
    if (manual)
        ZYN_LOGW("manual refresh device num :%d", count);
    else
        ZYN_LOGW("auto refresh device num :%d", count);
    refreshCurrentView(manual);
}

void MainWindow::refreshCurrentView(bool manual)
{
    if (!manual) {
        m_refreshTick = 0;
        reloadDeviceTree();
        return;
    }
    std::string user;
    std::string password;
    if (!getUserPwd(user, password, false))
        return;
    if (user.empty() || password.empty()) {
        showErrorBox(zyn::translated("IDCS_USER_PWD_EMPTY"), this);
        return;
    }
    enterBatchBusy(false);
    showSearchWaitIcon(QStringLiteral("refreshWaitIcon"));
    QStringList macs;
    collectAllMacs(macs);
    refreshManualDevices(macs, user, password);
}

// Key 1: every listed device is probed again; one that is gone or no longer answers leaves the
// manual table (its removal notification takes the row), then the tree is rebuilt.
void MainWindow::refreshManualDevices(const QStringList& macs, const std::string& user,
                                      const std::string& password)
{
    if (ThreadDispatcher::instance().postIfOtherThread(
            1, [this, macs, user, password] { refreshManualDevices(macs, user, password); }))
        return;
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    // A probe may outlast the shutdown's bounded wait for this job: the flag is read, never the
    // window, before the job goes on.
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    for (const QString& text : macs) {
        if (closing->load())
            return;
        const std::string mac = text.toStdString();
        const zyn::DeviceInfoPtr device = registry.getDevice(mac);
        if (!device
            || registry.RefreshManualDevice(mac, device->ip1, device->httpPort, device->https, user, password)
                   != 0)
            registry.removeDevice(mac, true);
    }
    if (closing->load())
        return;
    reloadDeviceTree();
    leaveBatchBusy();
    emit sig_manSearchEnd();
}

void MainWindow::on_btnClearDev_clicked()
{
    QStringList macs;
    forEachRow([&macs](const QString& mac, QTreeWidgetItem* item) {
        if (item->checkState(ColCheck) == Qt::Checked)
            macs << mac;
        return true;
    });
    if (macs.isEmpty()) {
        showErrorBox(zyn::translated("IDCS_CHOOSE_DEVICE"), nullptr);
        return;
    }
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    for (const QString& mac : macs) {
        const std::string text = mac.toStdString();
        ZYN_LOGI("clear mac:%s", text.c_str());
        registry.removeDevice(text, true);
    }
    if (QCheckBox* box = checkAllBox(m_ui.treeDevice))
        box->setChecked(false);
}
