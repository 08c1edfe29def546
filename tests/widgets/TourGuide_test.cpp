// The tour guide: steps advanced by presses only, the arrow's points, the shade around the
// target, a target deleted between steps, and the overlay following its window.

#include "WidgetTestSupport.h"

#include "widgets/TourGuide.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Gives each test a fresh white window with two buttons at fixed places. The pixel positions and
// arrow coordinates used below follow from these geometries, so moving a button means
// recalculating them.
class TourWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zyntest::app();
        zyntest::applyBuiltInSkin();
    }

    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        // The style sheet selects by this object name, so the white background covers the window
        // and not its children.
        m_window->setObjectName("tourWindow");
        m_window->setStyleSheet("#tourWindow { background: rgb(255,255,255); }");
        // A plain QWidget does not paint a style sheet background unless this attribute is set.
        m_window->setAttribute(Qt::WA_StyledBackground);
        m_window->resize(600, 400);
        m_button = new QPushButton("Target", m_window.get());
        m_button->setGeometry(200, 80, 100, 30);
        m_other = new QPushButton("Other", m_window.get());
        m_other->setGeometry(40, 300, 100, 30);
        m_window->show();
        zyntest::settle(2);
    }

    // Sends one full press and release, then lets events run, so a guide that closes on the click
    // is gone and its QPointer null when this returns.
    void click(QWidget* w)
    {
        zyntest::sendMouse(w, QEvent::MouseButtonPress, QPoint(10, 10));
        zyntest::sendMouse(w, QEvent::MouseButtonRelease, QPoint(10, 10));
        zyntest::settle(2);
    }

    // Shows a guide whose steps all point at m_button with the arrow below it. The window is its
    // parent, and the result is a QPointer because the guide disappears by itself when the tour
    // ends.
    QPointer<TourGuide> showGuide(int steps)
    {
        QPointer<TourGuide> guide = new TourGuide(m_window.get());
        for (int i = 0; i < steps; ++i)
            guide->addStep(m_button, QString("Step %1").arg(i + 1), {"First line", "Second line"}, 1);
        guide->show();
        zyntest::settle(2);
        return guide;
    }

    // Owns both buttons as child widgets, so the raw pointers below must not be used once it is
    // gone.
    std::unique_ptr<QWidget> m_window;
    QPushButton* m_button = nullptr;
    QPushButton* m_other = nullptr;
};

