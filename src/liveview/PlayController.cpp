#include "liveview/PlayController.h"

#include "liveview/VideoSurface.h"

#include <utility>

namespace zyn {

void PlayController::setDisplay(std::shared_ptr<VideoSurface> surface, const QRect& rect)
{
    std::shared_ptr<VideoSurface> previous; // released outside the lock
    CriticalSectionGuard guard(&m_lock);
    previous = std::exchange(m_surface, std::move(surface));
    m_displayRect = rect;
}

std::shared_ptr<VideoSurface> PlayController::displaySurface() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_surface;
}

QRect PlayController::displayRect() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_displayRect;
}

} // namespace zyn
