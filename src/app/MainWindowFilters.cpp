// The device trees' header (check-all box, column menu, sorting) and the filters of its menus.
#include "app/MainWindow.h"

#include "app/AppText.h"
#include "app/DeviceNameFilterMenu.h"
#include "app/DeviceTreeHeaderView.h"
#include "app/DeviceTypeFilterMenu.h"
#include "app/FilterValues.h"
#include "app/IPFilterMenu.h"
#include "app/MacFilterMenu.h"

#include "common/MacAddress.h"
#include "registry/DeviceManager.h"
#include "widgets/HeaderButton.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QTreeWidget>

namespace {

constexpr int kMinimumSectionSize = 70;
constexpr int kCheckBoxContainerWidth = 50;
constexpr int kCheckBoxContainerHeight = 40;
// Section numbers for the filter buttons, not to be mixed up with FilterKind below: name and type
// are 1 and 2 in both, but IP is 4 here and 3 there, and MAC is 11 here and 4 there.
enum FilterColumn { kNameColumn = 1, kTypeColumn = 2, kIpColumn = 4, kMacColumn = 11 };
// The columns the manual-search tree never shows.
constexpr int kManualHiddenColumns[] = {2, 7, 8, 13, 14};
// Kinds of slot_filterCleared.
enum FilterKind { kNameFilter = 1, kTypeFilter = 2, kIpFilter = 3, kMacFilter = 4 };

// Both trees' type menus show the type filter: its entry checked alone ("All devices" when off).
void checkTypeEntry(const QHash<const QTreeWidget*, QPointer<DeviceTypeFilterMenu>>& menus,
                    const QString& typeFilter)
{
    // A QPointer turns null when its menu is destroyed, so a menu that went with its tree is
    // skipped rather than touched.
    for (const QPointer<DeviceTypeFilterMenu>& menu : menus)
        if (menu)
            menu->checkOnly(typeFilter);
}

void applyHeaderLook(DeviceTreeHeaderView* header)
{
    header->setMinimumSectionSize(kMinimumSectionSize);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Section 0 must exist by now, which is why the caller sets the column count first.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
}

HeaderCheckBox* addCheckAllBox(DeviceTreeHeaderView* header)
{
    auto* container = new QWidget(header);
    container->setFixedSize(kCheckBoxContainerWidth, kCheckBoxContainerHeight);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new HeaderCheckBox(container);
    layout->addWidget(box, 0, Qt::AlignCenter);
    // The header is given the container, not the box, so checkAllBox() has to look for the box
    // among the widget's children.
    header->setSectionWidget(0, container, CheckBoxHeaderView::AlignCentre);
    return box;
}

// A filter button on the section, dropping down `menu`, whose opening and closing the header follows.
void addFilterButton(DeviceTreeHeaderView* header, int section, zyn::FilterMenu* menu)
{
    auto* button = new HeaderButton(header);
    // The flags are passed along because setParent() without them clears the window flags, and the
    // menu would become a plain child inside the button instead of a popup. From here on the
    // button owns the menu.
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    header->setSectionWidget(section, button, CheckBoxHeaderView::AlignRight);
    QObject::connect(menu, qOverload<int>(&zyn::FilterMenu::hide), header, &DeviceTreeHeaderView::slot_hide);
    QObject::connect(menu, qOverload<int>(&zyn::FilterMenu::show), header, &DeviceTreeHeaderView::slot_show);
}

} // namespace

