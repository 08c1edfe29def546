#include "widgets/ZynCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ZynCheckBox::ZynCheckBox(QWidget* parent) : QCheckBox(parent)
{}

ZynCheckBox::ZynCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{}

void ZynCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_CheckBox, option);
}
