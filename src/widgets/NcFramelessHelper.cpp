/*
 * Lets the mouse move and resize frameless windows through an event filter. eventFilter finds the
 * widget's state object in the map and hands it the event: a left press records the edge hit, the
 * offset and the move region, later moves act on that record, and the release clears it. The
 * states share one settings object by pointer, so a changed movable or resizable switch counts
 * from the next event. With a rubber band, moves change only the band, and the release copies its
 * geometry to the window.
 */
#include "widgets/NcFramelessHelper.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QStyle>

namespace {

// Read afresh at each press and each hover test, so a new width counts from the next event; a drag
// already under way keeps the edges found at its press.
int g_borderWidth = 5;

// The band of a parentless rubber band: an outline of this width, the inside cut away by a mask,
// so that no compositor is needed for the window underneath to show through.
constexpr int kBandOutline = 3;

// A rubber band that is a window of its own, drawn as a solid outline. The application sheet makes
// every widget's background transparent, which would leave the band's window unpainted; its own
// sheet and mask give it a visible frame on any X server.
class OutlineRubberBand final : public QRubberBand
{
public:
    OutlineRubberBand() : QRubberBand(QRubberBand::Rectangle)
    {
        // No frame on any platform: its frame geometry is its geometry, as for the windows it shows.
        setWindowFlag(Qt::FramelessWindowHint);
        setStyleSheet(QStringLiteral("QRubberBand { background: rgb(0,65,192); border: none; }"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QRubberBand::resizeEvent(event);
        applyOutline();
    }
    void showEvent(QShowEvent* event) override
    {
        QRubberBand::showEvent(event);
        applyOutline();
    }

private:
    // Cuts the inside out of the full rectangle: a band of 100 x 80 gets a hole of 94 x 74 at (3,
    // 3). At 6 pixels or less in either direction the hole is empty and the band stays solid. The
    // mask does not follow the size by itself, hence the calls from both resize and show.
    void applyOutline()
    {
        QRegion outline(rect());
        outline -= rect().adjusted(kBandOutline, kBandOutline, -kBandOutline, -kBandOutline);
        setMask(outline);
    }
};

bool isLeft(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

} // namespace

// ---- helper ----

NcFramelessHelper::NcFramelessHelper(QObject* parent) : QObject(parent)
{}

NcFramelessHelper::~NcFramelessHelper()
{
    // Each state restores its widget as it goes; take the map out first so that nothing reaches a
    // half-destroyed entry from an event the restoring sends.
    auto managed = std::move(m_settings.managed);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly before
    // look-ups can happen again.
    m_settings.managed.clear();
    for (auto& [object, state] : managed) {
        if (QWidget* w = state->widget())
            w->removeEventFilter(this);
        // The filter is already off, so the events that restoring the window flags sends do not
        // come back through this helper.
        state.reset();
    }
}

void NcFramelessHelper::attachTo(QWidget* widget)
{
    if (!widget || m_settings.managed.count(widget) != 0)
        return;
    // The state changes the window flags while it is built. The filter goes in only after the
    // entry exists, so those events are not handled and every handled event finds a complete
    // state.
    auto state = std::make_unique<FramelessWidgetState>(&m_settings, widget);
    m_settings.managed.emplace(widget, std::move(state));
    widget->installEventFilter(this);
    // The signal comes from the QObject destructor, when the QWidget part is already gone; forget
    // may therefore use the pointer only as a key.
    connect(widget, &QObject::destroyed, this, &NcFramelessHelper::forget);
}

void NcFramelessHelper::detachFrom(QWidget* widget)
{
    auto it = m_settings.managed.find(widget);
    if (it == m_settings.managed.end())
        return;
    // The entry leaves the map before the widget is restored, so an event or call that the
    // restoring sets off already finds the widget unmanaged.
    std::unique_ptr<FramelessWidgetState> state = std::move(it->second);
    m_settings.managed.erase(it);
    widget->removeEventFilter(this);
    disconnect(widget, &QObject::destroyed, this, &NcFramelessHelper::forget);
    state.reset();
}

bool NcFramelessHelper::isAttached(const QWidget* widget) const
{
    return m_settings.managed.count(widget) != 0;
}

void NcFramelessHelper::forget(QObject* widget)
{
    auto it = m_settings.managed.find(widget);
    if (it == m_settings.managed.end())
        return;
    std::unique_ptr<FramelessWidgetState> state = std::move(it->second);
    m_settings.managed.erase(it);
    // Without this the state's destructor, which runs at the end of this function, would try to
    // restore a widget that is being destroyed.
    state->forgetWidget();
}

void NcFramelessHelper::setMovable(bool movable)
{
    // Read at every mouse move, so turning it off in the middle of a drag stops the movement at
    // once.
    m_settings.movable = movable;
}

bool NcFramelessHelper::isMovable() const
{
    return m_settings.movable;
}

void NcFramelessHelper::setResizable(bool resizable)
{
    m_settings.resizable = resizable;
}

bool NcFramelessHelper::isResizable() const
{
    return m_settings.resizable;
}

void NcFramelessHelper::setRubberBandOnMove(bool on)
{
    m_settings.rubberBandOnMove = on;
    for (auto& entry : m_settings.managed)
        entry.second->updateRubberBand();
}

bool NcFramelessHelper::isRubberBandOnMove() const
{
    return m_settings.rubberBandOnMove;
}

void NcFramelessHelper::setRubberBandOnResize(bool on)
{
    m_settings.rubberBandOnResize = on;
    for (auto& entry : m_settings.managed)
        entry.second->updateRubberBand();
}

bool NcFramelessHelper::isRubberBandOnResize() const
{
    return m_settings.rubberBandOnResize;
}

void NcFramelessHelper::setBorderWidth(int width)
{
    if (width >= 0)
        g_borderWidth = width;
}

int NcFramelessHelper::borderWidth()
{
    return g_borderWidth;
}

FrameEdgeHit NcFramelessHelper::hitTest(QPoint p, const QRect& r, int b)
{
    // For a frame at (100, 100) of 400 x 300 and b = 5, the left edge is x 100 to 105 and the
    // right one x 495 to 500; (102, 103) is on the left and top edges, hence the top left corner.
    // Each edge tests one coordinate only, so the point is expected to lie on the window. In a
    // frame no wider than 2 * b, a point can be on both the left and the right edge.
    FrameEdgeHit hit;
    hit.onLeftEdge = p.x() >= r.x() && p.x() <= r.x() + b;
    hit.onRightEdge = p.x() >= r.x() + r.width() - b && p.x() <= r.x() + r.width();
    hit.onTopEdge = p.y() >= r.y() && p.y() <= r.y() + b;
    hit.onBottomEdge = p.y() >= r.y() + r.height() - b && p.y() <= r.y() + r.height();
    hit.onTopLeftEdge = hit.onTopEdge && hit.onLeftEdge;
    hit.onBottomLeftEdge = hit.onBottomEdge && hit.onLeftEdge;
    hit.onTopRightEdge = hit.onTopEdge && hit.onRightEdge;
    hit.onBottomRightEdge = hit.onBottomEdge && hit.onRightEdge;
    hit.onEdges = hit.onLeftEdge || hit.onRightEdge || hit.onTopEdge || hit.onBottomEdge;
    return hit;
}

QRect NcFramelessHelper::resizedRect(const QRect& r0, QPoint p, const FrameEdgeHit& hit, QSize minimum)
{
    int left = r0.left();
    int top = r0.top();
    int right = r0.right();
    int bottom = r0.bottom();
    // The first that holds: corners before edges.
    if (hit.onTopLeftEdge) {
        left = p.x();
        top = p.y();
    } else if (hit.onBottomLeftEdge) {
        left = p.x();
        bottom = p.y();
    } else if (hit.onTopRightEdge) {
        right = p.x();
        top = p.y();
    } else if (hit.onBottomRightEdge) {
        right = p.x();
        bottom = p.y();
    } else if (hit.onLeftEdge) {
        left = p.x();
    } else if (hit.onRightEdge) {
        right = p.x();
    } else if (hit.onTopEdge) {
        top = p.y();
    } else if (hit.onBottomEdge) {
        bottom = p.y();
    }
    // QRect's right and bottom are the last pixels inside: with left 100, dragging the right edge
    // to 599 gives a width of 500.
    QRect r(QPoint(left, top), QPoint(right, bottom));
    if (!r.isValid())
        return r0;
    // The dragged edge stops where it was rather than shrink the window below its minimum.
    if (r.width() < minimum.width()) {
        // An unmoved left side means that the right edge was dragged, and the other way round.
        // Width and height are judged apart: from (100, 100) 400 x 300 with a minimum of 200 x
        // 100, dragging the bottom right corner to (250, 500) keeps the width of 400 but gives a
        // height of 401.
        if (left == r0.left())
            r.setRight(r0.right());
        else
            r.setLeft(r0.left());
    }
    if (r.height() < minimum.height()) {
        if (top == r0.top())
            r.setBottom(r0.bottom());
        else
            r.setTop(r0.top());
    }
    return r;
}

bool NcFramelessHelper::inMoveBand(QPoint position, QSize widgetSize)
{
    return QRect(5, 5, widgetSize.width() - 10, 50).contains(position);
}

bool NcFramelessHelper::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
        // Looked up with find, since operator[] would add an empty entry for an unknown object.
        auto it = m_settings.managed.find(object);
        if (it != m_settings.managed.end())
            it->second->handleEvent(event);
        break;
    }
    default: break;
    }
    return false;
}

