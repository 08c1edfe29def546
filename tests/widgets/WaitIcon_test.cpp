// The busy indicator: ticks driven directly, the figure turning clockwise, the overlay covering
// its target below the top offset, and the stop deleting it.

#include "WidgetTestSupport.h"

#include "widgets/WaitIcon.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The fixture shows an 800 x 600 white window with the icon inside it, offset 50 pixels from the
// top. The cases call slot_timeOut themselves, so the expected positions and sizes follow from the
// number of calls, not from elapsed time.
class WaitIconOver800x600 : public ::testing::Test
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
        m_window->setObjectName("waitWindow");
        m_window->setStyleSheet("#waitWindow { background: rgb(255,255,255); }");
        m_window->setAttribute(Qt::WA_StyledBackground);
        m_window->setGeometry(60, 40, 800, 600);
        m_icon = new WaitIcon(m_window.get(), m_window.get());
        m_icon->setTopOffset(50);
        m_window->show();
        m_icon->show();
        zyntest::settle(2);
    }

    // Returns the index of the first dot with the greatest radius. The comparison is strict, so of
    // two equal dots the lower index wins.
    int largestDot() const
    {
        int largest = 0;
        for (int i = 1; i < WaitIcon::kDotCount; ++i) {
            if (m_icon->dotRadius(i) > m_icon->dotRadius(largest))
                largest = i;
        }
        return largest;
    }

    std::unique_ptr<QWidget> m_window;
    // A QPointer turns null when the icon is destroyed, which is how the stop case sees the
    // delete.
    QPointer<WaitIcon> m_icon;
};

TEST_F(WaitIconOver800x600, CoversTheWindowBelowTheOffset)
{
    m_icon->slot_timeOut();
    EXPECT_FALSE(m_icon->isWindow());
    // The height is what the offset leaves: 600 - 50 = 550.
    EXPECT_EQ(m_icon->geometry(), QRect(0, 50, 800, 550));
    // The left-most dot: centre (cx - 5 - 30, cy - 5) with cx = 400, cy = 275.
    EXPECT_EQ(m_icon->dotCentre(0), QPoint(365, 270));
    EXPECT_EQ(m_icon->dotCentre(4), QPoint(425, 270));

    // The geometry is read after another tick, which has to pick up the new window size: 480 - 50
    // = 430.
    m_window->resize(640, 480);
    m_icon->slot_timeOut();
    EXPECT_EQ(m_icon->geometry(), QRect(0, 50, 640, 430));
}

TEST_F(WaitIconOver800x600, LargestDotTurnsClockwise)
{
    m_icon->slot_timeOut();
    EXPECT_EQ(largestDot(), 0);
    EXPECT_EQ(m_icon->dotRadius(0), 8);
    EXPECT_EQ(m_icon->dotRadius(7), 7) << "the sizes fall off behind the large dot";
    m_icon->slot_timeOut();
    EXPECT_EQ(largestDot(), 1);
    // Two ticks have run, so these seven make nine. The first put the large dot at 0, and eight
    // steps later it is there again.
    for (int tick = 3; tick <= 9; ++tick)
        m_icon->slot_timeOut();
    EXPECT_EQ(largestDot(), 0) << "a full turn in eight ticks";
}

TEST_F(WaitIconOver800x600, DotsArePainted)
{
    m_icon->slot_timeOut();
    const QImage img = zyntest::grabImage(m_window.get());
    // The largest dot (radius 8) around (365, 270) in the icon, 50 pixels lower in the window.
    const QColor dot = img.pixelColor(365 + 5, 270 + 50);
    // On the white background blue and red are equal, so a gap above 80 can only come from a dot.
    EXPECT_GT(dot.blue(), dot.red() + 80) << "the dot colour is blue";
    const QColor clear = img.pixelColor(100, 400);
    EXPECT_GT(clear.red(), 200) << "elsewhere only the faint veil";
}

TEST_F(WaitIconOver800x600, StopDeletesTheIcon)
{
    m_icon->StartAnimation();
    m_icon->StopAnimation();
    EXPECT_FALSE(m_icon.isNull()) << "the delete is deferred";
    // Asking for DeferredDelete by type runs the pending delete here, without an event loop to
    // return to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_icon.isNull());
}

} // namespace
