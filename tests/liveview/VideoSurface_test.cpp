// The surface between the player's threads and the view: pictures presented from another thread
// reach the GUI thread as one repaint request at a time, and nothing reaches a view that left.

#include "common/MainThread.h"
#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <thread>

using namespace zyn;

namespace {

// Creates the process's one application on first use and never deletes it. The thread of the first
// call becomes the GUI thread, so that call has to come from the test's own thread.
QCoreApplication& app()
{
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "liveview_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const instance = new QCoreApplication(argc, argv);
    MainThread::instance(); // bound to the application's thread from the start
    return *instance;
}

QImage filled(QColor colour, int width = 8, int height = 6)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Runs the GUI thread's queued requests.
void settle()
{
    // Several turns, so that requests posted while earlier ones run are handled too.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class VideoSurfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application has to exist before the surface can post anything to its thread.
        app();
        surface.attach([this] {
            ++repaints;
            // Stays false once any repaint has run on another thread.
            onGuiThread = onGuiThread && QThread::currentThread() == app().thread();
            seen = surface.picture();
        });
    }

    VideoSurface surface;
    int repaints = 0;
    bool onGuiThread = true;
    QImage seen;
};

TEST_F(VideoSurfaceTest, PictureFromAnotherThreadRepaintsOnTheGuiThread)
{
    std::thread player([this] { surface.present(filled(Qt::red)); });
    // Joining first means the picture has surely been presented, so the zero below shows that the
    // request is waiting, not that the player is late.
    player.join();
    EXPECT_EQ(repaints, 0); // nothing runs before the GUI thread turns
    settle();
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(seen.pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(VideoSurfaceTest, PicturesWhileARequestWaitsShareItAndTheLatestWins)
{
    std::thread player([this] {
        for (int i = 0; i < 100; ++i)
            surface.present(filled(QColor(i, 0, 0)));
    });
    player.join();
    settle();
    // The hundred pictures share one waiting request, and the repaint reads the picture only when
    // it runs, so it sees the last one, red 99.
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(99, 0, 0));

    std::thread next([this] { surface.present(filled(Qt::blue)); });
    next.join();
    settle();
    EXPECT_EQ(repaints, 2) << "the request that ran frees the way for the next one";
}

TEST_F(VideoSurfaceTest, PresentOnTheGuiThreadRepaintsAtOnce)
{
    // No settle() here: on the GUI thread the callback has run by the time present returns.
    surface.present(filled(Qt::green));
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(VideoSurfaceTest, ClearAndNullPictureDropThePicture)
{
    surface.present(filled(Qt::green));
    ASSERT_TRUE(surface.hasPicture());
    surface.clear();
    EXPECT_FALSE(surface.hasPicture());
    // One repaint for the picture and one for the clear.
    EXPECT_EQ(repaints, 2) << "a clear repaints the background";

    surface.present(filled(Qt::green));
    // Presenting a null image has the same effect on the stored picture as clear().
    surface.present(QImage());
    EXPECT_FALSE(surface.hasPicture());
    EXPECT_TRUE(surface.picture().isNull());
}

TEST_F(VideoSurfaceTest, RequestQueuedBeforeDetachReachesNobody)
{
    std::thread player([this] { surface.present(filled(Qt::red)); });
    player.join();
    // Detaches between the posting of the request and its delivery, the moment when a stale
    // callback could still run.
    surface.detach();
    settle();
    EXPECT_EQ(repaints, 0);
    EXPECT_TRUE(surface.hasPicture()) << "the picture is kept for a view attached later";

    // With no view attached, a new picture must not cause a repaint either.
    std::thread late([this] { surface.present(filled(Qt::blue)); });
    late.join();
    settle();
    EXPECT_EQ(repaints, 0);
}

TEST(VideoSurfaceLifetime, RequestQueuedWhenTheSurfaceGoesRunsHarmlessly)
{
    app();
    int repaints = 0;
    auto surface = std::make_unique<VideoSurface>();
    surface->attach([&] { ++repaints; });
    std::thread player([&] { surface->present(filled(Qt::red)); });
    player.join();
    // Destroys the surface while its request is still queued; the request runs in settle() and
    // must not touch the destroyed object.
    surface.reset();
    settle();
    EXPECT_EQ(repaints, 0);
}

// A controller that counts the displays it is given, as a view's tests do.
class CountingController final : public PlayController
{
public:
    void setDisplay(std::shared_ptr<VideoSurface> surface, const QRect& rect) override
    {
        ++calls;
        PlayController::setDisplay(std::move(surface), rect);
    }
    int calls = 0;
};

TEST(PlayControllerDisplay, KeepsTheLatestSurfaceAndRegion)
{
    CountingController controller;
    EXPECT_EQ(controller.displaySurface(), nullptr);
    auto surface = std::make_shared<VideoSurface>();
    // Calls go through the base class, as a view's would, so the count also shows that setDisplay
    // is virtual.
    PlayController& base = controller;
    base.setDisplay(surface, QRect(0, 0, 320, 216));
    base.setDisplay(surface, QRect(0, 0, 400, 216));
    EXPECT_EQ(controller.calls, 2);
    EXPECT_EQ(controller.displaySurface(), surface);
    EXPECT_EQ(controller.displayRect(), QRect(0, 0, 400, 216));

    // A null surface ends the display. The count of 1 is the test's own pointer, so neither
    // earlier call left a reference behind.
    base.setDisplay(nullptr, QRect());
    EXPECT_EQ(surface.use_count(), 1) << "the controller lets go of a surface it no longer shows";
}

} // namespace
