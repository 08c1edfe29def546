// Draws the built-in skin images with plain QPainter shapes (no fonts, so the output does not depend
// on the fonts installed). Usage: zyn_skingen <skin folder> [<frames folder>]
// Every image keeps the file name, size and frame layout that the style sheet and the widgets expect.
// The frames of the two animations are written as numbered PNG files into the frames folder;
// regenerate.sh assembles them into wait.gif and update.gif.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Palette shared by the draw functions. Changing kTheme recolours much more than the title bar:
// icons, menu marks, window frame pieces and the head of the wait animation use it too, and the
// tree_hover pieces in main() repeat its RGB values by hand.
const QColor kTheme(0, 65, 192);
const QColor kThemeHover(0, 48, 150);
const QColor kThemePressed(0, 33, 110);
const QColor kCloseHover(212, 43, 43);
const QColor kClosePressed(160, 24, 24);
const QColor kText(112, 118, 127);
const QColor kDark(75, 80, 88);
const QColor kLightGrey(192, 198, 206);
const QColor kGreen(46, 160, 67);
const QColor kRed(214, 50, 48);
const QColor kOrange(240, 150, 20);

using FrameFn = std::function<void(QPainter&, int frame, const QRectF& r)>;

// Target folder for save(). main() sets it before the first draw call; while it is empty, save()
// would build paths such as "/min.png" in the root folder.
QString g_outDir;
// Counts images that could not be written, both in save() and in drawAnimations(). main() turns it
// into the exit status.
int g_failures = 0;

