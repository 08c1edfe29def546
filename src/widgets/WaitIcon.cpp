/*
 * Drives the busy overlay from one repeating timer: a tick fits the widget to its target,
 * recomputes the dot centres, turns the radii and colours one place and asks for a repaint, which
 * only reads those arrays. Construction starts nothing; StartAnimation() sets the timer going, and
 * its first tick comes one interval later. After StopAnimation() the object must not be used.
 */
#include "widgets/WaitIcon.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTickMs = 100;

} // namespace

WaitIcon::WaitIcon(QWidget* target, QWidget* parent)
    : QWidget(parent)
    , m_target(target)
    , m_radii{1, 2, 3, 4, 5, 6, 7, 8}
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    m_colors.fill(QColor(9, 126, 186));

    m_veil = new QLabel(this);
    m_veil->setStyleSheet(QStringLiteral("QLabel{background-color:rgba(0,0,0,20);}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(m_veil);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &WaitIcon::slot_timeOut);
    raise();
}

void WaitIcon::setTopOffset(int offset)
{
    m_topOffset = offset;
}

void WaitIcon::StartAnimation()
{
    m_timer->start(kTickMs);
}

void WaitIcon::StopAnimation()
{
    hide();
    m_timer->stop();
    close(); // deletes the icon
}

void WaitIcon::slot_timeOut()
{
    followTarget();
    placeDots();
    rotateColors();
    update();
}

void WaitIcon::followTarget()
{
    if (!m_target)
        return;
    // Goes through global coordinates, so target and parent need no common ancestor; without a
    // parent the global point is used as it is.
    QPoint origin = m_target->mapToGlobal(QPoint(0, m_topOffset));
    if (QWidget* parent = parentWidget())
        origin = parent->mapFromGlobal(origin);
    // A 400 x 300 target with a top offset of 30 gives a 400 x 270 icon; an offset beyond the
    // target's height gives height 0, not a negative one.
    setGeometry(origin.x(), origin.y(), m_target->width(), qMax(0, m_target->height() - m_topOffset));
}

void WaitIcon::placeDots()
{
    const int cx = width() / 2;
    const int cy = height() / 2;
    const int r = m_circleRadius;
    const int d = m_dotOffset;
    // Two thirds of the radius approximates r times the cosine of 45 degrees (20 against about 21
    // for r = 30), which keeps the diagonal dots near the circle.
    const int k = r * 2 / 3;
    // Clockwise from the left-most point of the circle.
    m_centres = {QPoint(cx - d - r, cy - d), QPoint(cx - d - k, cy - d - k),
                 QPoint(cx - d, cy - d - r), QPoint(cx + k - d, cy - d - k),
                 QPoint(cx + r - d, cy - d), QPoint(cx + k - d, cy + k - d),
                 QPoint(cx - d, cy + r - d), QPoint(cx - d - k, cy + k - d)};
}

void WaitIcon::rotateColors()
{
    // Dot 7's look goes to dot 0, every other dot takes the look of the dot before it: the large
    // dot moves one place clockwise.
    std::rotate(m_colors.rbegin(), m_colors.rbegin() + 1, m_colors.rend());
    // Reverse iterators make this a rotation to the right: 1, 2, ... 8 becomes 8, 1, ... 7.
    std::rotate(m_radii.rbegin(), m_radii.rbegin() + 1, m_radii.rend());
}

void WaitIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < kDotCount; ++i) {
        // A custom-dash pen without a dash pattern draws solid.
        painter.setPen(QPen(m_colors[i], 1, Qt::SolidLine));
        painter.setBrush(m_colors[i]);
        painter.drawEllipse(m_centres[i], m_radii[i], m_radii[i]);
    }
}

void WaitIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise(); // over the siblings made after it
}
