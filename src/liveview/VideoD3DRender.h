#pragma once

// The renderer the player uses: composes its channels into one picture of the display
// rectangle's size and hands it to the `zyn::VideoSurface` given by `setDisplay`.
//
// The device: `init` makes it (it cannot fail here) and `release` drops it with every channel
// target; without a device no target is created, so pictures are dropped, and `present` does
// nothing. `setDisplay` makes the device when there is none.
//
// `present`: each target takes its next picture; then, when one took a new picture or anything
// else that shows changed (display, callbacks, targets, the five-region view), a new RGB32
// picture is composed: black, each target blitted in list order (scaled with linear filtering),
// then the draw callback with (painter, display rectangle) and the channel draw callback for
// each target with (index, painter, picture rectangle). The picture goes to the surface, which
// keeps it, so a present that changes nothing hands nothing over. A draw callback whose drawing
// changes by itself is shown again at the next new picture, or at once when it is set anew.
// Without a surface or with an empty display rectangle nothing is composed. The picture is in
// display coordinates: the display rectangle's top left is the picture's (0, 0).
//
// Threading: as `VideoRender`; `present` runs on the render thread under the renderer lock, and
// the callbacks run there, under it.

#include "liveview/VideoRender.h"

#include <QImage>

class VideoD3DRender final : public VideoRender
{
public:
    VideoD3DRender() = default;
    ~VideoD3DRender() override;

    bool init() override;
    // Drops the device, then clears every channel target.
    void release() override;
    // Any code: the channel targets convert what they can show.
    bool supportsFormat(uint32_t fourCc) const override;
    bool setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect) override;
    // A `VideoD3DChannelRender`, or empty without a device.
    Target createChannel(int index) override;
    void present() override;

    bool hasDevice() const { return m_device; }

private:
    QImage compose();
    // A picture of `size` to compose into: one of the two kept back buffers that the surface no
    // longer holds, so composing neither allocates nor copies pictures the surface still shows.
    QImage& backBuffer(const QSize& size);

    std::atomic<bool> m_device{false};
    QImage m_backBuffers[2]; // guarded by m_lock
};
