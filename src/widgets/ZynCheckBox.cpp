/*
 * Paints a check box by one of two routes, chosen anew at each paint. A text that fits on one line
 * goes straight to the style; a longer one is split, with the style drawing the box and this code
 * the wrapped text.
 */
#include "widgets/ZynCheckBox.h"

#include "widgets/WidgetHelpers.h"

#include <QFontMetrics>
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
    const QRect textArea = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // Equality counts as fitting: a 120-pixel text in a 120-pixel area stays on this route.
    if (option.text.isEmpty() || fontMetrics().horizontalAdvance(option.text) <= textArea.width()) {
        painter.drawControl(QStyle::CE_CheckBox, option);
        return;
    }
    // Too long for one line of a box of fixed size: broken between words, smaller where it must,
    // rather than cut at the box's edge.
    const std::optional<QFont> wrapped = zyn::wrappedFitFont(font(), option.text, textArea);
    if (!wrapped) {
        painter.drawControl(QStyle::CE_CheckBox, option);
        return;
    }
    const QString text = option.text;
    // The text is saved first, then emptied here, so the style draws only the indicator; otherwise
    // the text would appear twice.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    painter.setFont(*wrapped);
    style()->drawItemText(&painter, textArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                          option.palette, isEnabled(), text, QPalette::WindowText);
}
