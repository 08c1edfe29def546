// The frame every batch shares: the configuration tabs, the busy state, the counters under the
// tree, the row status and the ticked rows, and the window's side of the pages' host.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"
#include "liveview/PlayController.h"

#include "common/Translator.h"
#include "pages/CDeviceActivateDlg.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceNetworkConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DevicePwdConfigDlg.h"
#include "pages/DeviceRestoreSettingsPage.h"
#include "pages/DeviceSettingDlg.h"
#include "pages/DeviceUpgradePage.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/Skin.h"
#include "widgets/ToolButton.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <utility>

namespace {

// Empties a row's status: the icon, its file path (user data) and the text.
void clearRowStatus(QTreeWidgetItem* row)
{
    row->setData(MainWindow::ColStatusIcon, Qt::UserRole, QString());
    row->setIcon(MainWindow::ColStatusIcon, QIcon());
    row->setText(MainWindow::ColStatusText, QString());
}

} // namespace

void MainWindow::updateCountLabels(int checked, int total)
{
    m_ui.labelChosen->setText(QString::number(checked));
    m_ui.labelTotal->setText(QString::number(total));
    followRowsInCheckAllBox(checked, total);
}

void MainWindow::clearDeviceTree(bool keepLabels)
{
    if (zyn::hopToGui(this, [keepLabels](MainWindow* w) { w->clearDeviceTree(keepLabels); }))
        return;
    m_playController->stopAsync();
    // A rebuild under way ends here (it holds rows the clear deletes); what waited behind it stays.
    if (std::exchange(m_rebuild, nullptr))
        scheduleRowWork();
    if (auto* tree = qobject_cast<QTreeWidget*>(currentTree()))
        tree->clear(); // deletes every row
    m_rowTotal = 0;
    m_checkedCount = 0;
    if (!keepLabels)
        updateCountLabels(m_checkedCount, m_rowTotal);
}

QWidget* MainWindow::currentTree() const
{
    return m_trees.value(m_currentPage, nullptr);
}

void MainWindow::enterBatchBusy(bool stopPreview)
{
    if (zyn::hopToGui(this, [stopPreview](MainWindow* w) { w->enterBatchBusy(stopPreview); }))
        return;
    setBatchBusy(true);
    if (stopPreview)
        m_playController->stopAsync();
}

void MainWindow::leaveBatchBusy()
{
    if (zyn::hopToGui(this, [](MainWindow* w) { w->leaveBatchBusy(); }))
        return;
    setBatchBusy(false);
}

void MainWindow::setBatchBusy(bool busy)
{
    int rows = 0;
    changeEveryRow([busy, &rows](QTreeWidgetItem* row) {
        row->setDisabled(busy);
        ++rows;
    });
    // Whether every row shows one model is not asked: the same-model button follows only the busy
    // state and an empty tree.
    m_ui.btnSameModel->setEnabled(!busy && rows > 0);
    m_ui.btnRefresh->setEnabled(!busy);
    m_ui.btnClearDev->setEnabled(!busy);
    m_ui.btnManualAdd->setEnabled(!busy);
    m_upgradePage->setEnabled(!busy);
    m_networkPage->setEnabled(!busy);
    // Not while a reload of it is on its way: its reply enables it.
    m_videoPage->setEnabled(!busy && m_videoPage->isLoaded());
    m_pwdPage->setEnabled(!busy);
    m_imagePage->setEnabled(!busy);
    // Reset both ways; they stay disabled until the next page load fills them again.
    m_imagePage->reset();
    m_zonePage->reset();
    m_datetimePage->reset();
    m_osdPage->reset();
    // These start batches of their own; the page reload below opens the shown one again.
    if (busy) {
        m_settingPage->disable();
        m_activatePage->disable();
        m_restorePage->disable();
    }
    m_busy = busy;
    for (QPushButton* button : m_navButtons)
        button->setEnabled(!busy);
    // Once the batch is over, the page shown opens again for ticked rows that are alike; the
    // others do when their tab is chosen.
    if (!busy)
        loadCurrentPage(m_ui.toolbar->currentIndex());
}