// ---- one managed widget ----

FramelessWidgetState::FramelessWidgetState(FramelessSettings* settings, QWidget* widget)
    : m_settings(settings)
    , m_widget(widget)
    , m_savedFlags(widget->windowFlags())
{
    // Read before the flags change, because that hides the widget and the old visibility would be
    // lost.
    const bool visible = widget->isVisible();
    // Without tracking, moves arrive only while a button is down, and the cursor could not follow
    // the edges.
    widget->setMouseTracking(true);
    // The window-type bits become zero: a widget without a parent stays a top-level window.
    widget->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    widget->setAttribute(Qt::WA_Hover, true);
    updateRubberBand();
    widget->setVisible(visible); // setting window flags hides the widget
}

FramelessWidgetState::~FramelessWidgetState()
{
    if (!m_widget)
        return;
    const bool visible = m_widget->isVisible();
    m_widget->setMouseTracking(false);
    m_widget->setWindowFlags(m_savedFlags);
    m_widget->setAttribute(Qt::WA_Hover, false);
    if (m_cursorChanged)
        m_widget->unsetCursor();
    m_widget->setVisible(visible);
}

void FramelessWidgetState::updateRubberBand()
{
    if (!m_settings->rubberBandOnMove && !m_settings->rubberBandOnResize) {
        // Both gestures share one band, so it goes only when neither needs it. If it goes during a
        // drag, the following moves act on the window itself and the release has no geometry to
        // copy.
        m_rubberBand.reset();
        return;
    }
    if (!m_rubberBand) {
        m_rubberBand = std::make_unique<OutlineRubberBand>();
        m_rubberBand->hide();
    }
}