// Writes one finished image into g_outDir. A failure is reported and counted but does not stop the
// run, so one run lists all the skin files that cannot be written.
void save(const QImage& img, const QString& name)
{
    const QString path = g_outDir + QLatin1Char('/') + name;
    // The format is passed explicitly, so the result is PNG whatever suffix the name has.
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// A horizontal strip of `frames` frames, each `fw` wide and `h` high; the painter of each frame is
// translated so that the frame's own rectangle starts at (0, 0).
QImage strip(int frames, int fw, int h, const FrameFn& draw)
{
    // Premultiplied ARGB is a format QPainter blends into quickly, and it keeps the alpha channel
    // that the transparent areas need.
    QImage img(fw * frames, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so this fill is required before blending anything
    // onto it.
    img.fill(Qt::transparent);
    for (int f = 0; f < frames; ++f) {
        // A new painter per frame starts with default pen, brush, transform and clip. A draw
        // callback may therefore leave any state behind without affecting the next frame. The
        // painter also ends before the image is returned.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(f * fw, 0);
        // The clip is set after the translation, so it is in frame coordinates. For f = 2 and fw =
        // 34 it covers image columns 68 to 101. It stops strokes from reaching a neighbouring
        // frame, and drawRowPieces() relies on it to cut off shapes drawn too large on purpose.
        p.setClipRect(QRect(0, 0, fw, h));
        // The callback runs here and is not kept after strip() returns, so callers can capture
        // loop variables and local arrays by reference.
        draw(p, f, QRectF(0, 0, fw, h));
    }
    return img;
}

QImage single(int w, int h, const FrameFn& draw)
{
    // With one frame the translation is zero and the callback always receives frame 0, which is
    // why such callbacks leave that parameter unnamed.
    return strip(1, w, h, draw);
}

// Round caps extend a line by half the pen width at both ends. The 14 unit line of min.png drawn
// with width 2 is therefore 16 units long.
QPen pen(const QColor& c, qreal width)
{
    QPen p(c, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// The colour is taken by value, so the caller's constant stays unchanged. Alpha runs from 0
// (invisible) to 255 (opaque).
QColor faded(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Title-bar buttons: 4 frames of 34 x 40 on the theme blue; the glyph is white.
void titleButton(const QString& name, bool redHover, const std::function<void(QPainter&, QPointF)>& glyph)
{
    save(strip(4, 34, 40,
               [&](QPainter& p, int f, const QRectF& r) {
                   // Frames 0 and 3 both keep this plain background; frame 3 differs in its glyph,
                   // which is drawn with alpha 110 instead of full white.
                   QColor bg = kTheme;
                   if (f == 1)
                       bg = redHover ? kCloseHover : kThemeHover;
                   else if (f == 2)
                       bg = redHover ? kClosePressed : kThemePressed;
                   p.fillRect(r, bg);
                   // The pen is set before the glyph callback runs, so glyphs draw with the
                   // current pen and need not know which frame they are in.
                   p.setPen(pen(f == 3 ? faded(Qt::white, 110) : QColor(Qt::white), 2.0));
                   p.setBrush(Qt::NoBrush);
                   // The centre of a 34 x 40 frame is exactly (17, 20), and the glyphs place their
                   // points as offsets from it.
                   glyph(p, r.center());
               }),
         name);
}

// Returns three points for an open polyline, with c in the middle of the bounding box. Centre
// (11.5, 10.5), width 9 and height 5 give (7, 8), (11.5, 13) and (16, 8).
QPolygonF chevronDown(QPointF c, qreal w, qreal h)
{
    return QPolygonF({QPointF(c.x() - w / 2, c.y() - h / 2), QPointF(c.x(), c.y() + h / 2),
                      QPointF(c.x() + w / 2, c.y() - h / 2)});
}

// Here w and h are the sides of the bounding box, not base and height: for left and right the base
// is h long. The shape is built round the origin and then moved to c. Any direction other than 0,
// 1 or 2 gives a right-pointing triangle.
QPolygonF triangle(QPointF c, qreal w, qreal h, int direction) // 0 down, 1 up, 2 left, 3 right
{
    QPolygonF t;
    switch (direction) {
    case 0: t << QPointF(-w / 2, -h / 2) << QPointF(w / 2, -h / 2) << QPointF(0, h / 2); break;
    case 1: t << QPointF(-w / 2, h / 2) << QPointF(w / 2, h / 2) << QPointF(0, -h / 2); break;
    case 2: t << QPointF(w / 2, -h / 2) << QPointF(w / 2, h / 2) << QPointF(-w / 2, 0); break;
    default: t << QPointF(-w / 2, -h / 2) << QPointF(-w / 2, h / 2) << QPointF(w / 2, 0); break;
    }
    return t.translated(c);
}

void drawTitleButtons()
{
    titleButton("min.png", false, [](QPainter& p, QPointF c) {
        p.drawLine(QPointF(c.x() - 7, c.y() + 0.5), QPointF(c.x() + 7, c.y() + 0.5));
    });
    titleButton("max.png", false, [](QPainter& p, QPointF c) {
        p.drawRect(QRectF(c.x() - 7, c.y() - 6, 14, 12));
        // A second line one unit below the top edge thickens it. With the 2 unit pen the two
        // strokes together cover 3 units, which reads as a window's title bar.
        p.drawLine(QPointF(c.x() - 7, c.y() - 5), QPointF(c.x() + 7, c.y() - 5));
    });
    titleButton("normal.png", false, [](QPainter& p, QPointF c) {
        p.drawRect(QRectF(c.x() - 7, c.y() - 2, 10, 9));
        QPainterPath back;
        // The rear window is an open path that starts on the top edge of the front one and ends on
        // its right edge, at c.x() - 7 + 10 = c.x() + 3. The part behind the front window is never
        // drawn, so nothing has to be erased.
        back.moveTo(c.x() - 4, c.y() - 2);
        back.lineTo(c.x() - 4, c.y() - 6);
        back.lineTo(c.x() + 7, c.y() - 6);
        back.lineTo(c.x() + 7, c.y() + 4);
        back.lineTo(c.x() + 3, c.y() + 4);
        p.drawPath(back);
    });
    titleButton("close.png", true, [](QPainter& p, QPointF c) {
        p.drawLine(QPointF(c.x() - 6, c.y() - 6), QPointF(c.x() + 6, c.y() + 6));
        p.drawLine(QPointF(c.x() + 6, c.y() - 6), QPointF(c.x() - 6, c.y() + 6));
    });
    // A question mark: the hook, its stem and the dot below.
    titleButton("help.png", false, [](QPainter& p, QPointF c) {
        QPainterPath mark;
        mark.moveTo(c.x() - 4.5, c.y() - 4);
        // Angle 180 is the left end of the circle and the negative sweep runs clockwise over the
        // top and right side to the bottom, at (c.x(), c.y()). arcTo() first joins the start point
        // to the arc with a short line of half a unit.
        mark.arcTo(QRectF(c.x() - 4.5, c.y() - 9, 9, 9), 180, -270);
        mark.quadTo(QPointF(c.x(), c.y() + 0.5), QPointF(c.x(), c.y() + 3));
        p.drawPath(mark);
        p.save();
        // The brush must copy the pen colour before the pen is switched off, because
        // setPen(Qt::NoPen) resets the pen's colour to black. Copying it also gives the dot the
        // faded white of frame 3.
        p.setBrush(p.pen().color());
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), c.y() + 7), 1.4, 1.4);
        p.restore();
    });
    titleButton("about.png", false, [](QPainter& p, QPointF c) {
        p.drawEllipse(c, 8, 8);
        p.drawLine(QPointF(c.x(), c.y() - 1), QPointF(c.x(), c.y() + 4));
        p.save();
        // Same order as in help.png: take the colour from the pen first, then drop the pen, so
        // that the dot matches the outline in all four frames.
        p.setBrush(p.pen().color());
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), c.y() - 4.5), 1.3, 1.3);
        p.restore();
    });
}

