#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QTimer;

// A busy indicator: a faint veil over a target window with eight dots of growing size that turn
// clockwise one place every 100 ms until StopAnimation(), which hides, stops and deletes the icon.
//
// The icon is a translucent child overlay: on every tick it covers its target below the top
// offset, that is (0, top offset, w, h - top offset) in the target's coordinates, mapped into its
// parent's when the parent is another widget. It has no window flags of its own, so it needs no
// compositor. The target is not owned; when it is gone the icon keeps its place. GUI thread only.
class WaitIcon final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDotCount = 8;

    WaitIcon(QWidget* target, QWidget* parent);

    // Pixels left free at the top of the target (a title band); 0 at first.
    void setTopOffset(int offset);
    void StartAnimation();

    // Read-outs of the figure as the last tick left it.
    int dotRadius(int dot) const { return m_radii.at(dot); }
    QPoint dotCentre(int dot) const { return m_centres.at(dot); }

public slots:
    void slot_timeOut();
    void StopAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followTarget();
    void placeDots();
    void rotateColors();

    QPointer<QWidget> m_target;
    int m_topOffset = 0;
    std::array<QColor, kDotCount> m_colors;
    std::array<QPoint, kDotCount> m_centres;
    int m_circleRadius = 30;
    int m_dotOffset = 5;
    std::array<int, kDotCount> m_radii;
    QTimer* m_timer = nullptr;
    QLabel* m_veil = nullptr;
};
