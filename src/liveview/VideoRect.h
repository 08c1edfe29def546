#pragma once

// Rectangles of the live view are QRects read as (left, top, right, bottom) with the right and
// bottom edges excluded: x() is the left edge, x() + width() the right one. The layout's rules
// (halves at right / 2, centring) are written in those edges.

#include <QRect>

namespace zyn {

inline QRect rectFromEdges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

inline int rightEdge(const QRect& r)
{
    return r.x() + r.width();
}

inline int bottomEdge(const QRect& r)
{
    return r.y() + r.height();
}

} // namespace zyn