// Side-panel toggles: a grey tab with a round button and an arrow pointing left (open) or right.
void drawDivide(const QString& name, int direction)
{
    save(strip(4, 22, 22,
               [&](QPainter& p, int f, const QRectF& r) {
                   const QColor tab[] = {QColor(226, 230, 234), QColor(214, 222, 230), QColor(203, 210, 218),
                                         QColor(238, 240, 242)};
                   const QColor disc[] = {QColor(133, 143, 158), kTheme, kThemePressed, kLightGrey};
                   p.setPen(Qt::NoPen);
                   p.setBrush(tab[f]);
                   p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                   p.setBrush(disc[f]);
                   p.drawEllipse(r.center(), 8, 8);
                   p.setPen(pen(Qt::white, 2.0));
                   p.setBrush(Qt::NoBrush);
                   const QPointF c = r.center();
                   // dx moves the two arms to one side and the tip to the other. For direction 2
                   // and centre (11, 11) the points are (12.5, 7), (9.5, 11) and (12.5, 15), an
                   // arrow to the left. Any other value points right.
                   const qreal dx = direction == 2 ? 1.5 : -1.5;
                   p.drawPolyline(QPolygonF({QPointF(c.x() + dx, c.y() - 4), QPointF(c.x() - dx, c.y()),
                                             QPointF(c.x() + dx, c.y() + 4)}));
               }),
         name);
}

void drawComboArrows()
{
    // Indexed by frame in both strips below. The second strip has three frames, so it does not
    // reach the last colour.
    const QColor arrow[] = {QColor(99, 106, 116), QColor(56, 145, 180), kTheme, kLightGrey};
    save(strip(4, 21, 21,
               [&](QPainter& p, int f, const QRectF& r) {
                   p.setPen(QPen(f == 3 ? kLightGrey : QColor(157, 167, 180), 1.0));
                   // A 1 unit pen centred on x = 0.5 fills exactly pixel column 0; at x = 0 or 1
                   // it would be smeared over two columns or lose half its width to the clip.
                   p.drawLine(QPointF(0.5, 3), QPointF(0.5, r.height() - 3));
                   p.setPen(pen(arrow[f], 2.0));
                   // The chevron sits at x = 11.5, one unit right of the frame's centre, to
                   // balance the separator on the left.
                   p.drawPolyline(chevronDown(QPointF(11.5, 10.5), 9, 5));
               }),
         "combox_arrow_down.png");
    save(strip(3, 23, 23,
               [&](QPainter& p, int f, const QRectF& r) {
                   p.setPen(pen(arrow[f], 2.0));
                   p.drawPolyline(chevronDown(r.center(), 10, 5));
               }),
         "combox_arrow.png");
}

