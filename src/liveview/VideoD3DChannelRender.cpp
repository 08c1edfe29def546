/*
 * Keeps a channel's current picture as a ready-scaled image, so that composing the display is
 * mostly copying. A picture goes from `takeNext` through `drawPicture`, which makes sure of a
 * surface of the right size, and `convert` into that surface; `blit` later paints it into the
 * renderer's picture. m_currentShown records whether the surface holds m_current, and whatever
 * replaces or drops the surface resets it.
 */
#include "liveview/VideoD3DChannelRender.h"

#include <QPainter>

using zyn::_decode_frameInfo;
using zyn::CriticalSectionGuard;
using zyn::PictureFormat;

namespace {

// `setFormat` returns false for both Refused and NoSurface, but they differ in effect: Refused
// leaves the stored format and the surface alone, NoSurface stores the new format and drops the
// surface.
enum class FormatRule { Refused, NoSurface, Surface };

// What a channel format makes: compression above 3 is a four-character code (only YUY2 can be
// shown); 1 to 3 are refused; 0 is uncompressed, accepted without a surface for the usual bit
// counts.
FormatRule ruleFor(const PictureFormat& format)
{
    if (format.compression > 3)
        return format.compression == zyn::kFourCcYuy2 ? FormatRule::Surface : FormatRule::NoSurface;
    if (format.compression != 0)
        return FormatRule::Refused;
    switch (format.bitCount) {
    case 8:
    case 16:
    case 24:
    case 32: return FormatRule::NoSurface;
    default: return FormatRule::Refused;
    }
}

bool sideInRange(int side)
{
    return side > 0 && side <= zyn::kMaxPictureSide;
}

} // namespace

VideoD3DChannelRender::VideoD3DChannelRender(int index, ChannelDrawCallback channelDrawCallback)
    : VideoChannelRender(index, std::move(channelDrawCallback))
{}

VideoD3DChannelRender::~VideoD3DChannelRender()
{
    VideoD3DChannelRender::clear();
}

bool VideoD3DChannelRender::setFormat(const PictureFormat& format)
{
    CriticalSectionGuard guard(&m_lock);
    // The null test matters: with a missing surface an equal format goes on and tries again to
    // make one, which `drawPicture` relies on when it passes m_format itself.
    if (!m_surfaceImage.isNull() && format == m_format)
        return true;
    const FormatRule rule = ruleFor(format);
    if (rule == FormatRule::Refused)
        return false;
    releaseSurface();
    m_format = format;
    m_pictureRectValid = false;
    m_regionsValid = false;
    if (rule == FormatRule::Surface && sideInRange(format.width) && sideInRange(format.height))
        makeSurface();
    return !m_surfaceImage.isNull();
}

void VideoD3DChannelRender::clear()
{
    VideoChannelRender::clear();
    CriticalSectionGuard guard(&m_lock);
    releaseSurface();
}

void VideoD3DChannelRender::releaseSurface()
{
    m_surfaceImage = QImage();
    m_currentShown = false;
}

QSize VideoD3DChannelRender::surfaceSize()
{
    // A 1920x1080 picture shown at 640x360 gets a 640x360 surface. In the five-region view it
    // stays 1920x1080, because the source rectangles count picture pixels and would miss their
    // places on a scaled surface.
    if (!m_splitView) {
        computePictureRect();
        if (sideInRange(m_pictureRect.width()) && sideInRange(m_pictureRect.height()))
            return m_pictureRect.size();
    }
    return {m_format.width, m_format.height};
}

void VideoD3DChannelRender::makeSurface()
{
    m_surfaceImage = QImage(surfaceSize(), QImage::Format_RGB32); // null when out of memory
    // A new QImage has uninitialised pixels, and `blit` may show them if the conversion that
    // follows fails.
    if (!m_surfaceImage.isNull())
        m_surfaceImage.fill(Qt::black);
    m_currentShown = false;
}

bool VideoD3DChannelRender::surfaceFits()
{
    // Changes of display, aspect or view do not touch the surface themselves; they are noticed
    // here, as a difference in size at the next draw.
    return !m_surfaceImage.isNull() && m_surfaceImage.size() == surfaceSize();
}

void VideoD3DChannelRender::draw(const _decode_frameInfo& picture)
{
    CriticalSectionGuard guard(&m_lock);
    drawPicture(picture);
}

bool VideoD3DChannelRender::drawNext()
{
    CriticalSectionGuard guard(&m_lock);
    const bool taken = takeNext();
    // A failed draw leaves m_currentShown false, so the same picture is tried again on the next
    // call. If the rectangle grows from 640x360 to 1280x720 with nothing queued, `surfaceFits` is
    // false and the current picture is converted anew.
    if (m_current && (taken || !m_currentShown || !surfaceFits()))
        m_currentShown = drawPicture(*m_current);
    return taken;
}

bool VideoD3DChannelRender::drawPicture(const _decode_frameInfo& picture)
{
    // A missing surface goes through `setFormat`, which checks the format and its sides first; one
    // of the wrong size was made from an accepted format and is simply replaced.
    if (m_surfaceImage.isNull())
        setFormat(m_format);
    else if (!surfaceFits())
        makeSurface();
    if (m_surfaceImage.isNull() || !convert(picture))
        return false;
    // The callback paints into the surface itself, so its drawing stays there and is repeated only
    // when a picture is converted again.
    if (m_channelDrawCallback) {
        QPainter painter(&m_surfaceImage);
        m_channelDrawCallback(m_index, painter, m_layoutRect);
    }
    return true;
}

bool VideoD3DChannelRender::convert(const _decode_frameInfo& picture)
{
    const int w = picture.width;
    const int h = picture.height;
    if (!sideInRange(w) || !sideInRange(h))
        return false;
    return m_scaler.scale(picture.data, w, h, m_surfaceImage);
}

void VideoD3DChannelRender::blit(QPainter& painter)
{
    CriticalSectionGuard guard(&m_lock);
    if (m_surfaceImage.isNull())
        return;
    if (!m_splitView) {
        computePictureRect();
        if (m_surfaceImage.size() == m_pictureRect.size())
            painter.drawImage(m_pictureRect.topLeft(), m_surfaceImage); // converted at this size
        else
            painter.drawImage(QRectF(m_pictureRect), m_surfaceImage, QRectF(m_surfaceImage.rect()));
        return;
    }
    computeRegions();
    // The centre is index 0 and is painted first, so corners cover it where the targets overlap.
    for (size_t i = 0; i < kRegionCount; ++i)
        painter.drawImage(QRectF(m_regions.target[i]), m_surfaceImage, QRectF(m_regions.source[i]));
}

QImage VideoD3DChannelRender::surface() const
{
    CriticalSectionGuard guard(&m_lock);
    return m_surfaceImage;
}
