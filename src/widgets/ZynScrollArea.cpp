/*
 * Sets the same dark colour by palette and by a style sheet whose type selector keeps the rule off
 * other child widgets.
 */
#include "widgets/ZynScrollArea.h"

ZynScrollArea::ZynScrollArea(QWidget* parent) : QScrollArea(parent)
{
    const QColor dark(20, 25, 30);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, dark);
    palette.setColor(QPalette::Window, dark);
    setPalette(palette);
    setStyleSheet(QStringLiteral("ZynScrollArea { background-color: rgb(20,25,30); }"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}
