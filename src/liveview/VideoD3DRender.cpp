/*
 * Builds the display picture from the channel surfaces and hands it over when something new is to
 * be seen. `present` first advances the targets, then lets `compose` paint them and the callbacks
 * into one of two reused buffers. m_device acts as the gate: while it is false, no target is
 * created and nothing is presented.
 */
#include "liveview/VideoD3DRender.h"

#include "liveview/VideoD3DChannelRender.h"
#include "liveview/VideoSurface.h"

#include <QPainter>

using zyn::CriticalSectionGuard;

VideoD3DRender::~VideoD3DRender()
{
    VideoD3DRender::release();
}

bool VideoD3DRender::init()
{
    CriticalSectionGuard guard(&m_lock);
    m_device = true;
    markChanged();
    return true;
}

void VideoD3DRender::release()
{
    {
        // The device goes first, so `createChannel` already returns an empty target while the base
        // class releases the channels. The block ends this guard before that call.
        CriticalSectionGuard guard(&m_lock);
        m_device = false;
        for (QImage& buffer : m_backBuffers)
            buffer = QImage();
    }
    VideoRender::release();
}

bool VideoD3DRender::supportsFormat(uint32_t) const
{
    return true;
}

bool VideoD3DRender::setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect)
{
    VideoRender::setDisplay(std::move(surface), rect);
    if (!m_device)
        init();
    return true;
}

VideoRender::Target VideoD3DRender::createChannel(int index)
{
    CriticalSectionGuard guard(&m_lock);
    if (!m_device)
        return {};
    return std::make_shared<VideoD3DChannelRender>(index, m_channelDrawCallback);
}

void VideoD3DRender::present()
{
    CriticalSectionGuard guard(&m_lock);
    if (!m_device || !m_surface)
        return;
    bool fresh = false;
    // `drawNext` must stand on the left of ||: with `fresh` first, the targets after the first new
    // picture would be skipped and their queues would not advance.
    forEachTarget([&fresh](const Target& t) { fresh = t->drawNext() || fresh; });
    const bool changed = m_changed.exchange(false);
    if (!fresh && !changed)
        return; // the surface still shows the last picture
    const QImage picture = compose();
    if (!picture.isNull())
        m_surface->present(picture);
}

QImage VideoD3DRender::compose()
{
    if (m_displayRect.isEmpty())
        return {};
    QImage& picture = backBuffer(m_displayRect.size());
    if (picture.isNull())
        return {};
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the display at (100, 50), a channel at (100, 50) lands on pixel (0, 0). The callbacks
    // below draw under the same shift.
    painter.translate(-m_displayRect.topLeft());
    forEachTarget([&painter](const Target& t) {
        if (auto* d3d = dynamic_cast<VideoD3DChannelRender*>(t.get()))
            d3d->blit(painter);
    });
    if (m_drawCallback)
        m_drawCallback(painter, m_displayRect);
    if (m_channelDrawCallback) {
        forEachTarget([this, &painter](const Target& t) {
            QRect rect;
            t->getPictureRect(rect);
            m_channelDrawCallback(t->index(), painter, rect);
        });
    }
    // QImage makes a deep copy of an image that is still being painted; ending first lets the
    // returned picture share the buffer's pixels.
    painter.end();
    return picture;
}

QImage& VideoD3DRender::backBuffer(const QSize& size)
{
    for (QImage& buffer : m_backBuffers) {
        // `isDetached` is true while no other QImage shares the pixels. The first present fills
        // buffer 0, which the surface keeps; the second finds it shared and allocates buffer 1;
        // the third can reuse buffer 0 once the surface has moved on to 1.
        if (buffer.size() == size && buffer.isDetached())
            return buffer;
    }
    // None fits: replace one that no one else holds, else the second (the surface keeps its copy).
    QImage& spare =
        m_backBuffers[0].isNull() || m_backBuffers[0].isDetached() ? m_backBuffers[0] : m_backBuffers[1];
    spare = QImage(size, QImage::Format_RGB32); // null when out of memory
    return spare;
}
