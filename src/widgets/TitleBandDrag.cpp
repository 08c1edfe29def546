/*
 * Remembers where in the window frame the cursor took hold and keeps that point under it.
 */
#include "widgets/TitleBandDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace zyn {

bool TitleBandDrag::press(QWidget* window, QMouseEvent* event, int bandHeight)
{
    if (event->button() != Qt::LeftButton || event->position().y() >= bandHeight)
        return false;
    m_dragging = true;
    m_offset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    event->accept();
    return true;
}

bool TitleBandDrag::move(QWidget* window, QMouseEvent* event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton)
        return false;
    // A window at (100, 50) pressed at (130, 60) has offset (30, 10); a cursor at (150, 75) puts
    // it at (120, 65).
    window->move(event->globalPosition().toPoint() - m_offset);
    event->accept();
    return true;
}

} // namespace zyn
