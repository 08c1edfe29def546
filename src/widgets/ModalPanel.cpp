#include "widgets/ModalPanel.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace zyn {

namespace {

// The input a modal run keeps away from the rest of the window.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu: return true;
    default: return false;
    }
}

bool takesTabFocus(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The widget of the panel after (or before) `from` in the window's focus chain that takes the focus
// by Tab, or null. The chain is a ring over the whole window, so one round visits every widget.
QWidget* nextStop(QWidget* panel, QWidget* from, bool next)
{
    QWidget* w = from;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w && panel->isAncestorOf(w) && takesTabFocus(w))
            return w;
    } while (w && w != from);
    return nullptr;
}

} // namespace

ModalPanelGuard::ModalPanelGuard(QWidget* panel) : m_panel(panel)
{
    if (panel && !panel->isWindow())
        qApp->installEventFilter(this);
}

ModalPanelGuard::~ModalPanelGuard()
{
    qApp->removeEventFilter(this);
}

bool ModalPanelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_panel || !watched->isWidgetType() || !isUserInput(event->type()))
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_panel->window())
        return false;
    return widget != m_panel && !m_panel->isAncestorOf(widget);
}

bool focusNextInPanel(QWidget* panel, bool next)
{
    QWidget* from = panel->window()->focusWidget();
    QWidget* to = nextStop(panel, from ? from : panel, next);
    if (!to)
        return false;
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void focusIntoPanel(QWidget* panel, QWidget* first)
{
    QWidget* focus = panel->window()->focusWidget();
    if (focus && (focus == panel || panel->isAncestorOf(focus)))
        return;
    first->setFocus(Qt::OtherFocusReason);
}

} // namespace zyn
