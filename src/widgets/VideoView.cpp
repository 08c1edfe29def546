#include "widgets/VideoView.h"

#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "widgets/CWaitDlg.h"

#include <QLabel>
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
    // Only the GUI thread calls this, through the surface's posted request.
    m_surface->attach([this] { update(); });
}

VideoView::~VideoView()
{
    m_surface->detach();
    if (m_waitDlg && !m_waitDlg->parent())
        delete m_waitDlg.data();
}

void VideoView::setPlayController(std::shared_ptr<zyn::PlayController> controller)
{
    m_controller = std::move(controller);
}

void VideoView::createWaitDlg(QWidget* parent)
{
    if (m_waitDlg)
        delete m_waitDlg.data();
    m_waitDlg = new CWaitDlg(parent, Qt::WindowFlags());
    m_waitDlg->setModal(false);
    m_waitDlg->hide();
}

CWaitDlg* VideoView::waitDlg() const
{
    return m_waitDlg.data();
}

void VideoView::setWaiting(bool on)
{
    if (!m_waitDlg)
        return;
    // The modality changes only while the dialog is hidden: a window whose modality changes while
    // it shows stays in the application's list of modal windows after it hides, and every window
    // below it then stays blocked from the window system's input.
    if (m_waitDlg->isModal() != on) {
        m_waitDlg->hide();
        m_waitDlg->setModal(on);
    }
    if (!on) {
        m_waitDlg->hide();
        return;
    }
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    m_waitDlg->move(topLeft.x() + (width() - m_waitDlg->width()) / 2,
                    topLeft.y() + (height() - m_waitDlg->height()) / 2);
    m_waitDlg->show();
    m_message->hide();
}

void VideoView::showMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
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
    if (m_painting) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    const QImage picture = m_surface->picture();
    if (!picture.isNull())
        painter.drawImage(rect(), picture);
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    m_message->setGeometry(0, 0, size.width(), size.height());
    if (m_controller)
        m_controller->setDisplay(m_surface, QRect(0, 0, size.width(), size.height()));
}
