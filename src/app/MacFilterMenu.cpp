/*
 * Puts a start and an end MAC field with translated labels into the base class's condition menu;
 * both are read only when emitFilterChanged runs, so the signal carries the texts of that moment.
 */
#include "app/MacFilterMenu.h"

#include "app/AppText.h"

#include "widgets/MacAddrEdit.h"
#include "widgets/ZynLabel.h"

MacFilterMenu::MacFilterMenu(int column, QWidget* parent)
    : ConditionFilterMenu(column, kClearKind, QSize(320, 155), parent)
{
    m_start = new MacAddrEdit(this);
    m_end = new MacAddrEdit(this);
    addField(new ZynLabel(zyn::translated("IDCS_MAC_START"), this), QRect(10, 45, 100, 30));
    addField(m_start, QRect(110, 45, 200, 30));
    addField(new ZynLabel(zyn::translated("IDCS_MAC_END"), this), QRect(10, 80, 100, 30));
    addField(m_end, QRect(110, 80, 200, 30));
}

void MacFilterMenu::emitFilterChanged()
{
    emit filterChanged(m_start->text(), m_end->text());
}
