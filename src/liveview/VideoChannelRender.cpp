/*
 * Moves one channel's pictures from its queue to the draw step and works out where they land. The
 * setters store values and mark the cached rectangles out of date; `computePictureRect` and
 * `computeRegions` fill them again at the next request. Both take m_lock while callers such as
 * `regions` already hold it, so the lock must let its owner enter again. `push` needs the queue's
 * lock alone and can therefore run beside a draw.
 */
#include "liveview/VideoChannelRender.h"

#include "common/Log.h"
#include "liveview/VideoRect.h"

#include <algorithm>
#include <mutex>
#include <new>

using zyn::_decode_frameInfo;
using zyn::CriticalSectionGuard;
using zyn::PictureFormat;

namespace {

// Where the five-region view cuts the picture, as fractions of its half width (cx) and half
// height (cy): the centre spans cx +- a cx and cy - b cy .. cy + c cy; the top-left corner
// region spans cx - p cx .. cx - q cx and cy - s cy .. cy - u cy, and the other corners mirror it.
struct RegionCuts
{
    float a;
    float b;
    float c;
    float p;
    float q;
    float s;
    float u;
};

constexpr RegionCuts kCuts3840x2160{0.2f, 0.25f, 0.25f, 0.76f, 0.55f, 0.85f, 0.4f};
constexpr RegionCuts kCutsOther{0.15f, 0.16f, 0.1f, 0.84f, 0.62f, 0.87f, 0.57f};

// A source edge in whole YUY2 pairs: an odd value is lowered by one.
int pairEdge(float edge)
{
    // The cast drops the fraction first: 333.9 becomes 333, then 332. Testing for != 0 also
    // catches negative odd values, whose remainder is -1.
    const int value = static_cast<int>(edge);
    return value % 2 != 0 ? value - 1 : value;
}

// Just the horizontal edges are paired: in YUY2 two neighbours in a row share their colour
// samples, while rows do not depend on each other.
QRect sourceRect(float left, float top, float right, float bottom)
{
    return zyn::rectFromEdges(pairEdge(left), static_cast<int>(top), pairEdge(right),
                              static_cast<int>(bottom));
}

// The rectangle of the picture's aspect ratio, as large as fits in `area`, centred.
QRect aspectKept(const QRect& area, int width, int height)
{
    // The height must not be 0. An 800x400 picture has ratio 2: in an area of 1000x400 it gets
    // width 800 with 100 pixels free on either side; an area of 400x400 is narrower than 800, so
    // the height becomes 200 with 100 free above and below.
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    const int fullHeightWidth = static_cast<int>(static_cast<float>(area.height()) * ratio);
    if (area.width() < fullHeightWidth) {
        const int h = static_cast<int>(static_cast<float>(area.width()) / ratio);
        return QRect(area.x(), area.y() + (area.height() - h) / 2, area.width(), h);
    }
    return QRect(area.x() + (area.width() - fullHeightWidth) / 2, area.y(), fullHeightWidth, area.height());
}

} // namespace

VideoChannelRender::VideoChannelRender(int index, ChannelDrawCallback channelDrawCallback)
    : m_index(index)
    , m_channelDrawCallback(std::move(channelDrawCallback))
{}

VideoChannelRender::~VideoChannelRender()
{
    VideoChannelRender::clear();
}

bool VideoChannelRender::getPictureRect(QRect& out)
{
    CriticalSectionGuard guard(&m_lock);
    computePictureRect();
    out = m_pictureRect;
    return true;
}

bool VideoChannelRender::setFormat(const PictureFormat& format)
{
    CriticalSectionGuard guard(&m_lock);
    m_format = format;
    m_pictureRectValid = false;
    m_regionsValid = false;
    return true;
}

void VideoChannelRender::setAspectMode(int mode)
{
    CriticalSectionGuard guard(&m_lock);
    m_aspectMode = mode;
    m_pictureRectValid = false;
    m_regionsValid = false;
}

void VideoChannelRender::reset()
{
    // Goes through the virtual `clear`, so a derived target drops its own state too.
    clear();
}

void VideoChannelRender::clear()
{
    m_queue.clear();
    CriticalSectionGuard guard(&m_lock);
    m_current.reset();
}

bool VideoChannelRender::setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& layoutRect)
{
    CriticalSectionGuard guard(&m_lock);
    m_surface = std::move(surface);
    m_layoutRect = layoutRect;
    m_pictureRectValid = false;
    m_regionsValid = false;
    return true;
}

void VideoChannelRender::clearDisplay()
{
    CriticalSectionGuard guard(&m_lock);
    m_surface.reset();
    m_layoutRect = QRect();
}

void VideoChannelRender::draw(const _decode_frameInfo&)
{}