void FramelessWidgetState::handleEvent(QEvent* event)
{
    if (!m_widget)
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress: mousePress(static_cast<QMouseEvent*>(event)); break;
    case QEvent::MouseButtonRelease: mouseRelease(static_cast<QMouseEvent*>(event)); break;
    case QEvent::MouseMove: mouseMove(static_cast<QMouseEvent*>(event)); break;
    // During a drag the pointer may leave the window, and the resize cursor has to stay until the
    // button is released.
    case QEvent::Leave:
        if (!m_leftButtonPressed)
            m_widget->unsetCursor();
        break;
    // Hover positions are relative to the widget, while the edge test works on the frame in screen
    // coordinates.
    case QEvent::HoverMove:
        if (m_settings->resizable)
            updateCursor(m_widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    default: break;
    }
}

void FramelessWidgetState::mousePress(QMouseEvent* event)
{
    if (!isLeft(event))
        return;
    m_leftButtonPressed = true;
    const QRect frame = m_widget->frameGeometry();
    const QPoint global = event->globalPosition().toPoint();
    // Fixed for the whole drag: the same edge keeps following the pointer wherever it goes.
    m_pressHit = NcFramelessHelper::hitTest(global, frame, NcFramelessHelper::borderWidth());
    // With the frame at (100, 100), a press at (140, 120) stores (40, 20); when the pointer
    // reaches (240, 170), moveTo puts the window at (200, 150), so the grabbed spot stays under
    // the pointer.
    m_dragOffset = global - frame.topLeft();
    const bool bandShows = m_pressHit.onEdges ? m_settings->rubberBandOnResize : m_settings->rubberBandOnMove;
    if (bandShows && m_rubberBand) {
        // The band starts on the window's own frame, so a click without a move leaves the window
        // where it was at the release.
        m_rubberBand->setGeometry(frame);
        m_rubberBand->show();
    }
    m_pressInMoveRegion = NcFramelessHelper::inMoveBand(event->position().toPoint(), m_widget->size());
}

