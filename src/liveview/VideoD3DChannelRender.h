#pragma once

// A channel target with a picture surface: an RGB32 image that holds the channel's current
// picture, converted from packed YUY2 and scaled with linear filtering in one pass (`Yuy2Scaler`,
// whose tables are kept while the sizes stay), and blitted into the renderer's composed picture.
//
// The surface's size: the picture rectangle's, so the blit copies it unscaled; in the five-region
// view (whose regions are cut in picture pixels), and while the target has no rectangle, the
// picture format's, and the blit scales it with linear filtering. A change of display, aspect or
// view makes the surface anew at its next draw.
//
// Formats (`setFormat`): a compression above 3 is a four-character code, of which only YUY2
// makes a surface; 1 to 3 are refused; 0 (uncompressed) with 8, 16, 24 or 32 bits is accepted
// but makes no surface, with another bit count it is refused. A refused format changes nothing;
// an accepted one replaces the surface, and one equal to the stored format keeps it. Sides must
// be within 1 .. kMaxPictureSide.
//
// `draw` converts by the decoded record's own width and height, scaling to the surface; a record
// narrower than one pixel pair, or whose bytes are fewer than width x height x 2, is not drawn. Without a surface, `draw` first
// tries to make one from the stored format. `drawNext` converts the current picture once: it is
// drawn again only when the surface was made anew, since the surface still holds it otherwise.
//
// Threading: as `VideoChannelRender`; the surface and the scaler are guarded by the target's lock.

#include "liveview/VideoChannelRender.h"
#include "liveview/Yuy2Scaler.h"

#include <QImage>

class VideoD3DChannelRender final : public VideoChannelRender
{
public:
    VideoD3DChannelRender(int index, ChannelDrawCallback channelDrawCallback);
    ~VideoD3DChannelRender() override;

    bool setFormat(const zyn::PictureFormat& format) override;
    // Drops the queued and current pictures and the surface.
    void clear() override;
    void draw(const zyn::_decode_frameInfo& picture) override;
    bool drawNext() override;

    // Draws the surface into `painter`: the whole picture over the picture rectangle, or the five
    // regions in the five-region view. Nothing without a surface.
    void blit(QPainter& painter);

    // A copy of the surface (shares its pixels until either is written); null when there is none.
    QImage surface() const;

private:
    void releaseSurface();
    // The size the surface must have now (see above).
    QSize surfaceSize();
    // A black surface of surfaceSize(); null when out of memory.
    void makeSurface();
    // True when the surface exists and has the size it must have.
    bool surfaceFits();
    // Converts the picture into the surface (made first when it is missing or out of size) and
    // draws the channel callback over it; false when nothing was drawn.
    bool drawPicture(const zyn::_decode_frameInfo& picture);
    bool convert(const zyn::_decode_frameInfo& picture);

    QImage m_surfaceImage;
    zyn::Yuy2Scaler m_scaler;
    bool m_currentShown = false; // the surface holds the current picture
};
