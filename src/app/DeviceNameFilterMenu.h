#pragma once

#include "app/ConditionFilterMenu.h"

class ZynLineEdit;

// The filter menu of the device-name column: rows whose device name contains the text typed
// (case-sensitive) stay. 300 x 155. OK sends filterChanged(name) with the box checked, otherwise
// filterCleared(1).
class DeviceNameFilterMenu final : public zyn::ConditionFilterMenu
{
    Q_OBJECT
public:
    // The kind filterCleared sends.
    static constexpr int kClearKind = 1;

    explicit DeviceNameFilterMenu(int column, QWidget* parent = nullptr);

    ZynLineEdit* nameEdit() const { return m_name; }

signals:
    void filterChanged(const QString& name);

protected:
    void emitFilterChanged() override;

private:
    ZynLineEdit* m_name = nullptr;
};
