// The rows of the two device trees: one top-level row per device of the registry's table of the
// page shown, found by its MAC. Every operation acts on the tree of the page shown.
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "liveview/PlayController.h"
#include "app/VistaTreeWidgetItem.h"

#include "common/MacAddress.h"
#include "common/QtText.h"
#include "common/ThreadDispatcher.h"
#include "pages/DeviceVideoConfigPage.h"
#include "registry/DeviceManager.h"

#include <QHash>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace {

// Fills the columns that come straight from the record.
void setPlainColumns(QTreeWidgetItem* item, const zyn::DeviceInfo& device)
{
    item->setText(MainWindow::ColType, MainWindow::deviceTypeText(device.productSeries));
    item->setText(MainWindow::ColIp, toQString(device.ip1));
    item->setText(MainWindow::ColHttpPort, QString::number(device.httpPort));
    item->setText(MainWindow::ColDataPort, QString::number(device.dataPort));
    item->setText(MainWindow::ColMask, toQString(device.mask1));
    item->setText(MainWindow::ColGateway, toQString(device.gateway));
    item->setText(MainWindow::ColBuildDate, QString::number(device.softBuildDate));
    item->setText(MainWindow::ColMac, toQString(device.mac));
    item->setText(MainWindow::ColKernel, toQString(device.kernelVer));
    item->setText(
        MainWindow::ColActivated,
        zyn::translated(device.activated != 0 ? "IDCS_DEV_YES_ACTIVATED" : "IDCS_DEV_NOT_ACTIVATED"));
}

// What a rebuild carries from a row to the one that replaces it.
struct KeptRow
{
    Qt::CheckState tick = Qt::Unchecked;
    QString statusIcon;
    QString statusText;
};

// The integer value of a version text; a text that is not a whole decimal number counts as 0.
int versionNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

QTreeWidget* MainWindow::shownTree() const
{
    return qobject_cast<QTreeWidget*>(currentTree());
}

void MainWindow::showRowCounters()
{
    updateCountLabels(m_checkedCount, m_rowTotal);
}

// The registry's table is keyed by MAC, so the rows of a cleared tree need no look-up. Every row
// that stays keeps its tick and its status; rows are made as the busy state has them. The rows go
// in as one block, placed as inserting each record's row at the top would place them.
void MainWindow::reloadDeviceTree()
{
    if (ThreadDispatcher::instance().postToMainIfOtherThread([this] { reloadDeviceTree(); }))
        return;
    QTreeWidget* tree = shownTree();
    if (!tree)
        return;
    QHash<QString, KeptRow> kept;
    forEachRow([&kept](const QString& mac, QTreeWidgetItem* item) {
        kept.insert(mac.toUpper(),
                    {item->checkState(ColCheck), item->data(ColStatusIcon, Qt::UserRole).toString(),
                     item->text(ColStatusText)});
        return true;
    });
    m_checkedCount = 0;
    m_rowTotal = 0;
    tree->setSortingEnabled(false);
    tree->clear();
    // Copies first: rows are built outside the table's lock.
    std::vector<zyn::DeviceInfoPtr> devices;
    zyn::DeviceManager::instance().forEachDevice([&devices](const zyn::DeviceInfoPtr& device) {
        devices.push_back(device);
        return true;
    });
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(devices.size()));
    for (const zyn::DeviceInfoPtr& device : devices) {
        QTreeWidgetItem* item = makeDeviceRow(device);
        if (!item)
            continue;
        rows.append(item);
        const auto old = kept.constFind(toQString(device->mac).toUpper());
        if (old == kept.constEnd())
            continue;
        item->setCheckState(ColCheck, old->tick);
        m_checkedCount += old->tick == Qt::Checked ? 1 : 0;
        setRowStatus(item, old->statusIcon, old->statusText);
    }
    std::reverse(rows.begin(), rows.end());
    tree->insertTopLevelItems(0, rows);
    m_rowTotal = tree->topLevelItemCount();
    showRowCounters();
}

QTreeWidgetItem* MainWindow::addDeviceItem(const zyn::DeviceInfoPtr& device)
{
    QTreeWidget* tree = shownTree();
    if (!device || !tree)
        return nullptr;
    if (QTreeWidgetItem* existing = findDeviceItem(toQString(device->mac))) {
        if (!listsDevice(device))
            return nullptr;
        updateDeviceItem(existing, device);
        queueNameRefresh(device);
        return existing;
    }
    QTreeWidgetItem* item = makeDeviceRow(device);
    if (!item)
        return nullptr;
    tree->setSortingEnabled(false);
    tree->insertTopLevelItem(0, item);
    m_rowTotal = tree->topLevelItemCount();
    showRowCounters();
    return item;
}