void MainWindow::installDeviceTreeHeader(QTreeWidget* tree, bool isAutoTree)
{
    auto* header = new DeviceTreeHeaderView(Qt::Horizontal, tree, tree, m_columnVisible, isAutoTree);
    tree->setHeader(header);
    tree->setColumnCount(ColumnCount); // the section widgets need their sections
    applyHeaderLook(header);

    connect(addCheckAllBox(header), &QCheckBox::stateChanged, this, &MainWindow::slot_checkStausChange);
    auto* nameMenu = new DeviceNameFilterMenu(kNameColumn);
    auto* typeMenu = new DeviceTypeFilterMenu(kTypeColumn);
    auto* ipMenu = new IPFilterMenu(kIpColumn);
    auto* macMenu = new MacFilterMenu(kMacColumn);
    addFilterButton(header, kNameColumn, nameMenu);
    addFilterButton(header, kTypeColumn, typeMenu);
    addFilterButton(header, kIpColumn, ipMenu);
    addFilterButton(header, kMacColumn, macMenu);
    connect(nameMenu, &DeviceNameFilterMenu::filterChanged, this, &MainWindow::slot_deviceNameMenuTriggered);
    connect(typeMenu, &QMenu::triggered, this, &MainWindow::slot_deviceTypeMenuTriggered);
    connect(ipMenu, &IPFilterMenu::filterChanged, this, &MainWindow::slot_ipaddressMenuTriggered);
    connect(macMenu, &MacFilterMenu::filterChanged, this, &MainWindow::slot_macMenuTriggered);
    // The casts give the list one element type. The type menu is left out: its filter is cleared
    // through its "All devices" entry, in slot_deviceTypeMenuTriggered().
    for (zyn::ConditionFilterMenu* menu :
         {static_cast<zyn::ConditionFilterMenu*>(nameMenu), static_cast<zyn::ConditionFilterMenu*>(ipMenu),
          static_cast<zyn::ConditionFilterMenu*>(macMenu)})
        connect(menu, &zyn::ConditionFilterMenu::filterCleared, this, &MainWindow::slot_filterCleared);
    // A filter may already be set when the header is built, so the new menu starts from the
    // window's value.
    typeMenu->checkOnly(m_typeFilter);
    m_typeMenus.insert(tree, typeMenu);

    connect(header, &DeviceTreeHeaderView::sig_columnVisibleChanged, this,
            &MainWindow::slot_columnVisibleChanged, Qt::UniqueConnection);
    connect(header, &QHeaderView::sectionResized, this, &MainWindow::slot_sectionResized,
            Qt::UniqueConnection);
    // Qt's own sorting stays off; sortRows(), handed to the header as its sorter, orders the rows
    // instead.
    tree->setSortingEnabled(false);
    header->setSorter([this, tree](int column, Qt::SortOrder order) { sortRows(tree, column, order); });
    if (!isAutoTree)
        for (int column : kManualHiddenColumns)
            header->disableColumnEntry(column);
}

DeviceTypeFilterMenu* MainWindow::typeFilterMenu(const QTreeWidget* tree) const
{
    return m_typeMenus.value(tree);
}

void MainWindow::addTypeFilterEntry(const QString& text)
{
    DeviceTypeFilterMenu* menu = typeFilterMenu(qobject_cast<QTreeWidget*>(currentTree()));
    if (!menu)
        return;
    // An entry is added once per text and arrives ticked if it is the type being filtered on. The
    // test for an empty filter keeps a blank type text from being ticked while the filter is off.
    if (!menu->typeAction(text))
        menu->addType(text, !m_typeFilter.isEmpty() && m_typeFilter == text);
}

void MainWindow::removeTypeFilterEntry(const zyn::DeviceInfoPtr& device)
{
    DeviceTypeFilterMenu* menu = typeFilterMenu(qobject_cast<QTreeWidget*>(currentTree()));
    if (!device || !menu)
        return;
    const std::string series = device->productSeries;
    // The device must have left the active table before this call; if it is still there, the
    // search finds the device itself and the entry stays.
    const zyn::DeviceInfoPtr sameType = zyn::DeviceManager::instance().activeTable().findIf(
        [&series](const zyn::DeviceInfoPtr& other) { return other && other->productSeries == series; }, {});
    if (!sameType)
        menu->removeType(MainWindow::deviceTypeText(series));
}

bool MainWindow::isFilteredOut(const zyn::DeviceInfoPtr& device) const
{
    return device && isFilteredOut(device, deviceTypeText(device->productSeries));
}

bool MainWindow::isFilteredOut(const zyn::DeviceInfoPtr& device, const QString& typeText) const
{
    if (!device)
        return false;
    // The type has to match as a whole, while the name below only has to contain the filter text,
    // with upper and lower case told apart.
    if (!m_typeFilter.isEmpty() && typeText != m_typeFilter)
        return true;
    if (!m_nameFilter.isEmpty() && !QString::fromStdString(device->devName).contains(m_nameFilter))
        return true;
    // Both ends belong to the range: with 10 to 20, the values 10 and 20 pass and 21 is filtered
    // out. An end of 0 or an end below the start switches the test off, while a start of 0 leaves
    // the range open downwards.
    if (m_ipRangeEnd != 0 && m_ipRangeEnd >= m_ipRangeStart) {
        const uint32_t ip = zyn::ipv4FilterValue(std::string_view(device->ip1));
        if (ip > m_ipRangeEnd || ip < m_ipRangeStart)
            return true;
    }
    // Here it is the start that must not be 0, unlike the IP test: 0 to 50 filters nothing, 1 to
    // 50 does.
    if (m_macRangeStart != 0 && m_macRangeStart <= m_macRangeEnd) {
        const uint64_t mac = zyn::MacAddress::fromText(device->mac).toUint64();
        if (mac > m_macRangeEnd || mac < m_macRangeStart)
            return true;
    }
    return false;
}