void drawMenuIndicator()
{
    save(strip(3, 32, 33,
               [&](QPainter& p, int f, const QRectF& r) {
                   // Frame 0 stays transparent behind the triangle; frames 1 and 2 get a 26 x 25
                   // plate inside the 32 x 33 frame.
                   if (f > 0)
                       p.fillRect(r.adjusted(3, 4, -3, -4),
                                  f == 1 ? QColor(225, 233, 246) : QColor(196, 212, 240));
                   p.setPen(Qt::NoPen);
                   p.setBrush(f == 0 ? kText : kTheme);
                   p.drawPolygon(triangle(r.center(), 10, 6, 0));
               }),
         "menu_indicator.png");
}

void drawEyes()
{
    const QColor col[] = {QColor(140, 148, 158), QColor(90, 96, 106), kTheme, QColor(205, 210, 216)};
    auto almond = [](QPointF c) {
        QPainterPath path;
        path.moveTo(c.x() - 8, c.y());
        // A quadratic curve reaches only half way to its control point, so a control 8 above the
        // centre puts the lid 4 above it. The eye is 16 wide and 8 high, which leaves room for the
        // pupil of radius 3.
        path.quadTo(c.x(), c.y() - 8, c.x() + 8, c.y());
        path.quadTo(c.x(), c.y() + 8, c.x() - 8, c.y());
        return path;
    };
    save(strip(4, 20, 20,
               [&](QPainter& p, int f, const QRectF& r) {
                   const QPointF c = r.center();
                   p.setPen(pen(col[f], 1.6));
                   p.setBrush(Qt::NoBrush);
                   QPainterPath lid;
                   lid.moveTo(c.x() - 8, c.y() - 1);
                   // The ends are at c.y() - 1 and the control at c.y() + 7, so the lowest point
                   // of the lid is at c.y() + 3, exactly where the middle lash starts.
                   lid.quadTo(c.x(), c.y() + 7, c.x() + 8, c.y() - 1);
                   p.drawPath(lid);
                   for (int i = -1; i <= 1; ++i) {
                       const qreal x = c.x() + i * 4.5;
                       // i is -1, 0 or 1, so the outer lashes lean outwards by 1.5 and the middle
                       // one is vertical.
                       p.drawLine(QPointF(x, c.y() + 3), QPointF(x + i * 1.5, c.y() + 6));
                   }
               }),
         "eye_close.png");
    save(strip(4, 20, 20,
               [&](QPainter& p, int f, const QRectF& r) {
                   const QPointF c = r.center();
                   p.setPen(pen(col[f], 1.6));
                   p.setBrush(Qt::NoBrush);
                   p.drawPath(almond(c));
                   p.setPen(Qt::NoPen);
                   p.setBrush(col[f]);
                   p.drawEllipse(c, 3, 3);
               }),
         "eye_open.png");
}

void drawIndicators()
{
    // Frame 1 on the light band, frame 2 on the theme-blue hover band, frame 3 inactive.
    const QColor col[] = {kDark, Qt::white, kLightGrey};
    // dir is passed on as the triangle() direction: 0 points down for expand.png, 1 points up for
    // collapse.png.
    for (int dir : {0, 1}) {
        save(strip(3, 11, 8,
                   [&](QPainter& p, int f, const QRectF& r) {
                       p.setPen(Qt::NoPen);
                       p.setBrush(col[f]);
                       p.drawPolygon(triangle(r.center(), 9, 6, dir));
                   }),
             dir == 0 ? "expand.png" : "collapse.png");
    }
}

// Sizes are fractions of s, so one function serves different icons. For s = 30 the dot has radius
// 2.1 and lies 9 above c, and the bar is 3.6 wide, from 4.5 above to 9 below. The painter is left
// without a pen and with the brush set to color.
void drawI(QPainter& p, QPointF c, qreal s, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(c.x(), c.y() - 0.30 * s), 0.07 * s, 0.07 * s);
    p.drawRoundedRect(QRectF(c.x() - 0.06 * s, c.y() - 0.15 * s, 0.12 * s, 0.45 * s), 0.03 * s, 0.03 * s);
}