bool MainWindow::listsDevice(const zyn::DeviceInfoPtr& device)
{
    addTypeFilterEntry(device);
    return !isFilteredOut(device);
}

QTreeWidgetItem* MainWindow::makeDeviceRow(const zyn::DeviceInfoPtr& device)
{
    QTreeWidget* tree = shownTree();
    if (!device || !tree || !listsDevice(device))
        return nullptr;
    const QString mac = toQString(device->mac);
    auto* item = new VistaTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(ColCheck, Qt::Unchecked);
    item->setData(ColCheck, Qt::UserRole, mac);
    item->enterIndex(rowIndex(tree), mac.toUpper());
    updateDeviceItem(item, device);
    queueNameRefresh(device);
    if (m_busy || isUpgradeRunning())
        item->setDisabled(true);
    return item;
}

std::shared_ptr<QHash<QString, QTreeWidgetItem*>> MainWindow::rowIndex(const QTreeWidget* tree) const
{
    auto& index = m_rowIndexes[tree];
    if (!index)
        index = std::make_shared<DeviceRowIndex>();
    return index;
}

void MainWindow::queueNameRefresh(const zyn::DeviceInfoPtr& device)
{
    const QString key = toQString(device->devName) + QLatin1Char('\n') + toQString(device->softwareVer)
                        + QLatin1Char('.') + QString::number(device->build);
    QString& last = m_nameRefreshKeys[toQString(device->mac).toUpper()];
    if (last == key)
        return;
    last = key;
    // The window may be closing or gone before the job runs: the job reads the shared flag, never
    // the window, first (a guarded pointer tested on key 1 stays set while the destructor runs).
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    ThreadDispatcher::instance().post(1, [this, closing, mac = device->mac] {
        if (!closing->load())
            refreshDeviceInfo(mac);
    });
}

void MainWindow::setRowStatus(QTreeWidgetItem* item, const QString& iconPath, const QString& text)
{
    item->setData(ColStatusIcon, Qt::UserRole, iconPath);
    item->setIcon(ColStatusIcon, iconPath.isEmpty() ? QIcon() : QIcon(iconPath));
    item->setText(ColStatusText, text);
}

void MainWindow::updateDeviceItem(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device)
{
    if (!item || !device)
        return;
    const QString mac = toQString(device->mac);
    const zyn::DeviceInfoPtr texts = recordForTexts(device);
    item->setText(ColName, nameText(texts, m_deviceAliases.value(mac)));
    item->setText(ColModel, modelText(texts));
    item->setText(ColVersion, versionText(texts));
    if (device->runningTime > 0)
        item->setText(ColUpTime, formatUpTime(device->runningTime));
    setPlainColumns(item, *device);
}

// The manual probe learns neither a device's build nor the type whose names come percent-encoded:
// a device the search also found takes those two from the searched record (the build only for the
// same version), so both trees show it alike; the name, model and version stay the probe's own.
zyn::DeviceInfoPtr MainWindow::recordForTexts(const zyn::DeviceInfoPtr& device) const
{
    if (m_currentPage != ManualSearchPage)
        return device;
    const zyn::DeviceInfoPtr searched =
        zyn::DeviceManager::instance().table(false).find(zyn::MacAddress::fromText(device->mac));
    if (!searched || searched == device)
        return device;
    auto texts = std::make_shared<zyn::DeviceInfo>(*device);
    texts->productSeries = searched->productSeries;
    if (texts->softwareVer == searched->softwareVer) {
        texts->build = searched->build;
        texts->versionFlag = searched->versionFlag;
    }
    return texts;
}

QTreeWidgetItem* MainWindow::findDeviceItem(const QString& mac) const
{
    QTreeWidget* tree = shownTree();
    if (!tree || mac.isEmpty())
        return nullptr;
    return rowIndex(tree)->value(mac.toUpper());
}

void MainWindow::takeDeviceItem(const QString& mac)
{
    QTreeWidgetItem* item = findDeviceItem(mac);
    QTreeWidget* tree = shownTree();
    if (!item || !tree)
        return;
    // Every tick and untick counts itself: the row taken leaves the count, no other row is read.
    if (item->checkState(ColCheck) == Qt::Checked && m_checkedCount > 0)
        --m_checkedCount;
    delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    m_rowTotal = tree->topLevelItemCount();
    showRowCounters();
}

