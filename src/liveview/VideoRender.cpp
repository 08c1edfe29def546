/*
 * Keeps the channel targets in a locked list and hands formats, decoded pictures and draw calls on
 * to them. The first format given to a channel builds its target from the display, channel count
 * and channel draw callback stored by then, so these are set beforehand. Later pictures go to the
 * targets whose index matches, and present lets each target draw.
 */
#include "liveview/VideoRender.h"

#include "liveview/VideoLayout.h"

using zyn::CriticalSectionGuard;

// The layout only stores this pointer during construction; it first calls the getters when
// setChannelFormat asks for a rectangle.
VideoRender::VideoRender() : m_layout(std::make_unique<VideoLayout>(this))
{}

VideoRender::~VideoRender()
{
    VideoRender::release();
}

bool VideoRender::init()
{
    return false;
}

void VideoRender::release()
{
    m_channels.clearWith([](const Target& target) { target->clear(); });
    markChanged();
}

bool VideoRender::supportsFormat(uint32_t) const
{
    return false;
}

bool VideoRender::setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect)
{
    CriticalSectionGuard guard(&m_lock);
    m_surface = std::move(surface);
    m_displayRect = rect;
    markChanged();
    return true;
}

void VideoRender::clearDisplay()
{
    CriticalSectionGuard guard(&m_lock);
    m_surface.reset();
    m_displayRect = QRect();
    markChanged();
}

QRect VideoRender::getDisplayRect() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_displayRect;
}

int VideoRender::getChannelCount() const
{
    return m_channelCount;
}

VideoRender& VideoRender::setChannelCount(int count)
{
    // Existing targets are not placed again: channel 1 created while the count is 1 gets an empty
    // rectangle and keeps it after the count becomes 2.
    m_channelCount = count;
    return *this;
}

VideoRender::Target VideoRender::createChannel(int index)
{
    CriticalSectionGuard guard(&m_lock);
    return std::make_shared<VideoChannelRender>(index, m_channelDrawCallback);
}

VideoRender::Target VideoRender::findChannel(int index)
{
    return m_channels.findIf([index](const Target& t) { return t && t->index() == index; }, Target());
}

void VideoRender::forEachTarget(const std::function<void(const Target&)>& fn)
{
    m_channels.forEach([&fn](const Target& target) {
        if (target)
            fn(target);
        return true;
    });
}

void VideoRender::setSplitViewAll(bool on)
{
    forEachTarget([on](const Target& t) { t->setSplitView(on); });
    markChanged();
}

void VideoRender::setSplitView(int index, bool on)
{
    forEachTarget([index, on](const Target& t) {
        if (t->index() == index)
            t->setSplitView(on);
    });
    markChanged();
}

bool VideoRender::setChannelFormat(int index, const zyn::PictureFormat& format)
{
    // An existing target takes only the new format; its surface and rectangle stay as they were.
    if (Target existing = findChannel(index)) {
        existing->setFormat(format);
        markChanged();
        return true;
    }
    Target target = createChannel(index);
    if (!target)
        return false;
    // Stays a null rectangle when the layout has no place for the channel; the target is created
    // all the same.
    QRect rect;
    m_layout->channelRect(index, rect);
    std::shared_ptr<zyn::VideoSurface> surface;
    {
        // Copied in a short scope so that the renderer lock is free again before the target and
        // list calls.
        CriticalSectionGuard guard(&m_lock);
        surface = m_surface;
    }
    target->setDisplay(surface, rect);
    target->setFormat(format); // a target without a surface is kept: it tries again when it draws
    // Listed last, so a present on the render thread cannot meet a target that has no display or
    // format yet.
    m_channels.pushBack(target);
    markChanged();
    return true;
}

void VideoRender::removeChannel(int index)
{
    m_channels.removeIf([index](const Target& t) { return t && t->index() == index; },
                        [](const Target& t) { t->clear(); });
    markChanged();
}

bool VideoRender::getChannelRect(int index, QRect& out)
{
    // The shared pointer keeps the target alive here even if another thread removes the channel
    // meanwhile.
    const Target target = findChannel(index);
    return target && target->getPictureRect(out);
}

bool VideoRender::pushFrame(int index, const zyn::_decode_frameInfo& record)
{
    forEachTarget([index, &record](const Target& t) {
        if (t->index() == index)
            t->push(record);
    });
    // True even when no target matched and the picture was dropped.
    return true;
}

void VideoRender::flushChannels()
{
    forEachTarget([](const Target& t) { t->clear(); });
    markChanged();
}

void VideoRender::present()
{
    forEachTarget([](const Target& t) { t->drawNext(); });
}

VideoRender& VideoRender::setMaxQueuedFrames(int count)
{
    m_queueLimit = count;
    forEachTarget([count](const Target& t) { t->setQueueLimit(count); });
    return *this;
}

VideoRender& VideoRender::setDrawCallback(DrawCallback callback)
{
    CriticalSectionGuard guard(&m_lock);
    m_drawCallback = std::move(callback);
    markChanged();
    return *this;
}

VideoRender& VideoRender::setChannelDrawCallback(ChannelDrawCallback callback)
{
    CriticalSectionGuard guard(&m_lock);
    m_channelDrawCallback = std::move(callback);
    markChanged();
    return *this;
}
