/*
 * Orders device rows by the meaning of a column and keeps a shared key index in step with the
 * rows' lifetimes. Addresses and ports are compared from the cell text, version and up time from
 * the registry records found through the MAC cell. The tree's own sorting and sortedRowPlace both
 * end in lessThan, so an inserted row lands where a sort would accept it.
 */
#include "app/VistaTreeWidgetItem.h"

#include "app/FilterValues.h"

#include "registry/DeviceManager.h"

#include <QTreeWidget>

namespace {

enum Column {
    kColumnIp = 4,
    kColumnHttpPort = 5,
    kColumnDataPort = 6,
    kColumnMask = 7,
    kColumnGateway = 8,
    kColumnVersion = 9,
    kColumnMac = 11,
    kColumnUpTime = 14,
};

int decimalValue(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

zyn::DeviceInfoPtr recordOf(const QTreeWidgetItem& item)
{
    return zyn::DeviceManager::instance().getDevice(item.text(kColumnMac).toStdString());
}

// Version order of two records: by build number when the version texts are equal.
bool versionLess(const zyn::DeviceInfo& left, const zyn::DeviceInfo& right)
{
    if (left.softwareVer == right.softwareVer)
        return left.build < right.build;
    return left.softwareVer < right.softwareVer;
}

} // namespace

VistaTreeWidgetItem::~VistaTreeWidgetItem()
{
    if (!m_index)
        return;
    const auto entry = m_index->constFind(m_key);
    // Inserting under an existing key replaces the entry, so the key may by now belong to a newer
    // row; only an entry that still points here is removed.
    if (entry != m_index->constEnd() && entry.value() == this)
        m_index->erase(entry);
}

void VistaTreeWidgetItem::enterIndex(std::shared_ptr<DeviceRowIndex> index, const QString& key)
{
    if (m_index || !index)
        return;
    m_index = std::move(index);
    m_key = key;
    m_index->insert(m_key, this);
}

bool VistaTreeWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* tree = treeWidget();
    return lessThan(other, tree ? tree->sortColumn() : 0);
}

bool VistaTreeWidgetItem::lessThan(const QTreeWidgetItem& other, int column) const
{
    switch (column) {
    case kColumnIp:
    case kColumnMask:
    case kColumnGateway: return zyn::ipv4FilterValue(text(column)) < zyn::ipv4FilterValue(other.text(column));
    case kColumnHttpPort:
    case kColumnDataPort: return decimalValue(text(column)) < decimalValue(other.text(column));
    case kColumnVersion:
    case kColumnUpTime: {
        const zyn::DeviceInfoPtr mine = recordOf(*this);
        const zyn::DeviceInfoPtr theirs = recordOf(other);
        if (!mine || !theirs)
            return false;
        if (column == kColumnVersion)
            return versionLess(*mine, *theirs);
        return mine->runningTime < theirs->runningTime;
    }
    default: return text(column) < other.text(column);
    }
}

int sortedRowPlace(const QTreeWidget& tree, const VistaTreeWidgetItem& row, int column, Qt::SortOrder order)
{
    // The first row that goes after `row`: ascending, a row that `row` is smaller than; descending,
    // one smaller than `row`. Equal rows keep `row` after them, as a stable sort would.
    const auto goesAfter = [&](const QTreeWidgetItem& other) {
        if (order == Qt::AscendingOrder)
            return row.lessThan(other, column);
        // In descending order the other row does the comparing, and lessThan exists only in this
        // class; an item of another type counts as not going after.
        const auto* vista = dynamic_cast<const VistaTreeWidgetItem*>(&other);
        return vista && vista->lessThan(row, column);
    };
    // Rows before low stay ahead of the new row, and rows from high on go after it. With ports 80,
    // 80, 8000 ascending and a new 80: middle 1 is equal, so low becomes 2; middle 2 is larger, so
    // high becomes 2, and the row goes in at 2.
    int low = 0;
    int high = tree.topLevelItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (goesAfter(*tree.topLevelItem(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