// Scaled like drawI(), but with the bar above the dot. For s = 38 the bar runs from 11.4 above c
// to 3.8 below it, and the dot is centred 9.5 below.
void drawExclamation(QPainter& p, QPointF c, qreal s, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(c.x() - 0.06 * s, c.y() - 0.30 * s, 0.12 * s, 0.40 * s), 0.03 * s, 0.03 * s);
    p.drawEllipse(QPointF(c.x(), c.y() + 0.25 * s), 0.07 * s, 0.07 * s);
}

// half is measured to the line ends, and the round caps add half the width. half = 9 with width
// 4.5 reaches 11.25 from the centre along both axes.
void drawCross(QPainter& p, QPointF c, qreal half, qreal width, const QColor& color)
{
    p.setPen(pen(color, width));
    p.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    p.drawLine(QPointF(c.x() + half, c.y() - half), QPointF(c.x() - half, c.y() + half));
}

// s scales the three corners but not the stroke, which has its own width. For s = 20 and centre
// (10, 10) the points are (4, 10.4), (8.4, 14.8) and (16.4, 5.6).
void drawCheck(QPainter& p, QPointF c, qreal s, qreal width, const QColor& color)
{
    p.setPen(pen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(
        QPolygonF({QPointF(c.x() - 0.30 * s, c.y() + 0.02 * s), QPointF(c.x() - 0.08 * s, c.y() + 0.24 * s),
                   QPointF(c.x() + 0.32 * s, c.y() - 0.22 * s)}));
}

void disc(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The half unit inset leaves room for the antialiased rim, so the circle is not cut flat at
    // the image border.
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void warningTriangle(QPainter& p, const QRectF& r, const QColor& color)
{
    // The margin must stay larger than half the pen width, since the outline is stroked in the
    // fill colour to round the corners. At width 47 the margin is 1.88 and half the pen is 1.41,
    // so the lower corners still fit inside the image.
    const qreal m = r.width() * 0.04;
    QPainterPath path;
    path.moveTo(r.center().x(), r.top() + m * 2);
    path.lineTo(r.right() - m, r.bottom() - m * 2);
    path.lineTo(r.left() + m, r.bottom() - m * 2);
    path.closeSubpath();
    p.setPen(QPen(color, r.width() * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(path);
}

void drawIcons()
{
    save(single(128, 128,
                [](QPainter& p, int, const QRectF& r) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(kTheme);
                    p.drawRoundedRect(r.adjusted(4, 4, -4, -4), 24, 24);
                    const QPointF c = r.center();
                    // A camera lens: rings and a highlight.
                    p.setBrush(Qt::white);
                    // The circles are painted from large to small, each covering the middle of the
                    // one before. The order matters: only the uncovered rim stays visible, such as
                    // white between radius 31 and 40.
                    p.drawEllipse(c, 40, 40);
                    p.setBrush(kTheme);
                    p.drawEllipse(c, 31, 31);
                    p.setBrush(QColor(120, 160, 236));
                    p.drawEllipse(c, 20, 20);
                    p.setBrush(kThemePressed);
                    p.drawEllipse(c, 11, 11);
                    p.setBrush(Qt::white);
                    p.drawEllipse(QPointF(c.x() - 8, c.y() - 8), 5, 5);
                }),
         "logo.png");
    save(single(30, 30,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kTheme);
                    drawI(p, r.center(), 30, Qt::white);
                }),
         "info.png");
    save(single(16, 16,
                [](QPainter& p, int, const QRectF& r) {
                    warningTriangle(p, r, kOrange);
                    // The mark is centred a little below the middle of the image, because the
                    // triangle is too narrow near its tip to hold it.
                    drawExclamation(p, QPointF(8, 9.2), 13, Qt::white);
                }),
         "caution.png");
    save(single(47, 47,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kTheme);
                    drawI(p, r.center(), 47, Qt::white);
                }),
         "Information.png");
    save(single(47, 47,
                [](QPainter& p, int, const QRectF& r) {
                    warningTriangle(p, r, kOrange);
                    drawExclamation(p, QPointF(23.5, 27), 38, Qt::white);
                }),
         "Warning.png");
    save(single(47, 47,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kRed);
                    drawCross(p, r.center(), 9, 4.5, Qt::white);
                }),
         "Error.png");
    save(single(120, 120,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kTheme);
                    const QPointF c = r.center();
                    QPainterPath q; // a question mark: a hook, a stem and a dot
                    q.moveTo(c.x() - 17, c.y() - 16);
                    // The curve rises to 32.5 above the centre, three quarters of the way to its
                    // controls at 38. Its last control and the next curve's first control share x
                    // = c.x() + 19, so the two pieces join without a kink.
                    q.cubicTo(c.x() - 17, c.y() - 38, c.x() + 19, c.y() - 38, c.x() + 19, c.y() - 16);
                    q.cubicTo(c.x() + 19, c.y() - 4, c.x(), c.y() - 4, c.x(), c.y() + 12);
                    p.setPen(pen(Qt::white, 11));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(q);
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::white);
                    // The stem ends at 12 plus 5.5 for its round cap, and the dot begins at 31 - 7
                    // = 24, leaving a gap of 6.5.
                    p.drawEllipse(QPointF(c.x(), c.y() + 31), 7, 7);
                }),
         "Question.png");
    save(single(20, 20,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kGreen);
                    drawCheck(p, r.center(), 20, 2.2, Qt::white);
                }),
         "success.png");
    save(single(20, 20,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kRed);
                    drawCross(p, r.center(), 4, 2.2, Qt::white);
                }),
         "fail.png");
    save(single(20, 20,
                [](QPainter& p, int, const QRectF& r) {
                    disc(p, r, kTheme);
                    const QPointF c = r.center();
                    p.setPen(pen(Qt::white, 2.0));
                    p.drawLine(QPointF(c.x(), c.y() + 5), QPointF(c.x(), c.y() - 4));
                    p.drawPolyline(QPolygonF(
                        {QPointF(c.x() - 4, c.y()), QPointF(c.x(), c.y() - 4.5), QPointF(c.x() + 4, c.y())}));
                }),
         "update.png");
}

