#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace zyn {

// Makes a dialog that lives as a child panel inside its parent's window (a frameless dialog with a
// parent and no window type) modal for as long as this guard lives. The toolkit's own modality
// works on windows only, so a child dialog's modal run would block nothing: the window's buttons
// would still click. While installed, this application event filter drops the mouse, wheel, key,
// shortcut and context-menu events sent to widgets of the panel's window outside the panel; key
// events that propagate out of the panel are dropped on the way too. Other windows (a message box
// opened by the panel) are left alone. Install it around the modal run only; for a panel that is a
// window of its own it does nothing. GUI thread only.
class ModalPanelGuard final : public QObject
{
    Q_OBJECT
public:
    explicit ModalPanelGuard(QWidget* panel);
    ~ModalPanelGuard() override;

    ModalPanelGuard(const ModalPanelGuard&) = delete;
    ModalPanelGuard& operator=(const ModalPanelGuard&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_panel; // the panel may be deleted while it runs
};

// The keyboard focus moves to the next (or previous) widget of the panel that takes the focus by
// Tab, wrapping around inside the panel instead of leaving it. False when the panel holds none.
bool focusNextInPanel(QWidget* panel, bool next);

// When the keyboard focus of the panel's window is outside the panel, `first` (a widget of the
// panel) takes it.
void focusIntoPanel(QWidget* panel, QWidget* first);

} // namespace zyn
