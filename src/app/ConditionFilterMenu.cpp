/*
 * Lays out a small filter form and turns its OK button into one of two outcomes. Inputs registered
 * through addField are tied to the condition box, and toggling the box switches them together. OK
 * reads the same box to choose between applying the filter and clearing it, then closes the menu.
 */
#include "app/ConditionFilterMenu.h"

#include "app/AppText.h"

#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"

#include <QMouseEvent>

namespace zyn {

namespace {
const QRect kConditionRect(10, 10, 115, 30);
const QRect kOkRect(130, 120, 70, 30);
const QRect kCancelRect(220, 120, 70, 30);
} // namespace

ConditionFilterMenu::ConditionFilterMenu(int column, int clearKind, const QSize& size, QWidget* parent)
    : FilterMenu(column, parent)
    , m_clearKind(clearKind)
{
    setFixedSize(size);
    m_conditionBox = new ZynCheckBox(translated("IDCS_FILTER_CONDITION"), this);
    m_conditionBox->setChecked(false);
    m_ok = new ZynButton(translated("IDCS_OK"), this);
    m_cancel = new ZynButton(translated("IDCS_CANCEL"), this);
    addWidget(m_conditionBox, kConditionRect);
    addWidget(m_ok, kOkRect);
    addWidget(m_cancel, kCancelRect);
    connect(m_conditionBox, &QCheckBox::toggled, this, &ConditionFilterMenu::slot_toggled);
    connect(m_ok, &QPushButton::clicked, this, &ConditionFilterMenu::slot_enter);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
}

void ConditionFilterMenu::addWidget(QWidget* widget, const QRect& rect)
{
    // Remembered as well as applied, because resizeEvent puts the widgets back from this list.
    m_placements.append({widget, rect});
    widget->setGeometry(rect);
}

void ConditionFilterMenu::addField(QWidget* widget, const QRect& rect)
{
    addWidget(widget, rect);
    m_fields.append(widget);
    // toggled fires only on a change, so a new field must take the box's present state itself.
    widget->setEnabled(m_conditionBox->isChecked());
}

void ConditionFilterMenu::slot_toggled(bool checked)
{
    for (const QPointer<QWidget>& field : std::as_const(m_fields))
        if (field)
            field->setEnabled(checked);
}

void ConditionFilterMenu::slot_enter()
{
    if (m_conditionBox->isChecked())
        emitFilterChanged();
    else
        emit filterCleared(m_clearKind);
    close();
}

void ConditionFilterMenu::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    FilterMenu::mousePressEvent(event);
}

void ConditionFilterMenu::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so the recorded rectangles have the last word.
    FilterMenu::resizeEvent(event);
    for (const Placement& placement : std::as_const(m_placements))
        if (placement.widget)
            placement.widget->setGeometry(placement.rect);
}

} // namespace zyn
