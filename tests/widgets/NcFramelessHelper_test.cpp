// The frameless-window helper: the edge test and the resize rule as tables, and the gestures on a
// real top-level window (move band, edges, rubber band, cursor), attach and detach.

#include "WidgetTestSupport.h"

#include "widgets/NcFramelessHelper.h"

#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Readable values in failure messages.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

// The flags of a hit as words, so a failing row shows what was hit.
std::string describe(const FrameEdgeHit& h)
{
    // The order of this table fixes the word order that `HitCase::expected` must follow: "edges"
    // first, then the sides, then the corners. The strings are compared whole, so a flag set that
    // should be clear fails a row just as a missing one does.
    std::string s;
    const std::pair<bool, const char*> parts[] = {
        {h.onEdges, "edges"},
        {h.onLeftEdge, "left"},
        {h.onRightEdge, "right"},
        {h.onTopEdge, "top"},
        {h.onBottomEdge, "bottom"},
        {h.onTopLeftEdge, "topLeft"},
        {h.onBottomLeftEdge, "bottomLeft"},
        {h.onTopRightEdge, "topRight"},
        {h.onBottomRightEdge, "bottomRight"},
    };
    for (const auto& [on, word] : parts) {
        // Flags that are off add nothing, so a point clear of the edges gives an empty string. The
        // separator goes before each word but the first: left, top and their corner give "edges
        // left top topLeft" with no space at either end.
        if (on)
            s += s.empty() ? word : std::string(" ") + word;
    }
    return s;
}

// ---- edge test ----

struct HitCase
{
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    QPoint point;
    // Handed straight to `hitTest`, so these rows do not depend on the border width that
    // `setBorderWidth` changes.
    int width;
    const char* expected;
};

// The frame runs from (100, 200), 400 x 300: last pixel column 499, last row 499.
const QRect kFrame(100, 200, 400, 300);

