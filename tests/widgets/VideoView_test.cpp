// The preview view: it hands its surface to the play controller at every resize, stays an ordinary
// (non-native) widget, paints the pictures presented from other threads over its background, and
// centres its wait image over itself, as a part of the view: a wait shows no window, and the
// window takes the window system's input during a wait and after it.

#include "WidgetTestSupport.h"

#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"

#include <QApplication>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Records the displays it is given.
class CountingController final : public zyn::PlayController
{
public:
    void setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect) override
    {
        rects.push_back(rect);
        lastSurface = surface;
        PlayController::setDisplay(std::move(surface), rect);
    }
    std::vector<QRect> rects;
    std::shared_ptr<zyn::VideoSurface> lastSurface;
};

// Counts the paint events of a widget.
class PaintCounter final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

QImage filled(QColor colour, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// How a wait ends, from a wait begun: each ends with the wait image hidden.
struct WaitEndRow
{
    const char* name;
    std::function<void(VideoView&)> end;
};
void PrintTo(const WaitEndRow& row, std::ostream* os)
{
    *os << row.name;
}

const WaitEndRow kWaitEnds[] = {
    {"switched off", [](VideoView& v) { v.setWaiting(false); }},
    {"a message", [](VideoView& v) { v.showMessage(QStringLiteral("Connection failed")); }},
    {"on again then off",
     [](VideoView& v) {
         v.setWaiting(true);
         v.setWaiting(false);
     }},
    {"off twice",
     [](VideoView& v) {
         v.setWaiting(false);
         v.setWaiting(false);
     }},
};

// Lets the GUI thread run until the condition holds.
bool settleUntil(const std::function<bool()>& condition)
{
    return zyn::test::eventually(condition, std::chrono::seconds(10), [] { zyntest::settle(1); });
}

class VideoViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }
};

TEST_F(VideoViewTest, ResizeHandsTheControllerTheSurfaceAndRegion)
{
    VideoView view;
    view.show();
    view.resize(300, 200);
    EXPECT_EQ(view.messageLabel()->geometry(), QRect(0, 0, 300, 200)) << "without a controller";

    auto controller = std::make_shared<CountingController>();
    view.setPlayController(controller);
    view.resize(320, 216);
    view.resize(400, 216);
    ASSERT_EQ(controller->rects.size(), 2u);
    EXPECT_EQ(controller->rects[0], QRect(0, 0, 320, 216));
    EXPECT_EQ(controller->rects[1], QRect(0, 0, 400, 216));
    EXPECT_EQ(controller->lastSurface, view.surface());
    EXPECT_EQ(view.messageLabel()->geometry(), QRect(0, 0, 400, 216));

    view.setPlayController(nullptr);
    view.resize(200, 100);
    EXPECT_EQ(controller->rects.size(), 2u);
}

TEST_F(VideoViewTest, NoWidgetBelowTheWindowBecomesNative)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new SideToolbar(&window);
    layout->addWidget(panel);
    auto controller = std::make_shared<CountingController>();
    panel->video()->setPlayController(controller);
    window.resize(478, 713);
    window.show();
    window.resize(500, 700);
    zyntest::settle();
    ASSERT_FALSE(controller->rects.empty());

    for (QWidget* w = panel->video(); w && w != &window; w = w->parentWidget())
        EXPECT_FALSE(w->testAttribute(Qt::WA_NativeWindow)) << w->objectName().toStdString();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isWindow()) { // the popups of the combo box are windows of their own
            EXPECT_FALSE(w->testAttribute(Qt::WA_NativeWindow)) << w->objectName().toStdString();
        }
    }
}

