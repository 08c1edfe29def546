/*
 * Paints a radio button through the current style, from an option filled afresh at each paint.
 */
#include "widgets/ZynRadioButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ZynRadioButton::ZynRadioButton(QWidget* parent) : QRadioButton(parent)
{}

ZynRadioButton::ZynRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent)
{}

void ZynRadioButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Cleared after initStyleOption, which would set it again.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_RadioButton, option);
}
