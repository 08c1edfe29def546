#pragma once

#include "app/FilterMenu.h"

class QAction;

// The filter menu of the device-type column: one checkable entry per device-type text, the first
// "All devices" (checked at construction). Choosing an entry is the menu's own triggered(QAction*);
// the window checks it alone and filters by its text.
class DeviceTypeFilterMenu final : public zyn::FilterMenu
{
    Q_OBJECT
public:
    explicit DeviceTypeFilterMenu(int column, QWidget* parent = nullptr);

    QAction* allDevicesAction() const { return m_all; }
    // The entry with exactly that text, or null.
    QAction* typeAction(const QString& text) const;
    // Adds a checkable entry for the type text unless one exists; checked as given.
    QAction* addType(const QString& text, bool checked);
    // Removes the entry of that type text ("All devices" stays).
    void removeType(const QString& text);
    // Checks the entry with that text and unchecks every other; for an empty text or one without an
    // entry, "All devices".
    void checkOnly(const QString& text);

private:
    QAction* m_all = nullptr;
};
