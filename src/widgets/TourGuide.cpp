/*
 * Lays a translucent guide over its parent and walks through a list of steps, one per mouse press.
 * Painting reads the current step, shades all but its target, and adds a frame, an arrow and
 * centred texts. The guide follows the parent's size through an event filter and holds the
 * keyboard focus while shown. Steps are shown in the order they were added, and the press after
 * the last one closes the guide.
 */
#include "widgets/TourGuide.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

namespace {

const QColor kShade(0, 0, 0, 100);
constexpr int kTitlePointSize = 18;
constexpr int kLinePointSize = 12;
constexpr int kLineSpacing = 40;
// Behind the texts: dark enough for white text over the lightest rows of the window.
const QColor kTextBackdrop(0, 0, 0, 190);
constexpr int kBackdropMargin = 16;
constexpr qreal kBackdropRadius = 8;

} // namespace

TourGuide::TourGuide(QWidget* reference) : TourGuide(reference, reference)
{}

TourGuide::TourGuide(QWidget* reference, QWidget* parent) : QWidget(parent), m_reference(reference)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // Needed here because a parent passed to the base constructor cannot reach this class's
    // ParentChange handling.
    coverParent();
}

void TourGuide::addStep(QWidget* target, const QString& title, const QStringList& descriptions, int placement)
{
    m_steps.append(Step{target, title, descriptions, placement});
}

// The first point lies 5 pixels off the target's edge, the two wing points 12 and the last point
// 20, all centred on that side. For a 50 x 30 target at (100, 200), Below gives (125, 235), (119,
// 242), (131, 242) and (125, 250). An unknown placement gives no arrow.
std::optional<TourArrow> TourGuide::arrowPoints(QPoint p, int w, int h, int placement)
{
    const int cx = p.x() + w / 2;
    const int cy = p.y() + h / 2;
    switch (placement) {
    case Above:
        return TourArrow{{cx, p.y() - 5}, {cx - 6, p.y() - 12}, {cx + 6, p.y() - 12}, {cx, p.y() - 20}};
    case Below: {
        const int b = p.y() + h;
        return TourArrow{{cx, b + 5}, {cx - 6, b + 12}, {cx + 6, b + 12}, {cx, b + 20}};
    }
    case LeftOf:
        return TourArrow{{p.x() - 5, cy}, {p.x() - 12, cy - 6}, {p.x() - 12, cy + 6}, {p.x() - 20, cy}};
    case RightOf: {
        const int r = p.x() + w;
        return TourArrow{{r + 5, cy}, {r + 12, cy - 6}, {r + 12, cy + 6}, {r + 20, cy}};
    }
    default: return std::nullopt;
    }
}

void TourGuide::mousePressEvent(QMouseEvent* event)
{
    // The toolkit hands the second press of a double click here too, as a double-click event.
    if (event->type() != QEvent::MouseButtonPress)
        return;
    // Only schedules a repaint, which runs after this handler and so sees the new index.
    update();
    // With three steps, the presses move the index to 1, 2 and 3, and the third one closes.
    // Without steps, the first press closes.
    if (m_index < m_steps.size()) {
        ++m_index;
        if (m_index < m_steps.size())
            return;
    }
    hide();
    close(); // deletes the guide
}

void TourGuide::paintEvent(QPaintEvent*)
{
    if (m_index >= m_steps.size())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Step& step = m_steps.at(m_index);
    // Without its target a step paints nothing, yet a press still moves past it.
    if (!step.target)
        return;
    const QWidget* reference = m_reference ? m_reference.data() : this;
    // Going through global coordinates works wherever the target sits in the widget tree. The
    // result is used as a position in the guide, so the top-left corners of reference and guide
    // must coincide.
    const QPoint p = reference->mapFromGlobal(step.target->mapToGlobal(QPoint(0, 0)));
    const QRect r(p, step.target->size());
    const int w = width();
    const int h = height();

    painter.setPen(Qt::NoPen);
    painter.setBrush(kShade);
    // Four rectangles that do not overlap, since the translucent shade would look darker where two
    // met. In an 800 x 600 guide with a 50 x 30 target at (100, 200), the upper one is 200 high,
    // the lower one starts at 230, and the side ones, 100 and 650 wide, cover only the target's
    // rows.
    painter.drawRect(QRect(0, 0, w, r.y()));
    painter.drawRect(QRect(0, r.y() + r.height(), w, h - r.y() - r.height()));
    painter.drawRect(QRect(0, r.y(), r.x(), r.height()));
    painter.drawRect(QRect(r.x() + r.width(), r.y(), w - r.x() - r.width(), r.height()));

    painter.setBrush(Qt::transparent);
    painter.setPen(QPen(Qt::green, 1));
    painter.drawRect(r);
    drawArrow(painter, p, r.width(), r.height(), step.placement);
    drawTexts(painter, step);
}

