/*
 * Tool button set-up; the text is set separately because QToolButton has no constructor that takes
 * one.
 */
#include "widgets/ZynToolButton.h"

ZynToolButton::ZynToolButton(QWidget* parent) : QToolButton(parent)
{
    setIconSize(QSize(22, 22));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

ZynToolButton::ZynToolButton(const QString& text, QWidget* parent) : QToolButton(parent)
{
    setText(text);
    setIconSize(QSize(22, 22));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}
