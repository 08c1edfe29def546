#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace zyn {

// Moves a frameless top-level window while the user drags its title band with the left button.
// A drag starts only on a left-button press above `bandHeight` (window coordinates), follows
// every move made with exactly the left button held, also outside the band, and ends on any
// release. The handlers accept the events they act on and never call the widget's own handlers:
// the window passes every event on itself. GUI thread only.
class TitleBandDrag final
{
public:
    // True when the press started a drag.
    bool press(QWidget* window, QMouseEvent* event, int bandHeight);
    // True when the move moved the window.
    bool move(QWidget* window, QMouseEvent* event);
    void release() { m_dragging = false; }
    bool isDragging() const { return m_dragging; }

private:
    bool m_dragging = false;
    QPoint m_offset; // cursor's global position minus the frame's top-left when the drag began
};

} // namespace zyn