TEST_F(VideoViewTest, PicturePresentedFromAnotherThreadIsPaintedOverTheBackground)
{
    SideToolbar panel; // the sheet selects the view inside the panel by its name
    panel.show();
    zyntest::settle();
    VideoView* view = panel.video();
    const QPoint middle(view->width() / 2, view->height() / 2);
    EXPECT_EQ(zyntest::grabImage(view).pixelColor(middle), QColor(30, 25, 20)) << "the sheet's background";

    PaintCounter counter;
    view->installEventFilter(&counter);
    std::shared_ptr<zyn::VideoSurface> surface = view->surface();
    std::thread player([surface, size = view->size()] { surface->present(filled(Qt::red, size)); });
    player.join();
    EXPECT_TRUE(settleUntil([&] { return counter.paints > 0; })) << "the presented picture asks for a paint";
    EXPECT_EQ(zyntest::grabImage(view).pixelColor(middle), QColor(Qt::red));

    surface->clear();
    EXPECT_EQ(zyntest::grabImage(view).pixelColor(middle), QColor(30, 25, 20));
    view->removeEventFilter(&counter);
}

TEST_F(VideoViewTest, PictureAfterTheViewIsGoneIsDropped)
{
    auto view = std::make_unique<VideoView>();
    view->resize(320, 216);
    view->show();
    zyntest::settle();
    std::shared_ptr<zyn::VideoSurface> surface = view->surface(); // the player keeps its copy

    // One request is queued while the view still exists, one picture arrives after it is gone.
    std::thread before([surface] { surface->present(filled(Qt::red, QSize(320, 216))); });
    before.join();
    view.reset();
    EXPECT_FALSE(surface->isAttached());
    std::thread after([surface] { surface->present(filled(Qt::blue, QSize(320, 216))); });
    after.join();
    zyntest::settle(); // the queued request runs and finds no view
    EXPECT_TRUE(surface->hasPicture());
}

TEST_F(VideoViewTest, WaitingCentresTheWaitImageOverTheView)
{
    QWidget window;
    window.resize(640, 480);
    auto* view = new VideoView(&window);
    view->setGeometry(100, 60, 320, 216);
    window.show();
    zyntest::settle();
    QLabel* wait = view->waitIndicator();
    EXPECT_FALSE(wait->isVisible());
    EXPECT_FALSE(view->isWaiting());

    view->showMessage(QStringLiteral("Connecting"));
    view->setWaiting(true);
    EXPECT_EQ(wait->parentWidget(), view);
    EXPECT_FALSE(wait->isWindow());
    EXPECT_EQ(wait->geometry().center(), view->rect().center());
    EXPECT_TRUE(wait->isVisible());
    EXPECT_TRUE(view->isWaiting());
    EXPECT_EQ(wait->movie()->state(), QMovie::Running);
    EXPECT_TRUE(view->messageLabel()->isHidden());

    view->resize(400, 300);
    EXPECT_EQ(wait->geometry().center(), view->rect().center()) << "it follows the view's size";

    view->setWaiting(false);
    EXPECT_FALSE(wait->isVisible());
    EXPECT_NE(wait->movie()->state(), QMovie::Running) << "no animation while hidden";
}

// A click that comes through the window system (QTest's window form, which meets the modal
// blocking a user's click meets) reaches the window while the view waits and after the wait, and
// the keyboard focus stays where it was.
class VideoViewWaitEnd : public VideoViewTest, public ::testing::WithParamInterface<WaitEndRow>
{};

TEST_P(VideoViewWaitEnd, LeavesTheWindowTakingInput)
{
    QWidget window;
    window.resize(640, 480);
    auto* view = new VideoView(&window);
    view->setGeometry(100, 60, 320, 216);
    auto* button = new QPushButton(QStringLiteral("Tick"), &window);
    button->setGeometry(10, 400, 100, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    zyntest::settle();
    button->setFocus();

    view->setWaiting(true);
    zyntest::settle();
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
    EXPECT_EQ(clicks, 1) << "the window takes no clicks while the view waits";
    GetParam().end(*view);
    zyntest::settle();

    EXPECT_FALSE(view->waitIndicator()->isVisible());
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
    EXPECT_EQ(clicks, 2) << "the window no longer takes the window system's clicks";
    EXPECT_EQ(window.focusWidget(), button);
}

INSTANTIATE_TEST_SUITE_P(Rows, VideoViewWaitEnd, ::testing::ValuesIn(kWaitEnds), zyn::test::RowName());

} // namespace
