#pragma once

#include <QTreeWidgetItem>

// The item of every device row. It orders rows by the tree's sort column the way a person reads
// that column:
// - columns 4, 7 and 8 (address, mask, gateway) as IPv4 numbers, a text that is no address as 0;
// - columns 5 and 6 (ports) as signed decimal numbers, a text that is no number as 0;
// - column 9 (version) by the registry's records of the two rows (found by the MAC of column 11):
//   equal softwareVer texts by build number, others by softwareVer byte by byte;
// - column 14 (up time) by the records' runningTime;
// - every other column by its text, code unit by code unit, case-sensitive.
// For columns 9 and 14 a row whose record is no longer in the registry is never smaller, and no row
// is smaller than it, so such rows keep their place.
//
// GUI thread only; the registry look-ups take the registry's own lock.
class VistaTreeWidgetItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    ~VistaTreeWidgetItem() override;

    bool operator<(const QTreeWidgetItem& other) const override;
};
