/*
 * Chooses a channel's rectangle when asked, from the renderer's display area and channel count at
 * that moment; nothing is cached here.
 */
#include "liveview/VideoLayout.h"

#include "liveview/VideoRect.h"
#include "liveview/VideoRender.h"

bool VideoLayout::channelRect(int index, QRect& out) const
{
    const QRect area = m_renderer->getDisplayRect();
    if (m_renderer->getChannelCount() == 2)
        return halfRect(index, area, out);
    return singleRect(index, area, out);
}

bool VideoLayout::singleRect(int index, const QRect& area, QRect& out) const
{
    if (index != 0)
        return false;
    out = area;
    return true;
}

bool VideoLayout::halfRect(int index, const QRect& area, QRect& out) const
{
    const int right = zyn::rightEdge(area);
    const int bottom = zyn::bottomEdge(area);
    switch (index) {
    // Right edges are excluded: an area from 0 to 101 gives 0 .. 50 and 51 .. 101, so column 50
    // belongs to neither half.
    case 0: out = zyn::rectFromEdges(area.x(), area.y(), right / 2, bottom); return true;
    case 1: out = zyn::rectFromEdges(right - right / 2, area.y(), right, bottom); return true;
    default: return false;
    }
}
