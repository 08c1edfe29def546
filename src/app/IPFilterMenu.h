#pragma once

#include "app/ConditionFilterMenu.h"

class IpAddrEdit;

// The filter menu of the address column: rows whose first IPv4 address lies between the start and
// the end typed (both included) stay. 300 x 155. OK sends filterChanged(start, end) with the box
// checked, otherwise filterCleared(3). The texts are sent as typed; the window reads them.
class IPFilterMenu final : public zyn::ConditionFilterMenu
{
    Q_OBJECT
public:
    static constexpr int kClearKind = 3;

    explicit IPFilterMenu(int column, QWidget* parent = nullptr);

    IpAddrEdit* startEdit() const { return m_start; }
    IpAddrEdit* endEdit() const { return m_end; }

signals:
    void filterChanged(const QString& start, const QString& end);

protected:
    void emitFilterChanged() override;

private:
    IpAddrEdit* m_start = nullptr;
    IpAddrEdit* m_end = nullptr;
};
