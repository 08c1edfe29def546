/*
 * Lays out one labelled name field in the condition menu and, when emitFilterChanged() is called,
 * sends the text exactly as typed, without trimming it.
 */
#include "app/DeviceNameFilterMenu.h"

#include "app/AppText.h"

#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

DeviceNameFilterMenu::DeviceNameFilterMenu(int column, QWidget* parent)
    : ConditionFilterMenu(column, kClearKind, QSize(300, 155), parent)
{
    m_name = new ZynLineEdit(this);
    addField(new ZynLabel(zyn::translated("IDCS_DEVICE_NAME"), this), QRect(10, 45, 100, 30));
    addField(m_name, QRect(110, 45, 180, 30));
}

void DeviceNameFilterMenu::emitFilterChanged()
{
    emit filterChanged(m_name->text());
}