// Row background pieces of the device tree: left end, middle, right end (stretched by the delegate).
void drawRowPieces(const QString& prefix, const QColor& fill, const QColor& edge)
{
    for (int part = 0; part < 3; ++part) {
        static const char* const suffix[] = {"_l.png", "_m.png", "_r.png"};
        save(single(10, 34,
                    [&](QPainter& p, int, const QRectF& r) {
                        // The half unit inset puts the 1 unit edge line exactly on the outermost
                        // pixels.
                        QRectF body = r.adjusted(0.5, 0.5, -0.5, -0.5);
                        // The body is stretched 10 units past each side that joins another piece,
                        // and the clip in strip() cuts the excess off. The left piece spans 0.5 to
                        // 20 but shows only 0 to 10, so its right corners and right edge vanish.
                        // The middle piece keeps just its top and bottom edges, and the three
                        // pieces meet without a visible joint.
                        if (part == 0)
                            body.setRight(r.right() + 10);
                        else if (part == 2)
                            body.setLeft(r.left() - 10);
                        else
                            body.adjust(-10, 0, 10, 0);
                        p.setPen(QPen(edge, 1.0));
                        p.setBrush(fill);
                        p.drawRoundedRect(body, 3, 3);
                    }),
             prefix + suffix[part]);
    }
}

void drawWindowFrame()
{
    struct Piece
    {
        const char* name;
        int w, h;
    };
    const Piece pieces[] = {{"left_top.png", 7, 7},   {"top_mid.png", 2, 7},     {"right_top.png", 7, 7},
                            {"left_mid.png", 7, 2},   {"right_mid.png", 7, 2},   {"left_bottom.png", 3, 3},
                            {"bottom_mid.png", 2, 8}, {"right_bottom.png", 3, 3}};
    for (const Piece& piece : pieces) {
        // Each piece is one flat colour, so stretching or tiling it shows no pattern.
        save(single(piece.w, piece.h, [](QPainter& p, int, const QRectF& r) { p.fillRect(r, kTheme); }),
             piece.name);
    }
}

