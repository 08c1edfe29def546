#include "liveview/VideoSurface.h"

#include "common/MainThread.h"

#include <mutex>
#include <utility>

namespace zyn {

struct VideoSurface::State
{
    mutable std::mutex mutex;
    QImage picture; // guarded by mutex
    RepaintFunction repaint; // guarded by mutex; written on the GUI thread only
    bool requestPending = false; // a repaint request is posted and has not run; same guard

    // Runs on the GUI thread: the request is no longer pending, and the attached view repaints.
    void runRequest()
    {
        RepaintFunction target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requestPending = false; // a picture from now on posts a new request
            target = repaint;
        }
        if (target)
            target();
    }
};

VideoSurface::VideoSurface() : m_state(std::make_shared<State>())
{}

VideoSurface::~VideoSurface()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->repaint = nullptr; // a request still queued finds nothing to call
}

void VideoSurface::present(QImage picture)
{
    store(std::move(picture));
}

void VideoSurface::clear()
{
    store(QImage());
}

void VideoSurface::store(QImage picture)
{
    QImage dropped; // released outside the lock
    bool mustPost = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        dropped = std::exchange(m_state->picture, std::move(picture));
        mustPost = m_state->repaint && !m_state->requestPending;
        if (mustPost)
            m_state->requestPending = true;
    }
    if (!mustPost)
        return;
    std::shared_ptr<State> state = m_state;
    if (!MainThread::instance().post([state] { state->runRequest(); })) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->requestPending = false;
    }
}

QImage VideoSurface::picture() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->picture;
}

bool VideoSurface::hasPicture() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return !m_state->picture.isNull();
}

void VideoSurface::attach(RepaintFunction repaint)
{
    MainThread::instance(); // made here, on the GUI thread, before a player's thread asks for it
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->repaint = std::move(repaint);
}

void VideoSurface::detach()
{
    attach(nullptr);
}

bool VideoSurface::isAttached() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<bool>(m_state->repaint);
}

} // namespace zyn