QCheckBox* MainWindow::checkAllBox(const QTreeWidget* tree)
{
    auto* header = qobject_cast<CheckBoxHeaderView*>(tree ? tree->header() : nullptr);
    QWidget* widget = header ? header->sectionWidget(ColCheck) : nullptr;
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        return box;
    return widget ? widget->findChild<QCheckBox*>() : nullptr;
}

void MainWindow::followRowsInCheckAllBox(int checked, int total)
{
    QCheckBox* box = checkAllBox(shownTree());
    if (!box)
        return;
    // Without the blocker, going from 3 of 3 ticked rows to 2 of 3 would clear the box, and
    // slot_checkStausChange() would then deselect the other two.
    const QSignalBlocker quiet(box); // the rows are already as the box will say
    // The test of the total keeps the box clear over an empty tree, where 0 of 0 would otherwise
    // count as all.
    box->setChecked(total > 0 && checked == total);
}

void MainWindow::slot_checkStausChange(int state)
{
    if (state == Qt::Checked)
        on_btnSelectAll_clicked();
    else
        on_btnDeselect_clicked();
}

void MainWindow::slot_deviceNameMenuTriggered(const QString& name)
{
    m_nameFilter = name;
    reloadDeviceTree();
}

void MainWindow::slot_deviceTypeMenuTriggered(QAction* action)
{
    if (!action)
        return;
    // This entry is told apart by its translated text. slot_filterCleared() does the reload
    // itself, hence the early return.
    if (action->text() == zyn::translated("IDCS_ALL_DEVICE")) {
        slot_filterCleared(kTypeFilter);
        return;
    }
    m_typeFilter = action->text();
    checkTypeEntry(m_typeMenus, m_typeFilter);
    reloadDeviceTree();
}

void MainWindow::slot_ipaddressMenuTriggered(const QString& start, const QString& end)
{
    m_ipRangeStart = zyn::ipv4FilterValue(start);
    m_ipRangeEnd = zyn::ipv4FilterValue(end);
    reloadDeviceTree();
}

void MainWindow::slot_macMenuTriggered(const QString& start, const QString& end)
{
    m_macRangeStart = zyn::macFilterValue(start);
    m_macRangeEnd = zyn::macFilterValue(end);
    reloadDeviceTree();
}

// The argument is a FilterKind in spite of its name: 4 clears the MAC range, though 4 is also the
// number of the IP column.
void MainWindow::slot_filterCleared(int column)
{
    switch (column) {
    case kNameFilter: m_nameFilter.clear(); break;
    case kTypeFilter:
        // Cleared before the menus are updated, as the empty text is what ticks "All devices".
        m_typeFilter.clear();
        checkTypeEntry(m_typeMenus, m_typeFilter);
        break;
    case kIpFilter:
        m_ipRangeStart = 0;
        m_ipRangeEnd = 0;
        break;
    case kMacFilter:
        m_macRangeStart = 0;
        m_macRangeEnd = 0;
        break;
    default: return;
    }
    reloadDeviceTree();
}

void MainWindow::slot_columnVisibleChanged(int column, bool visible)
{
    m_columnVisible[column] = visible;
    saveColumnVisible(column, visible);
}

// A hidden section reports size 0, which is never stored. Setting up a tree reports every column's
// width as it was read: those are not written back.
void MainWindow::slot_sectionResized(int column, int, int newSize)
{
    // A column without a stored width reads as -1, which no real size equals, so its first report
    // is saved. With 120 stored, a report of 120 is dropped and one of 130 is stored and saved.
    if (newSize == 0 || m_columnWidths.value(column, -1) == newSize)
        return;
    m_columnWidths[column] = newSize;
    saveColumnWidth(column, newSize);
}
