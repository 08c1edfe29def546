// The rows of the two device trees: one top-level row per device of the registry's table of the
// page shown, found by its MAC. Every operation acts on the tree of the page shown.
#include "app/DeviceRowWords.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"
#include "app/VistaTreeWidgetItem.h"
#include "liveview/PlayController.h"

#include "common/MacAddress.h"
#include "common/QtText.h"
#include "common/ThreadDispatcher.h"
#include "pages/DeviceVideoConfigPage.h"
#include "registry/DeviceManager.h"

#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The flags of a new row; `disabled` while a batch or an upgrade runs.
void setRowFlags(QTreeWidgetItem* item, bool disabled)
{
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (!disabled)
        flags |= Qt::ItemIsEnabled;
    // Flags set again on a row in its tree would still make the tree's model look the row up.
    if (item->flags() != flags)
        item->setFlags(flags);
}

// The data of a row's status: its icon's file path, the icon and the text.
constexpr std::pair<int, int> kStatusData[] = {{MainWindow::ColStatusIcon, Qt::UserRole},
                                               {MainWindow::ColStatusIcon, Qt::DecorationRole},
                                               {MainWindow::ColStatusText, Qt::DisplayRole}};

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

// A row out of any tree ends as the new row of its record would: the record's texts, no device
// time, the flags of the busy state, the record's MAC as its data. Its tick stays; its status stays
// when it is ticked or has one (as a rebuild has always carried them), else it has no status data.
void MainWindow::renewRow(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device, const QString& mac,
                          DeviceRowWords& words)
{
    const QStringList texts = rowTexts(device, mac, words);
    for (int column = ColName; column <= ColActivated; ++column)
        item->setText(column, texts[column]); // an unchanged text is left as it is
    setRowFlags(item, m_busy || isUpgradeRunning());
    item->setData(ColCheck, Qt::UserRole, mac);
    const QString iconPath = item->data(ColStatusIcon, Qt::UserRole).toString();
    const QString status = item->text(ColStatusText);
    if (item->checkState(ColCheck) != Qt::Unchecked || !iconPath.isEmpty() || !status.isEmpty()) {
        setRowStatus(item, iconPath, status);
        return;
    }
    for (const auto& [column, role] : kStatusData)
        if (item->data(column, role).isValid())
            item->setData(column, role, QVariant());
}

QTreeWidgetItem* MainWindow::addDeviceItem(const zyn::DeviceInfoPtr& device)
{
    DeviceRowWords words;
    return addDeviceItem(device, words);
}

QTreeWidgetItem* MainWindow::addDeviceItem(const zyn::DeviceInfoPtr& device, DeviceRowWords& words)
{
    QTreeWidget* tree = rowsTree();
    if (!device || !tree)
        return nullptr;
    if (QTreeWidgetItem* existing = findDeviceItem(toQString(device->mac))) {
        if (!listsDevice(device, words))
            return nullptr;
        updateDeviceItem(existing, device, words);
        queueNameRefresh(device, toQString(device->mac).toUpper());
        return existing;
    }
    QTreeWidgetItem* item = makeDeviceRow(device, words);
    if (!item)
        return nullptr;
    tree->setSortingEnabled(false);
    // At the top, or where the order a header click gave the rows puts it.
    const auto order = m_rowOrder.constFind(tree);
    const int place = order == m_rowOrder.constEnd()
                          ? 0
                          : sortedRowPlace(*tree, static_cast<const VistaTreeWidgetItem&>(*item),
                                           order->first, order->second);
    tree->insertTopLevelItem(place, item);
    m_rowTotal = tree->topLevelItemCount();
    showRowCounters();
    return item;
}

bool MainWindow::listsDevice(const zyn::DeviceInfoPtr& device, DeviceRowWords& words)
{
    bool first = false;
    const QString& type = words.typeText(device->productSeries, &first);
    if (first)
        addTypeFilterEntry(type);
    return !isFilteredOut(device, type);
}

QTreeWidgetItem* MainWindow::makeDeviceRow(const zyn::DeviceInfoPtr& device, DeviceRowWords& words)
{
    if (!device || !shownTree() || !listsDevice(device, words))
        return nullptr;
    const QString mac = toQString(device->mac);
    return newDeviceRow(device, mac, mac.toUpper(), words);
}

QTreeWidgetItem* MainWindow::newDeviceRow(const zyn::DeviceInfoPtr& device, const QString& mac,
                                          const QString& key, DeviceRowWords& words)
{
    VistaTreeWidgetItem* item = unindexedRow(device, mac, key, words);
    item->enterIndex(rowIndex(shownTree()), key);
    return item;
}

