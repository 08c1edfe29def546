#pragma once

// One channel's render target: a bounded queue of decoded pictures, the picture shown now, and
// where that picture goes inside the channel's rectangle.
//
// - `push` queues a private copy of a decoded record; when more than the queue limit (10) wait,
//   the oldest is dropped first, so at most 11 wait.
// - `drawNext` advances at most one picture per call and draws the current one again while none
//   is waiting.
// - The picture rectangle: aspect mode 1 stretches over the channel's rectangle, 2 keeps the
//   picture's aspect ratio (centred, black bars), 0 keeps it only for square pictures.
// - The five-region view shows four corner regions and the centre of the picture, enlarged, in
//   the corners and the middle of the channel's rectangle.
// Both rectangles are computed once and again after a format or display change.
//
// This base class draws nothing: `VideoD3DChannelRender` adds the picture surface.
//
// Threading: `push` runs on the decode thread, `drawNext` and the drawing on the render thread,
// the setters on either. The queue has its own lock; every other member is guarded by the
// target's lock, held for each whole operation (callbacks included).

#include "common/LockedContainers.h"
#include "common/Mutex.h"
#include "liveview/PlayerFrames.h"
#include "liveview/PictureFormat.h"

#include <QRect>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

class QPainter;

namespace zyn {
class VideoSurface;
}

class VideoChannelRender
{
public:
    using Picture = std::shared_ptr<const zyn::_decode_frameInfo>;
    // (channel, painter, rectangle): drawing of the caller's own over a channel's picture.
    using ChannelDrawCallback = std::function<void(int, QPainter&, const QRect&)>;

    // Region order: centre, top left, top right, bottom left, bottom right.
    static constexpr size_t kRegionCount = 5;
    struct Regions
    {
        std::array<QRect, kRegionCount> source; // in the picture
        std::array<QRect, kRegionCount> target; // in the display
    };

    VideoChannelRender(int index, ChannelDrawCallback channelDrawCallback);
    virtual ~VideoChannelRender();
    VideoChannelRender(const VideoChannelRender&) = delete;
    VideoChannelRender& operator=(const VideoChannelRender&) = delete;

    // The picture rectangle (computed first when it is out of date). Always true.
    virtual bool getPictureRect(QRect& out);
    virtual bool setFormat(const zyn::PictureFormat& format);
    virtual void reset();
    // Drops every queued picture and the current one.
    virtual void clear();
    virtual bool setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& layoutRect);
    virtual void clearDisplay();
    // Shows one picture; the base does nothing.
    virtual void draw(const zyn::_decode_frameInfo& picture);
    // Takes the next queued picture, if any, as the current one and draws the current one.
    // True when a new picture was taken.
    virtual bool drawNext();
    virtual void computePictureRect();
    virtual void computeRegions();

    // Queues a copy of `record`; false when the copy cannot be made.
    bool push(const zyn::_decode_frameInfo& record);

    int index() const { return m_index; }
    zyn::PictureFormat format() const;
    QRect layoutRect() const;
    // The five-region rectangles (computed first when they are out of date).
    Regions regions();
    void setQueueLimit(int count) { m_queueLimit = count; }
    // 0 automatic, 1 stretch, 2 keep the picture's aspect ratio; the picture rectangle follows.
    void setAspectMode(int mode);
    void setSplitView(bool on) { m_splitView = on; }
    bool splitView() const { return m_splitView; }
    size_t queuedCount() const { return m_queue.size(); }
    Picture current() const;

protected:
    // Makes the next queued picture, if any, the current one; true when one was taken. The caller
    // holds m_lock.
    bool takeNext();

    // Held for each whole operation on the members below.
    mutable zyn::CriticalSection m_lock;

    const int m_index;
    zyn::PictureFormat m_format;
    std::shared_ptr<zyn::VideoSurface> m_surface; // the display the target belongs to
    QRect m_layoutRect;
    int m_aspectMode = 0; // 0 automatic, 1 stretch, 2 keep the aspect ratio
    QRect m_pictureRect;
    bool m_pictureRectValid = false;
    zyn::LockedList<Picture> m_queue;
    std::atomic<int> m_queueLimit{10};
    Picture m_current;
    const ChannelDrawCallback m_channelDrawCallback;
    std::atomic<bool> m_splitView{false};
    Regions m_regions;
    bool m_regionsValid = false;
};
