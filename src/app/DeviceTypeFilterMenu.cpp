/*
 * Keeps the menu's own action list as the only record of the device types, finding entries by
 * their exact text. The "all" entry is in that list too, so lookups can return it.
 */
#include "app/DeviceTypeFilterMenu.h"

#include "app/AppText.h"

#include <QAction>

DeviceTypeFilterMenu::DeviceTypeFilterMenu(int column, QWidget* parent) : FilterMenu(column, parent)
{
    m_all = addAction(zyn::translated("IDCS_ALL_DEVICE"));
    m_all->setCheckable(true);
    m_all->setChecked(true);
}

QAction* DeviceTypeFilterMenu::typeAction(const QString& text) const
{
    for (QAction* action : actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

QAction* DeviceTypeFilterMenu::addType(const QString& text, bool checked)
{
    // An existing entry is returned with its check mark unchanged; `checked` applies to new
    // entries only.
    if (QAction* existing = typeAction(text))
        return existing;
    QAction* action = addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

void DeviceTypeFilterMenu::removeType(const QString& text)
{
    QAction* action = typeAction(text);
    if (!action || action == m_all)
        return;
    // removeAction() only detaches the action from the menu, so it is deleted separately.
    removeAction(action);
    delete action;
}

void DeviceTypeFilterMenu::checkOnly(const QString& text)
{
    QAction* chosen = text.isEmpty() ? nullptr : typeAction(text);
    if (!chosen)
        chosen = m_all;
    for (QAction* action : actions())
        action->setChecked(action == chosen);
}