void drawMiscellaneous()
{
    const QColor box[] = {QColor(112, 118, 127), QColor(56, 145, 180), kTheme, kLightGrey};
    // Both images draw the same box, so switching between them changes nothing but the tick, which
    // takes the border colour of its frame.
    for (bool checked : {true, false}) {
        save(strip(4, 13, 13,
                   [&](QPainter& p, int f, const QRectF& r) {
                       p.setPen(QPen(box[f], 1.0));
                       p.setBrush(Qt::white);
                       p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
                       if (checked)
                           drawCheck(p, r.center(), 13, 1.8, box[f]);
                   }),
             checked ? "ckb_checked.png" : "ckb_unchecked.png");
    }
    save(strip(2, 22, 20,
               [](QPainter& p, int f, const QRectF& r) {
                   // The background stays transparent, so the white tick of the second frame needs
                   // a dark or coloured ground to be seen.
                   drawCheck(p, r.center(), 16, 2.0, f == 0 ? QColor(99, 106, 116) : QColor(Qt::white));
               }),
         "menu_check.png");
    for (int dir : {1, 0}) {
        save(single(12, 15,
                    [&](QPainter& p, int, const QRectF& r) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kText);
                        p.drawPolygon(triangle(r.center(), 10, 7, dir));
                    }),
             dir == 1 ? "up_arrow.png" : "down_arrow.png");
    }
    const QColor arrowBg[] = {QColor(245, 245, 245), QColor(225, 229, 234), QColor(201, 208, 216)};
    // dir holds a triangle() direction code and must match the direction in the file name.
    const struct
    {
        const char* name;
        int dir;
    } arrows[] = {{"scrollbar_up_arrow.png", 1},
                  {"scrollbar_down_arrow.png", 0},
                  {"scrollbar_left_arrow.png", 2},
                  {"scrollbar_right_arrow.png", 3}};
    for (const auto& a : arrows) {
        save(strip(3, 18, 18,
                   [&](QPainter& p, int f, const QRectF& r) {
                       p.fillRect(r, arrowBg[f]);
                       p.setPen(Qt::NoPen);
                       // The arrow changes colour in the last frame alone; the middle frame
                       // differs from the first by its background.
                       p.setBrush(f == 2 ? kTheme : kText);
                       p.drawPolygon(triangle(r.center(), 8, 8, a.dir));
                   }),
             a.name);
    }
    const QColor handle[] = {QColor(201, 208, 216), QColor(150, 150, 150), QColor(120, 124, 130)};
    const char* const states[] = {"normal", "hover", "pressed"};
    // Unlike the arrows, the handles are separate files, one per state and orientation. s indexes
    // handle and states together, so the two arrays must stay in the same order.
    for (int s = 0; s < 3; ++s) {
        save(single(20, 18,
                    [&](QPainter& p, int, const QRectF& r) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(handle[s]);
                        // The inset leaves a bar 10 high with 4 transparent rows above and below.
                        // A radius of 5 is half of that height, so the ends are full half circles.
                        p.drawRoundedRect(r.adjusted(0, 4, 0, -4), 5, 5);
                    }),
             QString("scrollbar_h_handle_%1.png").arg(states[s]));
        save(single(18, 20,
                    [&](QPainter& p, int, const QRectF& r) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(handle[s]);
                        p.drawRoundedRect(r.adjusted(4, 0, -4, 0), 5, 5);
                    }),
             QString("scrollbar_v_handle_%1.png").arg(states[s]));
    }
}

