/*
 * Gives both header widgets one fixed size and sets the arrow cursor each time the mouse enters,
 * after the base class has handled the event.
 */
#include "widgets/HeaderButton.h"

#include <QEnterEvent>

namespace {
constexpr int kWidth = 32;
constexpr int kHeight = 33;
} // namespace

HeaderButton::HeaderButton(QWidget* parent) : ZynButton(parent)
{
    setFixedSize(kWidth, kHeight);
}

void HeaderButton::enterEvent(QEnterEvent* event)
{
    ZynButton::enterEvent(event);
    setCursor(Qt::ArrowCursor);
}

HeaderCheckBox::HeaderCheckBox(QWidget* parent) : ZynCheckBox(parent)
{
    setFixedSize(kWidth, kHeight);
    // With two states, a click just switches between checked and unchecked.
    setTristate(false);
}

void HeaderCheckBox::enterEvent(QEnterEvent* event)
{
    ZynCheckBox::enterEvent(event);
    setCursor(Qt::ArrowCursor);
}
