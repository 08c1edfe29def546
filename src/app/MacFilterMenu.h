#pragma once

#include "app/ConditionFilterMenu.h"

class MacAddrEdit;

// The filter menu of the MAC column: rows whose MAC lies between the start and the end typed (both
// included, as 48-bit numbers) stay. 320 x 155. OK sends filterChanged(start, end) with the box
// checked, otherwise filterCleared(4). The texts are sent as typed; the window reads them.
class MacFilterMenu final : public zyn::ConditionFilterMenu
{
    Q_OBJECT
public:
    static constexpr int kClearKind = 4;

    explicit MacFilterMenu(int column, QWidget* parent = nullptr);

    MacAddrEdit* startEdit() const { return m_start; }
    MacAddrEdit* endEdit() const { return m_end; }

signals:
    void filterChanged(const QString& start, const QString& end);

protected:
    void emitFilterChanged() override;

private:
    MacAddrEdit* m_start = nullptr;
    MacAddrEdit* m_end = nullptr;
};
