#pragma once

// Gives each channel of a renderer its rectangle in the display area: with exactly two channels
// the area is split in halves (channel 0 takes left .. right / 2, channel 1 right - right / 2 ..
// right, both the full height); with any other count channel 0 takes the whole area and the
// other channels get none. Rectangles are read at the moment a channel target is created.
//
// Threading: reads the renderer's display rectangle and channel count through their getters,
// which are safe from any thread.

#include <QRect>

class VideoRender;

class VideoLayout
{
public:
    // `renderer` owns the layout and outlives it.
    explicit VideoLayout(const VideoRender* renderer) : m_renderer(renderer) {}
    virtual ~VideoLayout() = default;
    VideoLayout(const VideoLayout&) = delete;
    VideoLayout& operator=(const VideoLayout&) = delete;

    // The rectangle of channel `index`; false (and `out` untouched) when it gets none.
    virtual bool channelRect(int index, QRect& out) const;
    // One channel: channel 0 gets the whole area.
    virtual bool singleRect(int index, const QRect& area, QRect& out) const;
    // Two channels side by side.
    virtual bool halfRect(int index, const QRect& area, QRect& out) const;

private:
    const VideoRender* m_renderer;
};
