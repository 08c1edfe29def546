/*
 * Lays out two labelled address editors, start above end, and sends both texts in one signal.
 * Nothing here checks that start is below end or that either is complete.
 */
#include "app/IPFilterMenu.h"

#include "app/AppText.h"

#include "widgets/IpAddrEdit.h"
#include "widgets/ZynLabel.h"

IPFilterMenu::IPFilterMenu(int column, QWidget* parent)
    : ConditionFilterMenu(column, kClearKind, QSize(300, 155), parent)
{
    m_start = new IpAddrEdit(this);
    m_end = new IpAddrEdit(this);
    addField(new ZynLabel(zyn::translated("IDCS_IP_START"), this), QRect(10, 45, 80, 30));
    addField(m_start, QRect(90, 45, 200, 30));
    addField(new ZynLabel(zyn::translated("IDCS_IP_END"), this), QRect(10, 80, 80, 30));
    addField(m_end, QRect(90, 80, 200, 30));
}

void IPFilterMenu::emitFilterChanged()
{
    emit filterChanged(m_start->text(), m_end->text());
}
