#include "widgets/ToolButton.h"

#include "widgets/ZynMenu.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// combox_arrow_down.png: four 21-pixel frames; frame 1 normal, frame 2 hover.
constexpr int kArrowFrame = 21;

} // namespace

ToolButton::ToolButton(QWidget* parent) : QPushButton(parent)
{
    createMenu();
}

ToolButton::ToolButton(const QString& text, bool hasMenu, QWidget* parent)
    : QPushButton(text, parent)
    , m_hasMenu(hasMenu)
{
    if (m_hasMenu)
        createMenu();
}

void ToolButton::createMenu()
{
    m_ownMenu = new ZynMenu(this);
    setMenu(m_ownMenu);
    m_ownMenu->installEventFilter(this);
}

void ToolButton::setMenu(QMenu* menu)
{
    QPushButton::setMenu(menu);
    // The toolkit button opens its menu on every press; here only the strip does.
    disconnect(this, &QPushButton::pressed, this, nullptr);
}

void ToolButton::setHasMenu(bool hasMenu)
{
    m_hasMenu = hasMenu;
    update();
}

QRect ToolButton::stripRect() const
{
    return QRect(width() - kStripWidth, 0, kStripWidth, height());
}

QRect ToolButton::arrowRect() const
{
    return QRect(width() - kStripWidth, (height() - kStripWidth) / 2, kStripWidth, kStripWidth);
}

bool ToolButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == m_ownMenu && menu() == m_ownMenu) {
        m_ownMenu->move(mapToGlobal(QPoint(width() - 24, height())));
        // Not consumed: the menu's own show work (action rectangles, transient parent) must run.
    }
    return QPushButton::eventFilter(watched, event);
}

void ToolButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    QPushButton::mousePressEvent(event);
    if (m_hasMenu && menu() && stripRect().contains(event->position().toPoint())) {
        repaint();
        const QPointer<ToolButton> self(this);
        showMenu(); // returns when the menu closes; an action run meanwhile may delete the button
        if (self)
            m_pressed = false;
    }
}

void ToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void ToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    if (!m_hasMenu)
        option.features &= ~QStyleOptionButton::HasMenu;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (m_hasMenu && menu())
        paintArrow(painter);
}

void ToolButton::paintArrow(QPainter& painter)
{
    const QPixmap strip(QStringLiteral(":/skin/combox_arrow_down.png")); // cached by the toolkit
    const bool hovered = !m_pressed && underMouse();
    painter.save();
    if (m_pressed || hovered)
        painter.fillRect(QRect(width() - 26, 0, 2, height()), QColor(61, 64, 69));
    // Whole frames of the strip, centred in the arrow's box.
    const QRect source(hovered ? kArrowFrame : 0, 0, kArrowFrame, kArrowFrame);
    const QRect box = arrowRect();
    const QRect target(box.x() + (box.width() - kArrowFrame) / 2, box.y() + (box.height() - kArrowFrame) / 2,
                       kArrowFrame, kArrowFrame);
    painter.drawPixmap(target, strip, source);
    painter.restore();
}
