/*
 * Locks only the inner text field; a read-only spin box would refuse stepping too.
 */
#include "widgets/ZynSpinBox.h"

#include <QLineEdit>

ZynSpinBox::ZynSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    lineEdit()->setReadOnly(true);
}