VistaTreeWidgetItem* MainWindow::unindexedRow(const zyn::DeviceInfoPtr& device, const QString& mac,
                                              const QString& key, DeviceRowWords& words)
{
    auto* item = new VistaTreeWidgetItem(rowTexts(device, mac, words));
    setRowFlags(item, m_busy || isUpgradeRunning());
    item->setCheckState(ColCheck, Qt::Unchecked);
    item->setData(ColCheck, Qt::UserRole, mac);
    queueNameRefresh(device, key);
    return item;
}

std::shared_ptr<QHash<QString, QTreeWidgetItem*>> MainWindow::rowIndex(const QTreeWidget* tree) const
{
    auto& index = m_rowIndexes[tree];
    if (!index)
        index = std::make_shared<DeviceRowIndex>();
    return index;
}

void MainWindow::queueNameRefresh(const zyn::DeviceInfoPtr& device, const QString& upperMac)
{
    NameRefreshKey& last = m_nameRefreshKeys[upperMac];
    if (last.asked && last.devName == device->devName && last.softwareVer == device->softwareVer
        && last.build == device->build)
        return;
    last = {true, device->devName, device->softwareVer, device->build};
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
    DeviceRowWords words;
    updateDeviceItem(item, device, words);
}

void MainWindow::updateDeviceItem(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device,
                                  DeviceRowWords& words)
{
    if (!item || !device)
        return;
    const QStringList texts = rowTexts(device, toQString(device->mac), words);
    // The device time is read from the device itself; an unknown up time keeps the one shown.
    for (int column = ColName; column <= ColActivated; ++column)
        if (column != ColDeviceTime && (column != ColUpTime || device->runningTime > 0))
            item->setText(column, texts[column]);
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
    QTreeWidget* tree = rowsTree();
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
    {
        // The toolkit would make a neighbour current when the current row goes, which no one
        // chose: no row is current (nor looks chosen) after it.
        const RowsMovedByWindow moved(m_rowsMovedByWindow);
        if (tree->currentItem() == item)
            tree->selectionModel()->clear();
        delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    }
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
    // The device of the latest start handed, not the controller's: that one lags behind a start
    // just handed, whose device would be cut short in the leaving one's place.
    if (m_latestStartMac.compare(mac, Qt::CaseInsensitive) == 0)
        m_playController->stopAsync();
    removeTypeFilterEntry(device);
}

void MainWindow::forEachRow(
    const std::function<bool(const QString& mac, QTreeWidgetItem* item)>& visitor) const
{
    QTreeWidget* tree = rowsTree();
    if (!tree || !visitor)
        return;
    for (int i = 0, n = tree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!visitor(item->data(ColCheck, Qt::UserRole).toString(), item))
            return;
    }
}

void MainWindow::changeEveryRow(const std::function<void(QTreeWidgetItem* item)>& change) const
{
    QTreeWidget* tree = rowsTree();
    if (!tree || !change)
        return;
    {
        const QSignalBlocker quiet(tree->model());
        forEachRow([&change](const QString&, QTreeWidgetItem* item) {
            change(item);
            return true;
        });
    }
    tree->viewport()->update();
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

namespace {

// The device types the pages that show a device do not configure.
QStringList pageRefusedTypes()
{
    return {MainWindow::deviceTypeText(zyn::kDeviceTypeDvr), MainWindow::deviceTypeText(zyn::kDeviceTypeNvr),
            MainWindow::deviceTypeText(zyn::kDeviceTypeOnvif)};
}

} // namespace

bool MainWindow::checkedRowsAlike(std::string& firstMac) const
{
    const QStringList refused = pageRefusedTypes();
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

const char* MainWindow::unlikeReason() const
{
    const QStringList refused = pageRefusedTypes();
    bool ticked = false;
    bool recorder = false;
    forEachRow([&](const QString&, QTreeWidgetItem* item) {
        if (item->checkState(ColCheck) != Qt::Checked)
            return true;
        ticked = true;
        recorder = refused.contains(item->text(ColType));
        return !recorder;
    });
    if (!ticked)
        return "IDCS_CHOOSE_DEVICE";
    return recorder ? "IDCS_PAGE_NOT_FOR_RECORDER" : "IDCS_CHOOSE_SAME_DEVICE";
}

// Every 60 ticks: cameras' up time moves on by a minute in the registry and in the row.
void MainWindow::ageUpTimes()
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const DeviceRowWords words;
    changeEveryRow([&registry, &words](QTreeWidgetItem* item) {
        const std::string mac = item->text(ColMac).toStdString();
        const zyn::DeviceInfoPtr device = registry.getDevice(mac);
        if (!device || device->productSeries != zyn::kDeviceTypeIpc)
            return;
        // An unknown up time (negative) stays unknown; one at the limit is left as it is.
        if (device->runningTime < 0 || device->runningTime > std::numeric_limits<int32_t>::max() - 60)
            return;
        const int32_t aged = device->runningTime + 60;
        if (registry.setRunningTime(mac, aged))
            item->setText(ColUpTime, words.upTimeText(aged));
    });
}
