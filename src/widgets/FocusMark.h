#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zyn {

// The ring that shows which widget has the keyboard focus once the user moves it by keyboard: a
// frame two pixels wide just inside the focused widget's edges, drawn over it (the widget's own
// look, which draws no focus frame, stays as it is) and transparent to the mouse. GUI thread only.
class FocusMark final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 2;
    static const QColor kColour;

    // Hidden until `attach`.
    explicit FocusMark(QWidget* target);

    // Shows the ring over `target` (a child of it, above its other children), following its size.
    void attach(QWidget* target);
    QWidget* target() const { return parentWidget(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitTarget();
};

// Shows the focus ring on the widget that takes the keyboard focus while the user works with the
// keyboard: from a key press (Tab, Shift+Tab, an arrow key that moves the focus on, a field that
// moves it on by itself, a dialog closed by Return) until the next mouse press, which hides it. So
// every stop of the focus chain shows where the keys go, while the focus the window gives a widget
// when it opens, or that a click gives, shows none. Popups (menus, a combo box's list) show their
// own highlight and get no ring. One per application: the style installs it (`ZynStyle::polish`)
// as an event filter of the application. GUI thread only.
class KeyboardFocusMarker final : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardFocusMarker(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusIn(QWidget* widget);
    void show(QWidget* widget);
    void hide();

    bool m_byKeyboard = false; // the last input was a key press, not a mouse press
    QPointer<FocusMark> m_mark;
};

} // namespace zyn
