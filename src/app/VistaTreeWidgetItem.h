#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidgetItem>

#include <memory>

// The rows of one tree by their key (a device's upper-case MAC), so that a row is found without a
// scan of the tree. GUI thread only.
using DeviceRowIndex = QHash<QString, QTreeWidgetItem*>;

// The item of every device row. It orders rows by the tree's sort column the way a person reads
// that column:
// - columns 4, 7 and 8 (address, mask, gateway) as IPv4 numbers, a text that is no address as 0;
// - columns 5 and 6 (ports) as signed decimal numbers, a text that is no number as 0;
// - column 9 (version) by the registry's records of the two rows (found by the MAC of column 11):
//   equal softwareVer texts by build number, others by softwareVer byte by byte;
// - column 14 (up time) by the records' runningTime;
// - every other column by its text, code unit by code unit, case-sensitive.
// A row entered in an index (enterIndex) leaves it when it is deleted, whichever way its tree
// deletes it (clear, take and delete, the tree's own end).
//
// For columns 9 and 14 a row whose record is no longer in the registry is never smaller, and no row
// is smaller than it, so such rows keep their place.
//
// GUI thread only; the registry look-ups take the registry's own lock.
class VistaTreeWidgetItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    ~VistaTreeWidgetItem() override;

    // By the tree's sort column (column 0 out of any tree).
    bool operator<(const QTreeWidgetItem& other) const override;
    // The same order by `column`, for a row that is in no tree yet.
    bool lessThan(const QTreeWidgetItem& other, int column) const;

    // Enters the row in `index` under `key` (once; a row is in one index).
    void enterIndex(std::shared_ptr<DeviceRowIndex> index, const QString& key);

private:
    std::shared_ptr<DeviceRowIndex> m_index; // shared: rows may outlive the window's own reference
    QString m_key;
};

// Where `row`, in no tree yet, goes among the top-level rows of `tree`, which are sorted by
// `column` in `order`: after the rows equal to it. O(log n) comparisons.
int sortedRowPlace(const QTreeWidget& tree, const VistaTreeWidgetItem& row, int column, Qt::SortOrder order);
