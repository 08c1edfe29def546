/*
 * Shows preview pictures with a message or a wait image on top. A request from the surface leads
 * to update(), and paintEvent then draws the picture the surface holds at that moment. setWaiting
 * and showMessage each put away the other's overlay, so the two never show together.
 */
#include "widgets/VideoView.h"

#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "widgets/WidgetHelpers.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

VideoView::VideoView(QWidget* parent) : QWidget(parent), m_surface(std::make_shared<zyn::VideoSurface>())
{
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color:white;"));
    m_message->hide();
    m_wait = zyn::makeWaitImage(this);
    m_waitMovie = m_wait->movie();
    m_wait->hide();
    // Only the GUI thread calls this, through the surface's posted request.
    m_surface->attach([this] { update(); });
}

VideoView::~VideoView()
{
    // The surface is shared and can outlive the view, so the callback that captured `this` has to
    // go first.
    m_surface->detach();
}

void VideoView::setPlayController(std::shared_ptr<zyn::PlayController> controller)
{
    m_controller = std::move(controller);
}

void VideoView::setWaiting(bool on)
{
    if (!on) {
        m_waitMovie->stop();
        m_wait->hide();
        return;
    }
    placeWaitIndicator();
    m_wait->show();
    m_wait->raise();
    m_waitMovie->start();
    m_message->hide();
}

bool VideoView::isWaiting() const
{
    // Tests isHidden, not isVisible, so a wait counts even while the view itself is not on screen.
    return !m_wait->isHidden();
}

void VideoView::placeWaitIndicator()
{
    m_wait->move((width() - m_wait->width()) / 2, (height() - m_wait->height()) / 2);
}

void VideoView::showMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    // An empty text leaves a running wait alone.
    if (!text.isEmpty())
        setWaiting(false);
}

void VideoView::hideMessage()
{
    m_message->hide();
}

void VideoView::setPainting(bool on)
{
    m_painting = on;
}

void VideoView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // A QWidget subclass gets its style sheet background only by drawing PE_Widget itself.
    if (m_painting) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    // Drawn after the background so that it covers it, and stretched to the whole view whatever
    // its aspect ratio.
    const QImage picture = m_surface->picture();
    if (!picture.isNull())
        painter.drawImage(rect(), picture);
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    m_message->setGeometry(0, 0, size.width(), size.height());
    placeWaitIndicator();
    if (m_controller)
        m_controller->setDisplay(m_surface, QRect(0, 0, size.width(), size.height()));
}
