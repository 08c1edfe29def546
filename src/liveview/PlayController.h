#pragma once

// The live-preview controller of one device. The view that shows the preview hands it the
// surface to present pictures to and the region of the view they fill, at every resize; the
// controller passes both on to its player.
//
// Threading: setDisplay may be called from any thread (the view calls it on the GUI thread); the
// surface and rectangle are kept under the controller's lock.

#include "common/Mutex.h"

#include <QRect>

#include <memory>

namespace zyn {

class VideoSurface;

class PlayController
{
public:
    PlayController() = default;
    virtual ~PlayController() = default;
    PlayController(const PlayController&) = delete;
    PlayController& operator=(const PlayController&) = delete;

    // Stores the surface and the region (left, top, width, height in the view's pixels: the
    // view passes 0, 0, its width, its height). An empty surface pointer stops the display.
    virtual void setDisplay(std::shared_ptr<VideoSurface> surface, const QRect& rect);

    // What the last setDisplay stored (empty and a null rectangle before the first).
    std::shared_ptr<VideoSurface> displaySurface() const;
    QRect displayRect() const;

private:
    mutable CriticalSection m_lock; // the controller's lock
    std::shared_ptr<VideoSurface> m_surface; // guarded by m_lock
    QRect m_displayRect; // guarded by m_lock
};

} // namespace zyn