bool VideoChannelRender::takeNext()
{
    Picture next;
    // An empty pointer in the queue counts as nothing taken and leaves m_current alone, so
    // `drawNext` can go on showing the last picture.
    const bool taken = m_queue.popFront(next) && next;
    if (taken)
        m_current = std::move(next);
    return taken;
}

bool VideoChannelRender::drawNext()
{
    CriticalSectionGuard guard(&m_lock);
    const bool taken = takeNext();
    if (m_current)
        draw(*m_current);
    return taken;
}

void VideoChannelRender::computePictureRect()
{
    CriticalSectionGuard guard(&m_lock);
    if (m_pictureRectValid)
        return;
    // Without a positive width and height there is no ratio to keep, and `aspectKept` would divide
    // by the height; the whole layout rectangle is used instead.
    const bool sized = m_format.width > 0 && m_format.height > 0;
    const bool keep = m_aspectMode == 2 || (m_aspectMode == 0 && m_format.width == m_format.height);
    m_pictureRect = sized && keep ? aspectKept(m_layoutRect, m_format.width, m_format.height) : m_layoutRect;
    m_pictureRectValid = true;
}

void VideoChannelRender::computeRegions()
{
    CriticalSectionGuard guard(&m_lock);
    if (m_regionsValid)
        return;
    const RegionCuts& k = m_format.width == 3840 && m_format.height == 2160 ? kCuts3840x2160 : kCutsOther;
    const float cx = static_cast<float>(m_format.width) / 2;
    const float cy = static_cast<float>(m_format.height) / 2;
    // Edges of the top-left region; the others are mirrored as 2 * cx - x and 2 * cy - y. For
    // 3840x2160, t is 460.8, o 864, r 162 and m 648, so the top-right region runs from 2976 to
    // 3379.2, which `pairEdge` lowers to 3378.
    const float t = cx - k.p * cx;
    const float o = cx - k.q * cx;
    const float r = cy - k.s * cy;
    const float m = cy - k.u * cy;
    auto& src = m_regions.source;
    src[0] = sourceRect(cx - k.a * cx, cy - k.b * cy, cx + k.a * cx, cy + k.c * cy);
    src[1] = sourceRect(t, r, o, m);
    src[2] = sourceRect(2 * cx - o, r, 2 * cx - t, m);
    src[3] = sourceRect(t, 2 * cy - m, o, 2 * cy - r);
    src[4] = sourceRect(2 * cx - o, 2 * cy - m, 2 * cx - t, 2 * cy - r);

    const QRect& area = m_layoutRect;
    // Corners are shown at twice their size in the picture, 806 x 972 for 3840x2160, whatever the
    // layout's size. Nothing shrinks them to fit, so in a small area the targets overlap.
    const int w = static_cast<int>(2 * (o - t));
    const int h = static_cast<int>(2 * (m - r));
    const int right = zyn::rightEdge(area);
    const int bottom = zyn::bottomEdge(area);
    auto& dst = m_regions.target;
    const int centreW = 2 * src[0].width();
    const int centreH = 2 * src[0].height();
    const int midX = area.x() + area.width() / 2;
    const int midY = area.y() + area.height() / 2;
    dst[0] = QRect(midX - centreW / 2, midY - centreH / 2, centreW, centreH);
    dst[1] = QRect(area.x(), area.y(), w, h);
    dst[2] = QRect(right - w, area.y(), w, h);
    dst[3] = QRect(area.x(), bottom - h, w, h);
    dst[4] = QRect(right - w, bottom - h, w, h);
    m_regionsValid = true;
}

bool VideoChannelRender::push(const _decode_frameInfo& record)
{
    Picture copy;
    try {
        // Copied before the queue is locked, so the render thread does not wait for it; on failure
        // the queue is unchanged.
        copy = std::make_shared<const _decode_frameInfo>(record);
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a picture of %zu bytes", record.data.size());
        return false;
    }
    // The drop and the append happen under the queue's lock together.
    std::lock_guard<const zyn::Mutex> lock(m_queue);
    Picture dropped;
    // A negative limit counts as 0; cast directly it would become a huge size_t and nothing would
    // be dropped. One push drops at most one picture, so lowering the limit from 10 to 2 with 11
    // waiting leaves 11 until `drawNext` takes some.
    if (m_queue.size() > static_cast<size_t>(std::max(0, m_queueLimit.load())))
        m_queue.popFront(dropped);
    m_queue.pushBack(copy);
    return true;
}

PictureFormat VideoChannelRender::format() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_format;
}

QRect VideoChannelRender::layoutRect() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_layoutRect;
}

VideoChannelRender::Regions VideoChannelRender::regions()
{
    CriticalSectionGuard guard(&m_lock);
    computeRegions();
    return m_regions;
}

VideoChannelRender::Picture VideoChannelRender::current() const
{
    CriticalSectionGuard guard(&m_lock);
    // The returned pointer keeps the picture alive after `drawNext` or `clear` has let go of it.
    return m_current;
}