void FramelessWidgetState::mouseRelease(QMouseEvent* event)
{
    if (!isLeft(event))
        return;
    m_leftButtonPressed = false;
    m_pressInMoveRegion = false;
    m_pressHit.reset();
    // A visible band means that this press showed one. Hiding it keeps its geometry, which the
    // window now takes over.
    if (m_rubberBand && m_rubberBand->isVisible()) {
        m_rubberBand->hide();
        m_widget->setGeometry(m_rubberBand->geometry());
    }
}

void FramelessWidgetState::mouseMove(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!m_leftButtonPressed) {
        if (m_settings->resizable)
            updateCursor(global);
        return;
    }
    // Resizing goes first because the areas overlap: with a width of 5, a press 5 pixels in from
    // the left and 20 down is on the edge and in the move band. With resizing off, the same press
    // moves the window.
    if (m_settings->resizable && m_pressHit.onEdges)
        resizeTo(global);
    else if (m_settings->movable && m_pressInMoveRegion)
        moveTo(global);
}

void FramelessWidgetState::moveTo(QPoint global)
{
    const QPoint target = global - m_dragOffset;
    if (m_settings->rubberBandOnMove && m_rubberBand)
        m_rubberBand->move(target);
    else
        m_widget->move(target);
}

void FramelessWidgetState::resizeTo(QPoint global)
{
    const bool onBand = m_settings->rubberBandOnResize && m_rubberBand;
    // Starts from the present rectangle, not from the one at the press, so a move that resizedRect
    // rejects leaves the last accepted size in place.
    const QRect r0 = onBand ? m_rubberBand->frameGeometry() : m_widget->frameGeometry();
    // The window's minimum limits the band as well, since the window takes the band's size at the
    // release.
    const QRect r = NcFramelessHelper::resizedRect(r0, global, m_pressHit, m_widget->minimumSize());
    if (r == r0)
        return;
    if (onBand)
        m_rubberBand->setGeometry(r);
    else
        m_widget->setGeometry(r);
}

void FramelessWidgetState::updateCursor(QPoint global)
{
    if (m_widget->isFullScreen() || m_widget->isMaximized()) {
        if (m_cursorChanged)
            m_widget->unsetCursor();
        return;
    }
    // Kept apart from m_pressHit, so hovering during a drag cannot change which edges are being
    // dragged.
    m_hoverHit =
        NcFramelessHelper::hitTest(global, m_widget->frameGeometry(), NcFramelessHelper::borderWidth());
    // The arrow stands for "no edge" and is never set on the widget; the cursor is unset instead,
    // so the widget goes back to its inherited one.
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners are tested first, because a corner also has both of its edges set and would
    // otherwise get a straight arrow.
    if (m_hoverHit.onTopLeftEdge || m_hoverHit.onBottomRightEdge)
        shape = Qt::SizeFDiagCursor;
    else if (m_hoverHit.onTopRightEdge || m_hoverHit.onBottomLeftEdge)
        shape = Qt::SizeBDiagCursor;
    else if (m_hoverHit.onLeftEdge || m_hoverHit.onRightEdge)
        shape = Qt::SizeHorCursor;
    else if (m_hoverHit.onTopEdge || m_hoverHit.onBottomEdge)
        shape = Qt::SizeVerCursor;
    if (shape != Qt::ArrowCursor) {
        m_widget->setCursor(shape);
        m_cursorChanged = true;
    } else if (m_cursorChanged) {
        m_widget->unsetCursor();
        m_cursorChanged = false;
    }
}
