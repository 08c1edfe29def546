/*
 * Draws the keyboard focus ring with one overlay that moves from widget to widget.
 * KeyboardFocusMarker remembers whether a key or a mouse button was pressed last and, on focus
 * changes, shows or hides its FocusMark. The mark is a child of its target and filters that
 * target's events; it is deleted with the target, after which the guarded pointer is null and the
 * next show creates a new mark.
 */
#include "widgets/FocusMark.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace zyn {

// The edit fields' focus colour of the skin.
const QColor FocusMark::kColour(56, 145, 180);

FocusMark::FocusMark(QWidget* target) : QWidget(target)
{
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    fitTarget();
}

void FocusMark::attach(QWidget* target)
{
    if (parentWidget() != target) {
        // The filter has to leave the old target before setParent, because parentWidget() names
        // the new one afterwards.
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(target);
        target->installEventFilter(this);
    }
    fitTarget();
    raise();
    // setParent hides a widget, so the mark must be shown again after each move.
    QWidget::show();
}

void FocusMark::fitTarget()
{
    const QRect area = parentWidget()->rect();
    setGeometry(area);
    // The mask cuts out the middle, so paintEvent can fill the whole rectangle: a 100 x 30 target
    // gets a hole of 96 x 26.
    setMask(QRegion(area) - QRegion(area.adjusted(kWidth, kWidth, -kWidth, -kWidth)));
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    // A child added to the target later would lie above the ring, so the ring is raised again.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitTarget();
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kColour);
}

KeyboardFocusMarker::KeyboardFocusMarker(QObject* parent) : QObject(parent)
{}

bool KeyboardFocusMarker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: m_byKeyboard = true; break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_byKeyboard = false;
        hide();
        break;
    case QEvent::FocusIn:
        if (watched->isWidgetType())
            focusIn(static_cast<QWidget*>(watched));
        break;
    case QEvent::FocusOut:
        if (m_mark && watched == m_mark->target())
            hide();
        break;
    default: break;
    }
    // Events are only observed here; returning true would keep them from their receivers.
    return false;
}

void KeyboardFocusMarker::focusIn(QWidget* widget)
{
    if (m_byKeyboard && widget->window()->windowType() != Qt::Popup)
        show(widget);
    else
        hide();
}

void KeyboardFocusMarker::show(QWidget* widget)
{
    if (!m_mark)
        m_mark = new FocusMark(widget);
    m_mark->attach(widget);
}

void KeyboardFocusMarker::hide()
{
    if (m_mark)
        m_mark->hide();
}

} // namespace zyn
