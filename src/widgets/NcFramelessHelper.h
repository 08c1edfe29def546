#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <unordered_map>

class QEvent;
class QMouseEvent;
class QRubberBand;
class FramelessWidgetState;

// Where one point lies on a window's frame: on any edge, on each edge, at each corner.
struct FrameEdgeHit
{
    bool onEdges = false;
    bool onLeftEdge = false;
    bool onRightEdge = false;
    bool onTopEdge = false;
    bool onBottomEdge = false;
    bool onTopLeftEdge = false;
    bool onBottomLeftEdge = false;
    bool onTopRightEdge = false;
    bool onBottomRightEdge = false;

    void reset() { *this = FrameEdgeHit(); }
};

// The switches of one helper, shared by every widget it manages, and the managed widgets.
struct FramelessSettings
{
    // Keyed by the widget's address only for look-up; each state guards its widget, and an entry
    // leaves the map when its widget is destroyed.
    std::unordered_map<const QObject*, std::unique_ptr<FramelessWidgetState>> managed;
    bool movable = true;
    bool resizable = true;
    bool rubberBandOnResize = false;
    bool rubberBandOnMove = false;
};

// Moves and resizes frameless top-level windows by mouse, as a window frame would: a 50-pixel band
// along the top moves the window, the edges and corners (the shared edge width, 5 pixels at first)
// resize it, and the matching resize cursor shows while the mouse hovers over an edge. Either
// gesture can be shown as a rubber band that the window follows only at the button's release.
//
// It works purely as an event filter: the filter never consumes an event, so the managed widget
// still receives everything. Attaching makes the widget frameless (flags FramelessWindowHint |
// WindowMinimizeButtonHint), turns on mouse tracking and hover events; detaching, or destroying the
// helper, restores the window flags, tracking, hover and visibility it had. A managed widget may
// be destroyed while attached: its entry is dropped then and nothing touches it afterwards.
//
// The rubber band is a window of its own (no parent), drawn as an outline through a mask, so it
// needs no compositor. Moving a window works only where clients may place their windows (X11);
// Wayland does not let a client move its own window.
//
// GUI thread only. The edge width is one value for the whole process.
class NcFramelessHelper final : public QObject
{
    Q_OBJECT
public:
    explicit NcFramelessHelper(QObject* parent = nullptr);
    ~NcFramelessHelper() override;

    // A widget already managed is left alone.
    void attachTo(QWidget* widget);
    // Restores the widget; an unmanaged widget is ignored.
    void detachFrom(QWidget* widget);
    bool isAttached(const QWidget* widget) const;

    void setMovable(bool movable);
    bool isMovable() const;
    void setResizable(bool resizable);
    bool isResizable() const;
    // The rubber-band setters update the band of every managed widget at once.
    void setRubberBandOnMove(bool on);
    bool isRubberBandOnMove() const;
    void setRubberBandOnResize(bool on);
    bool isRubberBandOnResize() const;

    // The process-wide edge width in pixels; a negative width is ignored.
    static void setBorderWidth(int width);
    static int borderWidth();

    // Edge test of a point against a frame rectangle, all bounds inclusive: the left edge runs from
    // x to x + width, the right one from x + w - width to x + w (one past the last pixel column),
    // and the same for top and bottom. Corners are the pairs of edges.
    static FrameEdgeHit hitTest(QPoint point, const QRect& rect, int width);
    // The rectangle that dragging the edges of `hit` to `point` gives from `r0`. An edge that would
    // shrink the rectangle below `minimum` stays where it was; when the dragged edge passes the
    // opposite one (an inverted rectangle) the result is `r0` unchanged.
    static QRect resizedRect(const QRect& r0, QPoint point, const FrameEdgeHit& hit, QSize minimum);
    // The move band: a press at this widget position starts a move (x from 5 to width - 6, y from
    // 5 to 54), whatever the edge width.
    static bool inMoveBand(QPoint position, QSize widgetSize);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void forget(QObject* widget);

    FramelessSettings m_settings;
};

// What the helper keeps for one managed widget. Creating it prepares the widget; destroying it
// restores the widget unless the widget is already gone.
class FramelessWidgetState final
{
public:
    FramelessWidgetState(FramelessSettings* settings, QWidget* widget);
    ~FramelessWidgetState();
    FramelessWidgetState(const FramelessWidgetState&) = delete;
    FramelessWidgetState& operator=(const FramelessWidgetState&) = delete;

    QWidget* widget() const { return m_widget; }
    QRubberBand* rubberBand() const { return m_rubberBand.get(); }
    // The widget is being destroyed: nothing may touch it from now on.
    void forgetWidget() { m_widget = nullptr; }

    void handleEvent(QEvent* event);
    // Creates the rubber band when a rubber-band switch is on, deletes it when both are off.
    void updateRubberBand();

private:
    void mousePress(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void moveTo(QPoint global);
    void resizeTo(QPoint global);
    void updateCursor(QPoint global);

    FramelessSettings* m_settings;
    std::unique_ptr<QRubberBand> m_rubberBand;
    bool m_leftButtonPressed = false;
    QPointer<QWidget> m_widget;
    QPoint m_dragOffset;
    FrameEdgeHit m_pressHit;
    FrameEdgeHit m_hoverHit;
    bool m_cursorChanged = false;
    Qt::WindowFlags m_savedFlags;
    bool m_pressInMoveRegion = false;
};
