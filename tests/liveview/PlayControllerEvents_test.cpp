// The device's stream status events as the controller takes them, and the overlay text it draws
// over the composed picture.

#include "PreviewFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

// Device code 3 reaches the controller as 19, device code 4 as 6.
TEST_F(LivePreview, StatusCode19StopsThePlayerAndReports10)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    controller->startAsync(mac(0));
    // The list is the whole history so far and not just the newest state, so an extra state in
    // between would be noticed.
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    // Makes sure the decode thread is running; otherwise the zero awaited below would hold without
    // any stop.
    ASSERT_NE(controller->player()->decodeThreadId(), 0);
    fleet->sendStreamStatus(0, 3);
    EXPECT_TRUE(waitStates({3, 7, 9, 11, 10}));
    EXPECT_TRUE(eventually([&] { return controller->player()->decodeThreadId() == 0; }));
}

TEST_F(LivePreview, OtherStatusCodesStopThePlayerAndKeepTheState)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    controller->startAsync(mac(0));
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    fleet->sendStreamStatus(0, 4);
    EXPECT_TRUE(eventually([&] { return controller->player()->decodeThreadId() == 0; }));
    // That nothing happens cannot be awaited, so a state reported late gets 200 ms to arrive
    // before the history is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(controller->state(), 11);
    EXPECT_EQ(statesText(recorder.states()), "3, 7, 9, 11");
}

TEST_F(LivePreview, StatusWithoutACodeReports8AndNullUserDataDoesNothing)
{
    // No device takes part: the events are called directly, so the states are there as soon as
    // each call returns.
    makeController();
    // The first argument is the user data that carries the controller. With null there is nothing
    // to report to, and the call returns 0.
    EXPECT_EQ(PlayController::onDeviceEvent(nullptr, nullptr, 6, -1, nullptr), 0);
    EXPECT_TRUE(recorder.states().empty());
    EXPECT_EQ(PlayController::onDeviceEvent(controller.get(), nullptr, 6, -1, nullptr), 0);
    EXPECT_EQ(statesText(recorder.states()), "8");
    const int code = 19;
    controller->onDeviceEvent(6, &code, -1);
    // Event 3 would report a second 8 if it were handled like event 6, since it carries no code
    // either.
    controller->onDeviceEvent(3, nullptr, -1);
    EXPECT_EQ(statesText(recorder.states()), "8, 10") << "other events are ignored";
}

TEST_F(LivePreview, ListenerIsEmptyAndStatesAreStillTracked)
{
    makeController();
    // The empty listener takes the recorder's place, so the state has to be read from the
    // controller itself.
    controller->setStateListener({});
    const int code = 19;
    controller->onDeviceEvent(6, &code, -1);
    EXPECT_EQ(controller->state(), 10);
    EXPECT_TRUE(recorder.states().empty());
}

// The rows of white pixels the overlay left on a black picture: first and last, or -1.
std::pair<int, int> whiteRows(const QImage& picture)
{
    // Here -1 also means that no white row was found yet. The red channel is enough to tell white
    // text from black, and the limit of 200 leaves out the dim pixels at smoothed edges.
    int first = -1;
    int last = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qRed(picture.pixel(x, y)) > 200) {
                first = first < 0 ? y : first;
                last = y;
                // One white pixel settles the row, so the rest of it is skipped.
                break;
            }
    return {first, last};
}

std::pair<int, int> whiteColumns(const QImage& picture)
{
    // Starts past the last column so that the first white pixel lowers it. Without any white the
    // result is {width, -1}, unlike the {-1, -1} of whiteRows.
    int first = picture.width();
    int last = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qRed(picture.pixel(x, y)) > 200) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

QImage drawn(PlayController& controller, const QRect& rect)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    controller.drawOsd(painter, rect);
    // Ends the painting before the image is returned, as the painter must not be active on it when
    // it is handed on.
    painter.end();
    return picture;
}

TEST_F(LivePreview, OverlayTextIsDrawnWhiteAndCentred)
{
    makeController();
    EXPECT_EQ(whiteRows(drawn(*controller, kPreviewDisplay)).first, -1) << "nothing for an empty text";

    controller->setOverlayText(QStringLiteral("OVERLAY"));
    const QImage picture = drawn(*controller, kPreviewDisplay);
    const auto [top, bottom] = whiteRows(picture);
    const auto [left, right] = whiteColumns(picture);
    // Without white rows the centres below would be worked out from the -1 marks, so the test ends
    // here in that case.
    ASSERT_GE(top, 0);
    // The difference is one less than the number of rows, so up to 23 rows pass, which leaves some
    // room around a text of 20 pixels.
    EXPECT_LE(bottom - top, 22) << "20 pixels high";
    EXPECT_NEAR((top + bottom) / 2.0, 120, 8);
    EXPECT_NEAR((left + right) / 2.0, 160, 4);

    // The picture is still 320 wide but the rectangle is 160, so a centre near 80 shows that the
    // text follows the rectangle and not the image.
    const QImage shifted = drawn(*controller, QRect(0, 0, 160, 120));
    EXPECT_NEAR((whiteColumns(shifted).first + whiteColumns(shifted).second) / 2.0, 80, 4);
}

} // namespace
} // namespace zyn::test
