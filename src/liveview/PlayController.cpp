/*
 * Queues preview starts and stops as closures on one worker thread and reports state changes to a
 * listener. Each request raises m_requests, and comparing that count with m_start tells work under
 * way that a newer request has overtaken it. Separate locks guard the small fields, the listener
 * and the last report; the listener and the player are called after these are left, so they can
 * call back in.
 */
#include "liveview/PlayController.h"

#include "liveview/AVPlayer.h"
#include "liveview/RtspClient.h"
#include "liveview/VideoSurface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <utility>

namespace zyn {

PlayController::PlayController()
    : m_player(std::make_shared<AVPlayer>())
    , m_rtsp(std::make_unique<RtspClient>())
{
    m_player->setDrawCallback([this](QPainter& painter, const QRect& rect) { drawOsd(painter, rect); });
    m_rtsp->setLinkLostListener([this] { onRtspLinkLost(); });
    m_player->setStallListener([this] { onStreamStalled(); });
    m_rtsp->setStallListener([this] { onStreamStalled(); });
}

PlayController::~PlayController()
{
    release();
}

PlayController& PlayController::setUser(const std::string& user)
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    m_user = user;
    return *this;
}

PlayController& PlayController::setPassword(const std::string& password)
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    m_password = password;
    return *this;
}

bool PlayController::post(const Closure& closure)
{
    if (m_released.load())
        return false;
    return m_thread.post(closure, true);
}

uint64_t PlayController::startAsync(const std::string& mac)
{
    // Raised on the caller's thread, before the closure is queued, so a start under way sees
    // itself superseded at once. The new count is never 0 in practice, which leaves 0 to mean the
    // post was refused.
    const uint64_t start = ++m_requests;
    return post([this, mac, start] { startAs(mac, start); }) ? start : 0;
}

bool PlayController::stopAsync()
{
    // Counts as a request too: a start still running turns superseded without waiting for the
    // queued stop.
    ++m_requests;
    return post([this] { stop(); });
}

bool PlayController::superseded() const
{
    return m_released.load() || m_requests.load() != m_start.load();
}

PlayController& PlayController::setStateListener(StateListener listener)
{
    StateListener previous; // destroyed after the lock is left
    std::lock_guard<std::mutex> guard(m_listenerLock);
    previous = std::exchange(m_listener, std::move(listener));
    return *this;
}

std::string PlayController::mac() const
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    return m_mac;
}

void PlayController::setDisplay(std::shared_ptr<VideoSurface> surface, const QRect& rect)
{
    std::shared_ptr<VideoSurface> previous; // released outside the lock
    {
        std::lock_guard<std::mutex> guard(m_smallLock);
        previous = std::exchange(m_surface, surface);
        m_displayRect = rect;
    }
    // Outside the small lock: the renderer calls drawOsd under its own lock.
    m_player->setDisplay(std::move(surface), rect);
}

std::shared_ptr<VideoSurface> PlayController::displaySurface() const
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    return m_surface;
}

QRect PlayController::displayRect() const
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    return m_displayRect;
}

void PlayController::release()
{
    // The flag goes first so that post() refuses new closures, then the stop runs on the calling
    // thread before the worker is ended. The destructor comes through here again after an explicit
    // release.
    m_released = true;
    ++m_requests;
    stop();
    m_thread.requestStop();
    m_thread.join();
}

void PlayController::setState(int state)
{
    std::string mac;
    uint64_t start = 0;
    {
        std::lock_guard<std::mutex> guard(m_smallLock);
        mac = m_mac;
        start = m_start.load();
    }
    // A state is reported once per start: the stop that ends a superseded start is its own report
    // even when the stop of the preview before it has just said the same.
    const uint64_t report = (start << 8) | static_cast<uint64_t>(state & 0xFF);
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_state.store(state);
        if (std::exchange(m_reported, report) == report)
            return;
    }
    // Called from a copy, so a listener replaced meanwhile may still receive this one report.
    StateListener listener;
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        listener = m_listener;
    }
    if (listener)
        listener(mac, state, start);
}

void PlayController::setOverlayText(const QString& text)
{
    std::lock_guard<std::mutex> guard(m_smallLock);
    m_overlayText = text;
}

void PlayController::drawOsd(QPainter& painter, const QRect& rect)
{
    QString text;
    {
        std::lock_guard<std::mutex> guard(m_smallLock);
        text = m_overlayText;
    }
    if (text.isEmpty())
        return;
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(20);
    font.setBold(true);
    const QFontMetrics metrics(font, painter.device());
    const int cx = metrics.horizontalAdvance(text);
    const int cy = metrics.height();
    // Centres the text: 200 pixels in a 640 wide rect start 220 from its left edge. Wider text
    // overhangs both sides.
    const int x = rect.left() + (rect.width() - cx) / 2;
    const int y = rect.top() + (rect.height() - cy) / 2;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QColor(255, 255, 255));
    painter.setFont(font);
    painter.drawText(QRect(x, y, cx, cy), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace zyn
