// The batch restore of factory settings over the ticked rows of the shown tree, and the
// completions of its two requests.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "pages/DeviceRestoreSettingsPage.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"

#include <QTreeWidget>

using zyn::translated;

bool MainWindow::restoreNeedsPassword() const
{
    return !m_restorePage || m_restorePage->needPassword();
}

// Every row's status is cleared (but a live preview's mark, see clearStatusForBatch); ticked
// cameras and network keyboards are restored, other ticked rows are refused in their row. A batch
// whose requests are not all answered refuses the next, and so does any batch that runs.
void MainWindow::slot_batchRestoreFactorySettings()
{
    if (refusedWhileBusy())
        return;
    if (m_pendingRestores > 0) {
        showErrorBox(translated("IDS_RESTORE_SETTINGS_RUNNING"), this);
        return;
    }
    const QString camera = deviceTypeText(zyn::kDeviceTypeIpc);
    const QString keyboard = deviceTypeText(zyn::kDeviceTypeNetKeyboard);
    auto* tree = rowsTree();
    int chosen = 0;
    std::vector<std::string> macs;
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        const QString mac = row->text(ColMac);
        clearStatusForBatch(mac, row);
        if (row->checkState(0) != Qt::Checked)
            continue;
        ++chosen;
        const QString type = row->text(ColType);
        if (type != camera && type != keyboard)
            setDeviceStatusFail(mac, translated("IDCS_ONLY_SUPPORT_IPC"));
        else
            macs.push_back(mac.toStdString());
    }
    if (chosen == 0)
        showErrorBox(translated("IDCS_CHOOSE_DEVICE"), this);
    else if (macs.empty())
        showErrorBox(translated("IDCS_ONLY_SUPPORT_IPC"), this);
    else
        startRestores(macs, restoreNeedsPassword());
}

// With the password: the device's own restore request (chosen by device generation); without
// it: the search library's unauthenticated restore command.
void MainWindow::startRestores(const std::vector<std::string>& macs, bool withPassword)
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    // Each completion holds a ticket of batchRequests until the worker is done with its request.
    if (!withPassword) {
        m_pendingRestores = static_cast<int>(macs.size());
        for (const std::string& mac : macs)
            registry.restoreFactorySettings(mac, [this, closing = m_closing, ticket = m_batchRequests.take()](
                                                     const std::string& done, bool sent) {
                if (!closing->load()) // as in resultTo: the window may be gone
                    onRestoreDefaultResult(done, sent);
            });
        return;
    }
    std::string user;
    std::string password;
    if (!getConfirmedUserPwd(user, password, true))
        return;
    if (user.empty() || password.empty()) {
        showErrorBox(translated("IDCS_USER_PWD_EMPTY"), this);
        return;
    }
    m_pendingRestores = static_cast<int>(macs.size());
    for (const std::string& mac : macs)
        registry.loadDefault(mac, user, password,
                             [this, closing = m_closing,
                              ticket = m_batchRequests.take()](const std::string& done, int status) {
                                 if (!closing->load())
                                     onLoadDefaultResult(done, status);
                             });
}

void MainWindow::onLoadDefaultResult(const std::string& mac, int status)
{
    if (zyn::hopToGui(this, [mac, status](MainWindow* w) { w->onLoadDefaultResult(mac, status); }))
        return;
    --m_pendingRestores;
    const QString row = QString::fromStdString(mac);
    if (status == 200)
        setDeviceStatusSuccess(row, translated("IDS_RESTORE_SETTINGS_SUCCESS"));
    else
        setDeviceStatusFail(row, translated("IDS_RESTORE_SETTINGS_FAILED"));
}

void MainWindow::onRestoreDefaultResult(const std::string& mac, bool sent)
{
    if (zyn::hopToGui(this, [mac, sent](MainWindow* w) { w->onRestoreDefaultResult(mac, sent); }))
        return;
    --m_pendingRestores;
    const QString row = QString::fromStdString(mac);
    if (sent)
        setDeviceStatusSuccess(row, translated("IDS_RESTORE_SETTINGS_CMD_SUCCESS"));
    else
        setDeviceStatusFail(row, translated("IDS_RESTORE_SETTINGS_FAILED"));
}
