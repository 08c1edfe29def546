#pragma once

// What devsim's live-video pattern looks like once decoded and drawn: the RGB of a limited-range
// BT.601 colour, a colour comparison with a tolerance, and the test that a picture shows the
// pattern's four quadrant colours.

#include "devsim/LiveVideo.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace zyn::test {

// Any colour with y, u and v members.
template <class Yuv>
QRgb limitedYuvToRgb(const Yuv& c)
{
    const double y = 1.164 * (c.y - 16);
    const double u = c.u - 128;
    const double v = c.v - 128;
    auto clamp = [](double x) { return std::clamp(static_cast<int>(x + 0.5), 0, 255); };
    return qRgb(clamp(y + 1.596 * v), clamp(y - 0.392 * u - 0.813 * v), clamp(y + 2.017 * u));
}

// True when each of red, green and blue differs by at most `tolerance`.
inline bool nearRgb(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// True when the centre of each quarter of the picture shows that quadrant's colour.
inline bool showsPatternQuadrants(const QImage& picture)
{
    if (picture.isNull())
        return false;
    const int w = picture.width();
    const int h = picture.height();
    const QPoint centres[4] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (size_t q = 0; q < 4; ++q)
        if (!nearRgb(picture.pixel(centres[q]), limitedYuvToRgb(devsim::kPatternQuadrants[q]), 32))
            return false;
    return true;
}

} // namespace zyn::test
