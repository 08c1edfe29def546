#pragma once

// The renderer base: the channel targets, the layout that places them, the drawing callbacks and
// the generic operations. `VideoD3DRender` adds the composed picture and its hand-over to a
// `zyn::VideoSurface`.
//
// - A channel target is created by the first `setChannelFormat` of its channel; its rectangle is
//   the layout's at that moment (empty when the layout has none) and does not follow later
//   display changes.
// - `pushFrame` queues a copy of a decoded picture to every target of that channel; pictures for
//   a channel without a target are dropped.
// - `setMaxQueuedFrames` applies to the targets that exist; new targets start at 10.
// - The channel draw callback is copied into each target when it is created.
//
// Threading: the decode thread pushes and sets formats, the render thread presents, the player's
// caller and the GUI thread set the display, the count and the callbacks. The renderer lock
// guards the display, the callbacks and the device and is held by `init` and `present`; the
// channel list and each target carry their own locks. Lock order: renderer, list, target.

#include "common/LockedContainers.h"
#include "common/Mutex.h"
#include "liveview/PlayerFrames.h"
#include "liveview/PictureFormat.h"
#include "liveview/VideoChannelRender.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class VideoLayout;

class VideoRender
{
public:
    using Target = std::shared_ptr<VideoChannelRender>;
    // (painter on the composed picture, display rectangle).
    using DrawCallback = std::function<void(QPainter&, const QRect&)>;
    using ChannelDrawCallback = VideoChannelRender::ChannelDrawCallback;

    VideoRender();
    virtual ~VideoRender();
    VideoRender(const VideoRender&) = delete;
    VideoRender& operator=(const VideoRender&) = delete;

    // Makes the device; the base has none (false).
    virtual bool init();
    // Clears every channel target and empties the list.
    virtual void release();
    virtual bool supportsFormat(uint32_t fourCc) const;
    // Stores the surface and the display rectangle. True.
    virtual bool setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect);
    virtual void clearDisplay();
    virtual QRect getDisplayRect() const;
    virtual int getChannelCount() const;
    virtual VideoRender& setChannelCount(int count);
    // A new target for `index` (not added to the list); empty when none can be made.
    virtual Target createChannel(int index);
    // The first target of `index`, or empty.
    virtual Target findChannel(int index);
    virtual void setSplitViewAll(bool on);
    virtual void setSplitView(int index, bool on);
    // Gives the target its format, creating the target first when the channel has none. False
    // when no target could be made.
    virtual bool setChannelFormat(int index, const zyn::PictureFormat& format);
    virtual void removeChannel(int index);
    // The target's picture rectangle; false without target.
    virtual bool getChannelRect(int index, QRect& out);
    virtual bool pushFrame(int index, const zyn::_decode_frameInfo& record);
    // Drops every target's queued and current pictures (and surface).
    virtual void flushChannels();
    // Every target draws its next picture.
    virtual void present();

    VideoRender& setMaxQueuedFrames(int count);
    VideoRender& setDrawCallback(DrawCallback callback);
    VideoRender& setChannelDrawCallback(ChannelDrawCallback callback);

    size_t targetCount() const { return m_channels.size(); }

protected:
    // Calls fn for each target in list order, under the list's lock.
    void forEachTarget(const std::function<void(const Target&)>& fn);
    // Something other than a new picture changed what a present shows.
    void markChanged() { m_changed = true; }

    mutable zyn::CriticalSection m_lock; // the renderer lock
    std::shared_ptr<zyn::VideoSurface> m_surface; // guarded by m_lock
    QRect m_displayRect; // guarded by m_lock
    std::atomic<int> m_queueLimit{10};
    DrawCallback m_drawCallback; // guarded by m_lock
    ChannelDrawCallback m_channelDrawCallback; // guarded by m_lock
    std::atomic<int> m_channelCount{1};
    zyn::LockedList<Target> m_channels;
    std::unique_ptr<VideoLayout> m_layout;
    std::atomic<bool> m_changed{true};
};