void MainWindow::removeDeviceRow(const zyn::DeviceInfoPtr& device)
{
    if (!device)
        return;
    const QString mac = toQString(device->mac);
    takeDeviceItem(mac);
    m_deviceAliases.remove(mac);
    m_nameRefreshKeys.remove(mac.toUpper()); // a record that comes back is a new one
    if (toQString(m_playController->mac()).compare(mac, Qt::CaseInsensitive) == 0)
        m_playController->stopAsync();
    removeTypeFilterEntry(device);
}

void MainWindow::forEachRow(
    const std::function<bool(const QString& mac, QTreeWidgetItem* item)>& visitor) const
{
    QTreeWidget* tree = shownTree();
    if (!tree || !visitor)
        return;
    for (int i = 0, n = tree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!visitor(item->data(ColCheck, Qt::UserRole).toString(), item))
            return;
    }
}

int MainWindow::collectAllMacs(QStringList& macs) const
{
    int count = 0;
    forEachRow([&macs, &count](const QString& mac, QTreeWidgetItem*) {
        macs << mac;
        ++count;
        return true;
    });
    return count;
}

void MainWindow::on_btnSelectAll_clicked()
{
    forEachRow([](const QString&, QTreeWidgetItem* item) {
        item->setCheckState(ColCheck, Qt::Checked);
        return true;
    });
    loadCurrentPage(m_ui.toolbar->currentIndex());
    QTreeWidget* tree = shownTree();
    m_rowTotal = tree ? tree->topLevelItemCount() : 0;
    m_checkedCount = m_rowTotal;
    showRowCounters();
}

void MainWindow::on_btnDeselect_clicked()
{
    forEachRow([](const QString&, QTreeWidgetItem* item) {
        item->setCheckState(ColCheck, Qt::Unchecked);
        return true;
    });
    QTreeWidget* tree = shownTree();
    m_rowTotal = tree ? tree->topLevelItemCount() : 0;
    m_checkedCount = 0;
    showRowCounters();
    m_ui.btnSameModel->setEnabled(false);
    if (m_videoPage) // no device ticked: the video page shows none
        m_videoPage->reset(2);
}

QString MainWindow::checkedRowsModel() const
{
    QString model;
    bool first = true;
    bool same = true;
    forEachRow([&](const QString&, QTreeWidgetItem* item) {
        if (item->checkState(ColCheck) != Qt::Checked)
            return true;
        if (first)
            model = item->text(ColModel);
        same = first || item->text(ColModel) == model;
        first = false;
        return same;
    });
    return same ? model : QString();
}

bool MainWindow::checkedRowsAlike(std::string& firstMac) const
{
    const QStringList refused = {deviceTypeText(zyn::kDeviceTypeDvr), deviceTypeText(zyn::kDeviceTypeNvr),
                                 deviceTypeText(zyn::kDeviceTypeOnvif)};
    const QTreeWidgetItem* first = nullptr;
    bool alike = true;
    forEachRow([&](const QString&, QTreeWidgetItem* item) {
        if (item->checkState(ColCheck) != Qt::Checked)
            return true;
        if (refused.contains(item->text(ColType)))
            alike = false;
        else if (!first)
            first = item;
        else if (item->text(ColType) != first->text(ColType)
                 || versionNumber(item->text(ColVersion)) != versionNumber(first->text(ColVersion)))
            alike = false;
        return alike;
    });
    if (!alike || !first)
        return false;
    if (firstMac.empty())
        firstMac = first->text(ColMac).toStdString();
    return true;
}

// Every 60 ticks: cameras' up time moves on by a minute in the registry and in the row.
void MainWindow::ageUpTimes()
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    forEachRow([&registry](const QString&, QTreeWidgetItem* item) {
        const std::string mac = item->text(ColMac).toStdString();
        const zyn::DeviceInfoPtr device = registry.getDevice(mac);
        if (!device || device->productSeries != zyn::kDeviceTypeIpc)
            return true;
        // An unknown up time (negative) stays unknown; one at the limit is left as it is.
        if (device->runningTime < 0 || device->runningTime > std::numeric_limits<int32_t>::max() - 60)
            return true;
        const int32_t aged = device->runningTime + 60;
        if (registry.setRunningTime(mac, aged))
            item->setText(ColUpTime, formatUpTime(aged));
        return true;
    });
}