bool MainWindow::refusedWhileBusy()
{
    const bool upgrading = isUpgradeRunning();
    if (!m_busy && !upgrading)
        return false;
    showErrorBox(zyn::translated(upgrading ? "IDS_UPGRADING_WARN" : "IDS_BATCH_RUNNING_WARN"));
    return true;
}

bool MainWindow::refusedBesidePendingRequests()
{
    if (refusedWhileBusy())
        return true;
    if (!m_batchRequests.any())
        return false;
    showErrorBox(zyn::translated("IDS_BATCH_RUNNING_WARN"));
    return true;
}

void MainWindow::clearAllDeviceStatus()
{
    changeEveryRow([](QTreeWidgetItem* row) { clearRowStatus(row); });
}

void MainWindow::loadCurrentPage(int index)
{
    std::string firstMac;
    const bool alike = checkedRowsAlike(firstMac);
    const QString mac = alike ? QString::fromUtf8(firstMac.data(), qsizetype(firstMac.size())) : QString();
    // A loaded page stays disabled while busy (its loader asks); these only follow the rows.
    const bool open = alike && !m_busy;
    switch (index) {
    case VideoTab: alike ? m_videoPage->loadConfig(mac) : m_videoPage->reset(2); break;
    case ImageTab: alike ? m_imagePage->loadConfig(mac) : m_imagePage->reset(); break;
    case ZoneTab: alike ? m_zonePage->loadConfig(mac) : m_zonePage->reset(); break;
    case DatetimeTab: alike ? m_datetimePage->loadConfig(mac) : m_datetimePage->reset(); break;
    case OsdTab: alike ? m_osdPage->loadConfig(mac) : m_osdPage->reset(); break;
    case SettingTab: m_settingPage->setEnabled(open); break;
    case ActivateTab: m_activatePage->setEnabled(open); break;
    case RestoreTab: m_restorePage->setEnabled(open); break;
    default: return; // the upgrade, network and password pages show no device
    }
    // A page that shows no device says why over its greyed widgets.
    const QString why = alike ? QString() : zyn::translated(unlikeReason());
    if (QWidget* page = m_ui.toolbar->widget(index))
        page->setToolTip(why);
}

bool MainWindow::showsLivePreviewMark(const QString& mac, const QTreeWidgetItem* row) const
{
    return previewInPlaceFor(mac) && showsPreviewMark(row);
}

void MainWindow::clearStatusForBatch(const QString& mac, QTreeWidgetItem* row) const
{
    if (!showsLivePreviewMark(mac, row))
        clearRowStatus(row);
}

int MainWindow::collectCheckedMacs(QStringList& macs, bool clearStatus)
{
    macs.clear();
    forEachRow([this, &macs, clearStatus](const QString& mac, QTreeWidgetItem* row) {
        if (clearStatus)
            clearStatusForBatch(mac, row);
        if (row->checkState(ColCheck) == Qt::Checked)
            macs << mac;
        return true;
    });
    return int(macs.size());
}

void MainWindow::setDeviceStatus(const QString& mac, const QString& iconPath, const QString& text)
{
    if (zyn::hopToGui(this,
                      [mac, iconPath, text](MainWindow* w) { w->setDeviceStatus(mac, iconPath, text); }))
        return;
    if (QTreeWidgetItem* item = findDeviceItem(mac))
        setRowStatus(item, iconPath, text);
}

void MainWindow::setDeviceStatusSuccess(const QString& mac, const QString& text)
{
    setDeviceStatus(mac, Translator::instance().findFile(QStringLiteral("skin/success.png")), text);
}

void MainWindow::setDeviceStatusFail(const QString& mac, const QString& text)
{
    setDeviceStatus(mac, Translator::instance().findFile(QStringLiteral("skin/fail.png")), text);
}

