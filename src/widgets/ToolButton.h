#pragma once

#include <QPushButton>

class QMenu;
class ZynMenu;

// A push button with an optional drop-down menu opened from a 23-pixel strip at its right end,
// marked by an arrow. A press elsewhere is an ordinary click. The menu it creates opens just below
// the button, 24 pixels left of its right edge; a menu set later in its place also opens only from
// the strip, where the toolkit places a push button's menu. The drop-down part can be switched off
// and on again (setHasMenu): the menu stays. GUI thread only.
class ToolButton : public QPushButton
{
    Q_OBJECT
public:
    // With a drop-down menu.
    explicit ToolButton(QWidget* parent = nullptr);
    ToolButton(const QString& text, bool hasMenu, QWidget* parent = nullptr);

    // Switches the strip and its arrow; the menu is kept, so switching back opens it again.
    void setHasMenu(bool hasMenu);
    bool hasMenu() const { return m_hasMenu; }

    // Sets a menu in place of the current one; a press opens it only from the strip. Hides the
    // toolkit's setMenu, which would open a first menu on every press.
    void setMenu(QMenu* menu);

    // The menu the constructor created (null without one).
    ZynMenu* ownMenu() const { return m_ownMenu; }

    // The 23-pixel strip at the right end, and the arrow's box in it.
    QRect stripRect() const;
    QRect arrowRect() const;

    static constexpr int kStripWidth = 23;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createMenu();
    void paintArrow(QPainter& painter);

    bool m_pressed = false;
    bool m_hasMenu = true;
    ZynMenu* m_ownMenu = nullptr;
};