void TourGuide::drawArrow(QPainter& painter, QPoint p, int w, int h, int placement) const
{
    const std::optional<TourArrow> arrow = arrowPoints(p, w, h, placement);
    if (!arrow)
        return;
    painter.setPen(QPen(Qt::green, 2));
    painter.drawLine(arrow->tip, arrow->head1);
    painter.drawLine(arrow->tip, arrow->head2);
    painter.drawLine(arrow->tip, arrow->tail);
}

// Measures all texts first, because the backdrop must be sized to their union and painted before
// them.
void TourGuide::drawTexts(QPainter& painter, const Step& step) const
{
    const qreal w = width();
    const qreal h = height();
    QFont titleFont = painter.font();
    titleFont.setPointSize(kTitlePointSize);
    titleFont.setBold(true);
    QFont lineFont = titleFont;
    lineFont.setPointSize(kLinePointSize);
    lineFont.setBold(false);

    // Each text by its baseline point and the rectangle it covers there.
    struct Placed
    {
        QPointF at;
        QRectF covers;
    };
    const QFontMetrics titleMetrics(titleFont, this);
    const QSize title = titleMetrics.boundingRect(rect(), Qt::AlignCenter, step.title).size();
    const QPointF titleAt((w - title.width()) / 2, (h - title.height()) / 2);
    // The one-argument boundingRect is relative to the baseline origin, so moving it by the
    // drawing point gives the area the text really covers.
    QRectF block = QRectF(titleMetrics.boundingRect(step.title)).translated(titleAt);
    std::vector<Placed> lines;
    const QFontMetrics lineMetrics(lineFont, this);
    for (const QString& line : step.descriptions) {
        const QRect covers = lineMetrics.boundingRect(line);
        const auto i = static_cast<int>(lines.size());
        const QPointF at((w - covers.width()) / 2, (h - covers.height()) / 2 + kLineSpacing * (i + 1));
        lines.push_back({at, QRectF(covers).translated(at)});
        block |= lines.back().covers;
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(kTextBackdrop);
    painter.drawRoundedRect(
        block.adjusted(-kBackdropMargin, -kBackdropMargin, kBackdropMargin, kBackdropMargin), kBackdropRadius,
        kBackdropRadius);

    painter.setPen(Qt::white);
    painter.setFont(titleFont);
    painter.drawText(titleAt, step.title);
    painter.setFont(lineFont);
    // lines holds one entry per description in the same order, so one index serves both.
    for (int i = 0; i < step.descriptions.size(); ++i)
        painter.drawText(lines[static_cast<size_t>(i)].at, step.descriptions.at(i));
}

bool TourGuide::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange: coverParent(); break;
    case QEvent::Show:
        raise();
        takeKeyboard();
        break;
    case QEvent::Hide: giveKeyboardBack(); break;
    case QEvent::ShortcutOverride: // accepted: no shortcut of the window below fires
    case QEvent::KeyPress:
    case QEvent::KeyRelease: event->accept(); return true;
    default: break;
    }
    return QWidget::event(event);
}

void TourGuide::takeKeyboard()
{
    QWidget* focused = QApplication::focusWidget();
    // If the guide already has the focus, the earlier widget stays remembered; otherwise hiding
    // would hand the focus back to the guide itself.
    if (focused != this)
        m_focusBefore = focused;
    setFocus(Qt::OtherFocusReason);
}

void TourGuide::giveKeyboardBack()
{
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    // Forgotten after use, so that a later hide does not pull the focus there again.
    m_focusBefore = nullptr;
}

bool TourGuide::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_coveredParent && event->type() == QEvent::Resize)
        setGeometry(m_coveredParent->rect());
    // The resize is only observed, and the parent still handles it.
    return QWidget::eventFilter(object, event);
}

void TourGuide::coverParent()
{
    // The old parent is released first; otherwise, after a move to another parent, its events
    // would still pass through this filter.
    if (m_coveredParent)
        m_coveredParent->removeEventFilter(this);
    m_coveredParent = parentWidget();
    if (!m_coveredParent)
        return;
    m_coveredParent->installEventFilter(this);
    // A child's position counts from its parent's top-left corner, so the parent's rect() covers
    // it exactly.
    setGeometry(m_coveredParent->rect());
    raise();
}