void MainWindow::initToolbarPages()
{
    // Made with the window as parent, so that each finds its host before the tab re-parents it.
    m_upgradePage = new DeviceUpgradePage(this);
    connect(m_upgradePage, &DeviceUpgradePage::upgrade, this, &MainWindow::slot_update);
    m_networkPage = new DeviceNetworkConfig(this);
    connect(m_networkPage, &DeviceNetworkConfig::setIPv4, this, &MainWindow::slot_setIPv4);
    connect(m_networkPage, &DeviceNetworkConfig::setIPv6, this, &MainWindow::slot_setIPv6);
    m_videoPage = new DeviceVideoConfigPage(this);
    connect(m_videoPage, &DeviceVideoConfigPage::setConfiguration, this, &MainWindow::slot_codeParamConfig);
    m_pwdPage = new DevicePwdConfigDlg(this);
    connect(m_pwdPage, &DevicePwdConfigDlg::sig_pwdParamConfig, this, &MainWindow::slot_pwdParamConfig);
    m_imagePage = new DeviceImageConfig(this);
    connect(m_imagePage, &DeviceImageConfig::setConfiguration, this, &MainWindow::slot_picParamConfig);
    m_zonePage = new DeviceZoneDlg(this);
    connect(m_zonePage, &DeviceZoneDlg::sig_setZone, this, &MainWindow::slot_setZoneConfig);
    m_datetimePage = new DeviceDatetimeDlg(this);
    connect(m_datetimePage, &DeviceDatetimeDlg::sig_setDatetime, this, &MainWindow::slot_setDatetimeConfig);
    m_osdPage = new DeviceOsdDlg(this);
    connect(m_osdPage, &DeviceOsdDlg::sig_setOsd, this, &MainWindow::slot_setOsd);
    m_settingPage = new DeviceSettingDlg(this);
    m_activatePage = new CDeviceActivateDlg(this);
    connect(m_activatePage, &CDeviceActivateDlg::sig_activated, this, &MainWindow::slot_btnActivatedClicked);
    m_restorePage = new DeviceRestoreSettingsPage(this);
    connect(m_restorePage, &DeviceRestoreSettingsPage::sig_set, this,
            &MainWindow::slot_batchRestoreFactorySettings);
    QWidget* const pages[ToolbarTabCount] = {m_upgradePage, m_networkPage,  m_videoPage,    m_pwdPage,
                                             m_imagePage,   m_zonePage,     m_datetimePage, m_osdPage,
                                             m_settingPage, m_activatePage, m_restorePage};
    for (int index = 0; index < ToolbarTabCount; ++index)
        m_ui.toolbar->addTab(pages[index], toolbarPageTitle(index));
    connect(m_ui.toolbar, &QTabWidget::currentChanged, this, &MainWindow::slot_currentToolbarChanged);
    Skin::applyToWidget(m_ui.toolbar, QStringLiteral("Toolbar"));
}

QString MainWindow::toolbarPageTitle(int index)
{
    static const char* const kTitles[ToolbarTabCount] = {
        "IDCS_DEVICE_MUL_UPDATE",      "IDCS_DEVICE_MUL_NET_CONFIG",
        "IDCS_DEVICE_MUL_CODE_CONFIG", "IDCS_DEVICE_MUL_PWD_CONFIG",
        "IDS_SET_PIC_PARAM",           "IDS_SET_ZONE",
        "IDCS_SET_DATETIME",           "IDS_SET_OSD",
        "IDS_TAB_PAGE_SETTING",        "IDCS_DEVICE_ACTIVATED",
        "IDS_RESTORE_SETTINGS_PAGE"};
    if (index < 0 || index >= ToolbarTabCount)
        return {};
    return zyn::translated(kTitles[index]);
}

bool MainWindow::getUserPwd(QString& user, QString& password)
{
    return std::as_const(*this).getUserPwd(user, password);
}

int MainWindow::collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus)
{
    QStringList texts;
    const int count = collectCheckedMacs(texts, clearStatus);
    for (const QString& mac : texts)
        macs.push_back(mac.toStdString());
    return count;
}

void MainWindow::setDeviceStatusSuccess(const std::string& mac, const QString& text)
{
    setDeviceStatusSuccess(QString::fromStdString(mac), text);
}

void MainWindow::setDeviceStatusFail(const std::string& mac, const QString& text)
{
    setDeviceStatusFail(QString::fromStdString(mac), text);
}