// Left and top count from the first pixel: with width 5, x = 105 is 5 away and hits, 106 does not.
// Right and bottom count from one past the last pixel, here x = 500 and y = 500: 495 hits, 494
// does not. That is why width 0 hits at 100 and at 500 but not at 499, the last column. In a
// corner the two side flags stay set beside the corner flag.
const HitCase kHitCases[] = {
    {"left_5_inside", {105, 350}, 5, "edges left"},
    {"left_6_inside", {106, 350}, 5, ""},
    {"left_outside", {99, 350}, 5, ""},
    {"right_5_inside_the_end", {495, 350}, 5, "edges right"},
    {"right_6_inside_the_end", {494, 350}, 5, ""},
    {"bottom_just_past_last_row", {300, 500}, 5, "edges bottom"},
    {"top_left_corner_wins", {103, 202}, 5, "edges left top topLeft"},
    {"bottom_right_corner", {498, 497}, 5, "edges right bottom bottomRight"},
    {"top_right_corner", {497, 200}, 5, "edges right top topRight"},
    {"bottom_left_corner", {100, 499}, 5, "edges left bottom bottomLeft"},
    {"widget_5_5_is_a_corner", {105, 205}, 5, "edges left top topLeft"},
    {"middle", {300, 350}, 5, ""},
    {"width_0_first_column", {100, 350}, 0, "edges left"},
    {"width_0_second_column", {101, 350}, 0, ""},
    {"width_0_last_column", {499, 350}, 0, ""},
    {"width_0_past_last_column", {500, 350}, 0, "edges right"},
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// `HitCase`.
void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramelessHitTest : public ::testing::TestWithParam<HitCase>
{};

TEST_P(FramelessHitTest, Row)
{
    const HitCase& c = GetParam();
    EXPECT_EQ(describe(NcFramelessHelper::hitTest(c.point, kFrame, c.width)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FramelessHitTest, ::testing::ValuesIn(kHitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The border width is static and so shared by all helpers in the process. The test first asserts
// the starting value of 5, before it changes anything, because the check after -1 means nothing
// from another start.
TEST(FramelessBorderWidth, NegativeIgnoredZeroAllowed)
{
    ASSERT_EQ(NcFramelessHelper::borderWidth(), 5);
    NcFramelessHelper::setBorderWidth(-1);
    EXPECT_EQ(NcFramelessHelper::borderWidth(), 5);
    NcFramelessHelper::setBorderWidth(0);
    EXPECT_EQ(NcFramelessHelper::borderWidth(), 0);
    // Puts the shared width back: the gesture rows further down, such as the press at (5, 5),
    // count on 5.
    NcFramelessHelper::setBorderWidth(5);
}

// ---- resize rule ----

FrameEdgeHit hitOf(const char* edges)
{
    // The letters may come in any order. Corners are derived from the sides, so "TL" sets top,
    // left, top-left and `onEdges`, and a row cannot name a corner that disagrees with its sides.
    const std::string e(edges);
    FrameEdgeHit h;
    h.onLeftEdge = e.find('L') != std::string::npos;
    h.onRightEdge = e.find('R') != std::string::npos;
    h.onTopEdge = e.find('T') != std::string::npos;
    h.onBottomEdge = e.find('B') != std::string::npos;
    h.onTopLeftEdge = h.onTopEdge && h.onLeftEdge;
    h.onBottomLeftEdge = h.onBottomEdge && h.onLeftEdge;
    h.onTopRightEdge = h.onTopEdge && h.onRightEdge;
    h.onBottomRightEdge = h.onBottomEdge && h.onRightEdge;
    h.onEdges = !e.empty();
    return h;
}

struct ResizeCase
{
    const char* name;
    const char* edges; // L, R, T, B
    QPoint point;
    // A `QRect` made from two points includes both, so its width is right - left + 1: 100 to 499
    // is 400 wide. The `point` of a row is where the dragged edge is asked to go.
    QRect expected; // as (left, top) to (right, bottom)
};

// r0 runs from (100, 100) to (499, 399); the minimum size is 200 x 150.
const QRect kR0(QPoint(100, 100), QPoint(499, 399));
const QSize kMinimum(200, 150);

// A step that would go below the minimum is refused, not cut down to the minimum. Left to 350
// would leave 499 - 350 + 1 = 150, under 200, so the edge stays at 100; right to 350 leaves 251
// and is taken. Width and height are judged apart: in the "BR" row x = 250 would leave 151 and is
// refused, while y = 600 is taken. The rows past the opposite edge make sure the rectangle never
// turns inside out.
const ResizeCase kResizeCases[] = {
    {"left_outwards", "L", {50, 250}, QRect(QPoint(50, 100), QPoint(499, 399))},
    {"left_past_minimum_stays", "L", {350, 250}, kR0},
    {"left_beyond_right_changes_nothing", "L", {600, 250}, kR0},
    {"right_inwards_within_minimum", "R", {350, 250}, QRect(QPoint(100, 100), QPoint(350, 399))},
    {"right_past_minimum_stays", "R", {250, 250}, kR0},
    {"top_beyond_bottom_changes_nothing", "T", {250, 450}, kR0},
    {"bottom_inwards", "B", {250, 300}, QRect(QPoint(100, 100), QPoint(499, 300))},
    {"top_left_corner_both", "TL", {90, 80}, QRect(QPoint(90, 80), QPoint(499, 399))},
    {"bottom_right_width_held_height_grows", "BR", {250, 600}, QRect(QPoint(100, 100), QPoint(499, 600))},
    {"top_right_height_held", "TR", {600, 390}, QRect(QPoint(100, 100), QPoint(600, 399))},
    {"no_edge_changes_nothing", "", {10, 10}, kR0},
};

void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramelessResizedRect : public ::testing::TestWithParam<ResizeCase>
{};

TEST_P(FramelessResizedRect, Row)
{
    const ResizeCase& c = GetParam();
    EXPECT_EQ(NcFramelessHelper::resizedRect(kR0, c.point, hitOf(c.edges), kMinimum), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FramelessResizedRect, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- gestures on a window ----

const QRect kStart(100, 100, 400, 300);

// A mouse event with the buttons held, as a drag delivers it; the global point is given.
void sendAt(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
            Qt::MouseButtons held)
{
    // The local point also serves as the position in the window, which holds because these tests
    // send only to top-level widgets. `sendEvent` delivers at once, so the handlers have run when
    // this returns.
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void press(QWidget* w, QPoint local, Qt::MouseButton button = Qt::LeftButton)
{
    sendAt(w, QEvent::MouseButtonPress, local, w->mapToGlobal(local), button, button);
}

// Moves the held left button to `global` and leaves it held.
void dragTo(QWidget* w, QPoint global)
{
    // A move has no button of its own, only held ones. The local point is worked out afresh from
    // the global one, since an earlier step may have moved or resized the window.
    sendAt(w, QEvent::MouseMove, w->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget* w, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    sendAt(w, QEvent::MouseButtonRelease, w->mapFromGlobal(global), global, button, Qt::NoButton);
}

// Press at a widget position, move by `delta`, release there.
void drag(QWidget* w, QPoint local, QPoint delta, Qt::MouseButton button = Qt::LeftButton)
{
    // Taken before the press, while the window is still where it started. Worked out after the
    // move it would be off by however far the window had gone.
    const QPoint global = w->mapToGlobal(local) + delta;
    press(w, local, button);
    dragTo(w, global);
    release(w, global, button);
    zyntest::settle(2);
}

void hoverAt(QWidget* w, QPoint local)
{
    // Sent directly, so the test does not depend on where the real pointer is. The old position
    // equals the new one.
    QHoverEvent event(QEvent::HoverMove, QPointF(local), QPointF(w->mapToGlobal(local)), QPointF(local));
    QApplication::sendEvent(w, &event);
}

// Gives each test a fresh, shown 400 x 300 window at (100, 100) with a helper attached, so flags,
// cursor and geometry do not carry over from one test to the next.
class FramelessWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Widgets need a running `QApplication`, so this comes before anything else.
        zyntest::app();
        zyntest::applyBuiltInSkin();
    }

    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->setMinimumSize(200, 150);
        m_window->setGeometry(kStart);
        m_helper = std::make_unique<NcFramelessHelper>();
        m_helper->attachTo(m_window.get());
        m_window->show();
        zyntest::settle(2);
        // The outer frame must equal the geometry asked for, which proves there is no system
        // frame. The rows rely on it: widget point (2, 150) is then global (102, 250). A failure
        // here skips the test body.
        ASSERT_EQ(m_window->frameGeometry(), kStart);
    }

    void TearDown() override
    {
        // The helper goes first, while its window still exists. The opposite order has its own
        // test, `WidgetDeletedWhileAttached`.
        m_helper.reset();
        m_window.reset();
    }

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<NcFramelessHelper> m_helper;
};

struct GestureCase
{
    const char* name;
    bool movable;
    bool resizable;
    QPoint press; // widget position
    QPoint delta;
    Qt::MouseButton button;
    QRect expected;
};

// Heights pick the zone: y = 30 lies in the move band, y = 150 below it. With resizing on, an edge
// wins over the band, so (5, 5) resizes: global 105 - 10 = 95, which is 5 left of the old edge at
// 100. With resizing off, y = 5 is plain band and moves the window. `kStart` must stay defined
// above this table, because its value is read while the table is built at start-up.
const GestureCase kGestures[] = {
    {"move_band_moves", true, true, {200, 30}, {40, 20}, Qt::LeftButton, kStart.translated(40, 20)},
    {"move_band_with_moving_off", false, true, {200, 30}, {40, 20}, Qt::LeftButton, kStart},
    {"right_button_does_nothing", true, true, {200, 30}, {40, 20}, Qt::RightButton, kStart},
    {"middle_does_nothing", true, true, {200, 150}, {40, 20}, Qt::LeftButton, kStart},
    // The dragged edge goes to the cursor: pressed 2 pixels inside, it lands 2 pixels further.
    {"left_edge_resizes", true, true, {2, 150}, {-30, 0}, Qt::LeftButton, kStart.adjusted(-28, 0, 0, 0)},
    {"press_at_5_5_resizes", true, true, {5, 5}, {-10, -10}, Qt::LeftButton, kStart.adjusted(-5, -5, 0, 0)},
    {"edge_outside_band_with_resizing_off", true, false, {2, 150}, {-30, 0}, Qt::LeftButton, kStart},
    {"top_edge_inside_band_with_resizing_off_moves",
     true,
     false,
     {200, 5},
     {25, 5},
     Qt::LeftButton,
     kStart.translated(25, 5)},
};

void PrintTo(const GestureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes `WithParamInterface` rather than `TestWithParam`, because `FramelessWindow` already brings
// in `Test` and a second copy of that base would be ambiguous.
class FramelessGesture : public FramelessWindow, public ::testing::WithParamInterface<GestureCase>
{};

TEST_P(FramelessGesture, Row)
{
    const GestureCase& c = GetParam();
    m_helper->setMovable(c.movable);
    m_helper->setResizable(c.resizable);
    drag(m_window.get(), c.press, c.delta, c.button);
    EXPECT_EQ(m_window->geometry(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FramelessGesture, ::testing::ValuesIn(kGestures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramelessWindow, RubberBandLandsOnRelease)
{
    m_helper->setRubberBandOnResize(true);
    // Global (498, 250), 2 pixels inside the right end. Moved by 50 the cursor is at 548; the last
    // column was 499, so the right edge shifts by 49, not 50.
    const QPoint start = m_window->mapToGlobal(QPoint(398, 150));
    press(m_window.get(), QPoint(398, 150));
    dragTo(m_window.get(), start + QPoint(50, 0));
    zyntest::settle(2);

    EXPECT_EQ(m_window->geometry(), kStart) << "the window waits for the release";
    // The band is found among the application's top-level widgets, by type and visibility, as it
    // is a window of its own and not a child of the managed one.
    auto bands = QApplication::topLevelWidgets();
    QRubberBand* band = nullptr;
    for (QWidget* w : bands) {
        if (auto* b = qobject_cast<QRubberBand*>(w); b && b->isVisible())
            band = b;
    }
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->geometry(), kStart.adjusted(0, 0, 49, 0)) << "the right edge goes to the cursor";
    // Drawn as an outline: the mask keeps the border and cuts the inside away.
    EXPECT_TRUE(band->mask().contains(QPoint(1, 1)));
    EXPECT_FALSE(band->mask().contains(band->rect().center()));

    release(m_window.get(), start + QPoint(50, 0));
    zyntest::settle(2);
    // The pointer found during the drag is used again, so the band has to be hidden on release
    // rather than deleted at once.
    EXPECT_FALSE(band->isVisible());
    EXPECT_EQ(m_window->geometry(), kStart.adjusted(0, 0, 49, 0));
}

TEST_F(FramelessWindow, ResizeCursorOnEdgesButNotWhileMaximised)
{
    hoverAt(m_window.get(), QPoint(2, 150));
    EXPECT_EQ(m_window->cursor().shape(), Qt::SizeHorCursor);
    // 400 - 395 and 300 - 295 are both 5, just within the border on two sides, hence the
    // bottom-right corner's diagonal cursor.
    hoverAt(m_window.get(), QPoint(395, 295));
    EXPECT_EQ(m_window->cursor().shape(), Qt::SizeFDiagCursor);
    hoverAt(m_window.get(), QPoint(200, 150));
    EXPECT_EQ(m_window->cursor().shape(), Qt::ArrowCursor) << "off the edges the cursor is unset";

    // Sets a resize cursor again before maximising. Without it the cursor would already be an
    // arrow and the last check would pass whatever the helper did.
    hoverAt(m_window.get(), QPoint(2, 150));
    m_window->showMaximized();
    zyntest::settle(2);
    ASSERT_TRUE(m_window->isMaximized());
    hoverAt(m_window.get(), QPoint(2, 150));
    EXPECT_EQ(m_window->cursor().shape(), Qt::ArrowCursor);
}

TEST(FramelessAttach, TwiceChangesNothingAndDetachRestores)
{
    zyntest::app();
    QWidget window(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    // Read back from the widget rather than repeated from the constructor, as Qt may add flags of
    // its own.
    const Qt::WindowFlags original = window.windowFlags();
    window.setGeometry(kStart);
    // Shown before attaching on purpose: Qt hides a window when its flags change, so the
    // visibility checks below prove that the helper shows it again, both on attach and on detach.
    window.show();
    zyntest::settle(2);

    NcFramelessHelper helper;
    helper.attachTo(&window);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.hasMouseTracking());
    EXPECT_TRUE(window.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(window.isVisible());
    const Qt::WindowFlags attached = window.windowFlags();
    helper.attachTo(&window);
    EXPECT_EQ(window.windowFlags(), attached);

    helper.detachFrom(&window);
    EXPECT_FALSE(helper.isAttached(&window));
    EXPECT_EQ(window.windowFlags(), original) << "the flags saved at the first attach come back";
    EXPECT_FALSE(window.hasMouseTracking());
    EXPECT_FALSE(window.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(window.isVisible());

    zyntest::settle(2);
    // Read only after the window has settled, since the returning system frame may shift it. The
    // drag is the one that moves an attached window in `move_band_moves`.
    const QRect before = window.geometry();
    drag(&window, QPoint(200, 30), QPoint(40, 20));
    EXPECT_EQ(window.geometry(), before) << "a detached window no longer moves";
    helper.detachFrom(&window); // unmanaged: ignored
}

TEST(FramelessAttach, HiddenWidgetStaysHidden)
{
    zyntest::app();
    QWidget window;
    NcFramelessHelper helper;
    helper.attachTo(&window);
    // The other half of keeping visibility: a flag change must not bring up a window that its
    // owner has not shown yet.
    EXPECT_FALSE(window.isVisible());
    helper.detachFrom(&window);
    EXPECT_FALSE(window.isVisible());
}

// A widget destroyed while attached leaves the helper, whose destruction then touches nothing.
TEST(FramelessAttach, WidgetDeletedWhileAttached)
{
    zyntest::app();
    auto helper = std::make_unique<NcFramelessHelper>();
    helper->setRubberBandOnMove(true);
    auto* window = new QWidget;
    window->show();
    helper->attachTo(window);
    delete window;
    EXPECT_FALSE(helper->isAttached(window));
    helper.reset();
    zyntest::settle(2);
}

// The application shell's way: the helper is a child of the window it manages, and the window
// goes without detaching.
TEST(FramelessAttach, HelperOwnedByItsWindow)
{
    zyntest::app();
    auto* window = new QWidget;
    // The window owns the helper as its child and deletes it, so nothing here may delete it too.
    // The `QPointer` turns null when the helper is destroyed, which is how the last check can
    // tell.
    QPointer<NcFramelessHelper> helper = new NcFramelessHelper(window);
    helper->setRubberBandOnResize(true);
    helper->attachTo(window);
    window->show();
    zyntest::settle(2);
    delete window;
    EXPECT_TRUE(helper.isNull());
}

} // namespace