// The two animations, written frame by frame for regenerate.sh.
void drawAnimations(const QString& framesDir)
{
    // mkpath() creates missing parent folders and accepts an existing folder. Its result is not
    // checked here; if the folder is missing, the image saves below fail and are counted.
    QDir().mkpath(framesDir);
    // wait: twelve dots round a circle; the bright head moves one step per frame.
    for (int f = 0; f < 12; ++f) {
        QImage img = single(56, 56, [f](QPainter& p, int, const QRectF& r) {
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 12; ++i) {
                // Adding 12 keeps the left side of % positive, since C++ would return a negative
                // remainder otherwise. For f = 0 and i = 11 the age is 1, so the dot just behind
                // the head is the next brightest. Twelve frames make one full turn, so the loop
                // closes without a jump.
                const int age = (f - i + 12) % 12; // 0 = head
                // Subtracting 90 degrees puts dot 0 at the top. As y grows downwards, larger
                // angles run clockwise: dot 3 is at the right.
                const double angle = (i * 30.0 - 90.0) * M_PI / 180.0;
                const QPointF c(r.center().x() + 20 * std::cos(angle), r.center().y() + 20 * std::sin(angle));
                // Dots older than 8 steps all look the same, so the tail ends in an even grey.
                const int t = std::min(age, 8);
                // Blends from kTheme at t = 0 to kLightGrey at t = 8 in whole numbers. The product
                // comes before the division, as t / 8 alone would be 0 for t below 8. For t = 4
                // the colour is (96, 131, 199) and the dot's radius is 4.
                const QColor col(kTheme.red() + (kLightGrey.red() - kTheme.red()) * t / 8,
                                 kTheme.green() + (kLightGrey.green() - kTheme.green()) * t / 8,
                                 kTheme.blue() + (kLightGrey.blue() - kTheme.blue()) * t / 8);
                p.setBrush(col);
                p.drawEllipse(c, 5.0 - 0.25 * t, 5.0 - 0.25 * t);
            }
        });
        // The number is padded to two digits, wait_00 to wait_11, so sorting by name gives the
        // frame order. These files go to framesDir, not g_outDir, so save() is not used.
        if (!img.save(QString("%1/wait_%2.png").arg(framesDir).arg(f, 2, 10, QLatin1Char('0'))))
            ++g_failures;
    }
    // update: the row-status arrow inside a turning arc.
    for (int f = 0; f < 8; ++f) {
        QImage img = single(20, 20, [f](QPainter& p, int, const QRectF& r) {
            disc(p, r, kTheme);
            const QPointF c = r.center();
            p.setPen(pen(Qt::white, 1.6));
            p.setBrush(Qt::NoBrush);
            // drawArc() takes sixteenths of a degree and counts anticlockwise as positive, so the
            // negative start turns the arc clockwise by 45 degrees per frame. Eight frames make
            // 360 degrees, and the span of 240 leaves a gap of 120 that makes the turning visible.
            p.drawArc(r.adjusted(3, 3, -3, -3), -f * 45 * 16, 240 * 16);
            p.drawLine(QPointF(c.x(), c.y() + 3), QPointF(c.x(), c.y() - 3));
            p.drawPolyline(QPolygonF({QPointF(c.x() - 2.5, c.y() - 0.5), QPointF(c.x(), c.y() - 3),
                                      QPointF(c.x() + 2.5, c.y() - 0.5)}));
        });
        if (!img.save(QString("%1/update_%2.png").arg(framesDir).arg(f, 2, 10, QLatin1Char('0'))))
            ++g_failures;
    }
}

} // namespace

// No QGuiApplication is created: painting shapes onto a QImage does not need one, while drawing
// text would. Exit status is 0 on success, 1 if an image could not be written and 2 for missing
// arguments.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zyn_skingen <skin folder> [<frames folder>]\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // QImage::save() does not create folders, so the target must exist before the first draw call.
    QDir().mkpath(g_outDir);

    // The draw functions share nothing but g_outDir and g_failures and write different files, so
    // their order does not matter.
    drawTitleButtons();
    // The second argument is a direction code as in triangle(): 2 points left, 3 points right.
    drawDivide("divide_open.png", 2);
    drawDivide("divide_close.png", 3);
    drawComboArrows();
    drawMenuIndicator();
    drawEyes();
    drawIndicators();
    drawIcons();
    drawRowPieces("tree_selected", kTheme, kThemeHover);
    // These colours are the theme blue with low alpha, so whatever lies under a hovered row shows
    // through. The other two sets are opaque.
    drawRowPieces("tree_hover", QColor(0, 65, 192, 25), QColor(0, 65, 192, 70));
    drawRowPieces("tree_selected_!active", QColor(157, 167, 180), QColor(133, 143, 158));
    drawWindowFrame();
    drawMiscellaneous();
    // The frames folder is optional; without it the skin images are still written and the
    // animations are skipped.
    if (argc > 2)
        drawAnimations(QString::fromLocal8Bit(argv[2]));

    return g_failures == 0 ? 0 : 1;
}