// A tour length and the number of the click that must close it.
struct CloseCase
{
    const char* name;
    int steps;
    int clicksToClose;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class TourCloses : public TourWindow, public ::testing::WithParamInterface<CloseCase>
{};

// Each click but the last must leave the guide alive. With three steps, clicks 1 and 2 move on to
// steps 2 and 3 and click 3 closes; a tour without steps still takes one click.
TEST_P(TourCloses, OnTheClickAfterTheLastStep)
{
    const CloseCase& c = GetParam();
    QPointer<TourGuide> guide = showGuide(c.steps);
    for (int i = 1; i < c.clicksToClose; ++i) {
        click(guide);
        ASSERT_FALSE(guide.isNull()) << "closed early, at click " << i;
    }
    click(guide);
    EXPECT_TRUE(guide.isNull());
}

INSTANTIATE_TEST_SUITE_P(Rows, TourCloses,
                         ::testing::Values(CloseCase{"no_steps", 0, 1}, CloseCase{"three_steps", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt delivers a double click as press, release, double click, release. With two steps, counting
// the double-click event as well would already close the tour, so the guide must still be there
// and end on the next click.
TEST_F(TourWindow, DoubleClickAdvancesOneStep)
{
    QPointer<TourGuide> guide = showGuide(2);
    const QPoint at(10, 10);
    zyntest::sendMouse(guide, QEvent::MouseButtonPress, at);
    zyntest::sendMouse(guide, QEvent::MouseButtonRelease, at);
    zyntest::sendMouse(guide, QEvent::MouseButtonDblClick, at);
    zyntest::sendMouse(guide, QEvent::MouseButtonRelease, at);
    zyntest::settle(2);
    ASSERT_FALSE(guide.isNull()) << "the double click counted twice";
    click(guide);
    EXPECT_TRUE(guide.isNull());
}

// Mend: the overlay caught clicks but keys still reached the focused widget below, so Space or
// Return during the tour pressed a button of the window.
TEST_F(TourWindow, KeysDuringTheTourReachNothingBelow)
{
    QApplication::setActiveWindow(m_window.get());
    m_other->setFocus();
    zyntest::settle(2);
    // The button must really have the focus before the tour, otherwise keys that fail to reach it
    // would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), m_other);
    int pressed = 0;
    QObject::connect(m_other, &QPushButton::clicked, [&] { ++pressed; });

    QPointer<TourGuide> guide = showGuide(1);
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Tab), int(Qt::Key_Space)}) {
        // Keys go to whatever has the focus at that moment, or to the window if nothing has, so a
        // Tab that moves the focus is followed.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        zyntest::sendKey(target, key, key == Qt::Key_Tab ? QString("\t") : QString(" "));
        zyntest::settle(1);
    }
    EXPECT_EQ(pressed, 0);
    ASSERT_FALSE(guide.isNull()) << "keys do not move the tour either";

    click(guide);
    ASSERT_TRUE(guide.isNull());
    EXPECT_EQ(QApplication::focusWidget(), m_other) << "the focus comes back after the tour";
    // The same key now presses the button, which shows that it was the tour that held the keys
    // back.
    zyntest::sendKey(m_other, Qt::Key_Space, " ");
    EXPECT_EQ(pressed, 1);
}

// The guide is a child widget, so its geometry is in the window's coordinates and must equal the
// window's rectangle, also after the window grows.
TEST_F(TourWindow, CoversItsParentAndFollowsItsResizes)
{
    QPointer<TourGuide> guide = showGuide(1);
    EXPECT_FALSE(guide->isWindow());
    EXPECT_EQ(guide->geometry(), m_window->rect());
    m_window->resize(700, 450);
    zyntest::settle(2);
    EXPECT_EQ(guide->geometry(), QRect(0, 0, 700, 450));
}

// The shell builds the guide, then makes itself the parent: the guide stays an overlay.
TEST_F(TourWindow, ReparentedGuideBecomesAnOverlay)
{
    QPointer<TourGuide> guide = new TourGuide(m_window.get(), nullptr);
    // In Qt, setParent without flags also clears the window type, which is why the flags are
    // checked as well as the geometry.
    guide->setParent(m_window.get());
    EXPECT_FALSE(guide->isWindow());
    EXPECT_EQ(guide->windowFlags() & Qt::WindowType_Mask, Qt::Widget);
    EXPECT_EQ(guide->geometry(), m_window->rect());
    delete guide;
}

TEST_F(TourWindow, ShadesAroundTheTargetOnly)
{
    // Taken before the guide exists, as the reference for what shading changes.
    const QImage before = zyntest::grabImage(m_window.get());
    QPointer<TourGuide> guide = showGuide(1);
    const QImage after = zyntest::grabImage(m_window.get());

    const QPoint outside(20, 20);
    EXPECT_LT(qGray(after.pixel(outside)), qGray(before.pixel(outside)) - 20);
    // Six pixels inside the button's corner: this pixel must be identical before and after, so the
    // target is left out of the shade entirely.
    const QPoint inside(m_button->x() + 6, m_button->y() + 6);
    EXPECT_EQ(after.pixel(inside), before.pixel(inside));
    // The arrow below the target, halfway down its shaft, is green.
    const QColor shaft = after.pixelColor(250, 122);
    // The button ends at y 110 and its arrow runs from y 115 to 130 at x 250, so (250, 122) lies
    // on the shaft.
    EXPECT_GT(shaft.green(), 200);
    EXPECT_LT(shaft.red(), 100);
}

// The white texts stand on a dark backdrop, also where the window below is white.
TEST_F(TourWindow, TextsStandOnADarkBackdrop)
{
    QPointer<TourGuide> guide = showGuide(1);
    const QImage after = zyntest::grabImage(m_window.get());
    // Rebuilds the title's font, 18 point bold, to work out where the centred title begins. If the
    // guide's title font changes, this must change with it or the sampled pixel misses the
    // backdrop.
    QFont font = guide->font();
    font.setPointSize(18);
    font.setBold(true);
    const QSize title = QFontMetrics(font).boundingRect(guide->rect(), Qt::AlignCenter, "Step 1").size();
    // Just left of the title, at the height of its letters.
    const QPoint beside((guide->width() - title.width()) / 2 - 6, (guide->height() - title.height()) / 2 - 4);
    EXPECT_LT(qGray(after.pixel(beside)), 80) << "gray " << qGray(after.pixel(beside));
}

// Deletes the second step's button while that step is showing. The guide must then draw no shade,
// stay alive, and close on the next click as after any last step.
TEST_F(TourWindow, TargetDeletedBetweenSteps)
{
    const QImage before = zyntest::grabImage(m_window.get());
    QPointer<TourGuide> guide = new TourGuide(m_window.get());
    guide->addStep(m_button, "First", {}, 1);
    guide->addStep(m_other, "Second", {"gone before it shows"}, 0);
    guide->show();
    click(guide);
    ASSERT_FALSE(guide.isNull());

    delete m_other;
    // Cleared so that the fixture keeps no pointer to the deleted button; the window has already
    // dropped it as a child.
    m_other = nullptr;
    const QImage after = zyntest::grabImage(m_window.get());
    EXPECT_EQ(after.pixel(20, 20), before.pixel(20, 20)) << "a step without a target shows nothing";
    click(guide);
    EXPECT_TRUE(guide.isNull());
}

// ---- arrow ----

struct ArrowCase
{
    const char* name;
    int placement;
    QPoint p;
    QSize size;
    TourArrow expected;
};

// The tip is 5 pixels from the target's edge, the head's corners 7 further out and 6 to each side,
// the tail 15 beyond the tip. For "below", 80 + 30 + 5 gives tip y 115, corners at 122 and tail at
// 130. The odd size in "right_of" pins the rounding: 80 + 31 / 2 is 95.
const ArrowCase kArrows[] = {
    {"above", 0, {200, 80}, {100, 30}, {{250, 75}, {244, 68}, {256, 68}, {250, 60}}},
    {"below", 1, {200, 80}, {100, 30}, {{250, 115}, {244, 122}, {256, 122}, {250, 130}}},
    {"left_of", 2, {200, 80}, {100, 60}, {{195, 110}, {188, 104}, {188, 116}, {180, 110}}},
    {"right_of", 3, {200, 80}, {101, 31}, {{306, 95}, {313, 89}, {313, 101}, {321, 95}}},
};

void PrintTo(const ArrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class TourArrowPoints : public ::testing::TestWithParam<ArrowCase>
{};

TEST_P(TourArrowPoints, Row)
{
    const ArrowCase& c = GetParam();
    const std::optional<TourArrow> a =
        TourGuide::arrowPoints(c.p, c.size.width(), c.size.height(), c.placement);
    // The result is optional, so it is checked before the points are read.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->tip, c.expected.tip);
    EXPECT_EQ(a->head1, c.expected.head1);
    EXPECT_EQ(a->head2, c.expected.head2);
    EXPECT_EQ(a->tail, c.expected.tail);
}

INSTANTIATE_TEST_SUITE_P(Rows, TourArrowPoints, ::testing::ValuesIn(kArrows),
                         [](const auto& info) { return std::string(info.param.name); });

// The two head corners must average to the shaft's height: 104 + 116 = 220, twice 110.
TEST(TourArrow, LeftHeadIsSymmetricAroundTheShaft)
{
    const TourArrow a = *TourGuide::arrowPoints({200, 80}, 100, 60, 2);
    EXPECT_EQ(a.tip.y(), 110) << "the shaft is at the target's vertical middle";
    EXPECT_EQ(a.tail.y(), a.tip.y());
    EXPECT_EQ(a.head1.x(), a.head2.x());
    EXPECT_EQ(a.head1.y() + a.head2.y(), 2 * a.tip.y());
}

// Placements 0 to 3 give an arrow; the values just outside that range return an empty result
// instead of a default direction.
TEST(TourArrow, OtherPlacementsDrawNone)
{
    EXPECT_FALSE(TourGuide::arrowPoints({200, 80}, 100, 30, 4).has_value());
    EXPECT_FALSE(TourGuide::arrowPoints({200, 80}, 100, 30, -1).has_value());
}

} // namespace
