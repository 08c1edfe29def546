// The media port behind the RTSP preview: SHFL containers of an encoded stream become pictures
// on a surface, a second open leaves one port, and a port goes away cleanly while frames arrive.

#include "../support/Eventually.h"
#include "PlayerSupport.h"
#include "liveview/CVideoPlayProc.h"
#include "liveview/VideoSurface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace zyn;
using namespace zyn::test;

namespace {

// Encoded once, at the first call, and shared by the tests after that. The initialisation of a
// local static is thread-safe, which matters because the feeder thread below calls this too.
const std::vector<EncodedFrame>& mediaPortFrames()
{
    static const std::vector<EncodedFrame> frames = encodeQuadrants("libx264", 20, 5);
    return frames;
}

// Counts the pictures the port displays, and keeps the size of the last.
class PictureCounter final : public CSyncObserver<CDecodeFrameData*>
{
public:
    void update(CDecodeFrameData* picture, CSyncObservable<CDecodeFrameData*>*) override
    {
        // Other types of data are passed over. The count goes up last, so a test that sees the new
        // count also sees the size that belongs to it.
        if (picture->type == 2) {
            width = picture->pictureValues[0];
            height = picture->pictureValues[1];
            ++count;
        }
    }
    void detach(CSyncObservable<CDecodeFrameData*>*) override { detached = true; }

    // Atomic because the port reports its pictures from its own thread while the test polls these
    // values from another.
    std::atomic<int> count{0};
    std::atomic<uint32_t> width{0};
    std::atomic<uint32_t> height{0};
    std::atomic<bool> detached{false};
};

// Looks at one pixel in the middle of each quadrant, away from the edges where scaling and chroma
// blend the colours. For an area of 320 by 240 at the origin these are (80, 60), (240, 60), (80,
// 180) and (240, 180), in the order of kQuadrantColours.
bool showsQuadrants(const QImage& picture, QRect area)
{
    const QPoint centres[4] = {{area.left() + area.width() / 4, area.top() + area.height() / 4},
                               {area.left() + 3 * area.width() / 4, area.top() + area.height() / 4},
                               {area.left() + area.width() / 4, area.top() + 3 * area.height() / 4},
                               {area.left() + 3 * area.width() / 4, area.top() + 3 * area.height() / 4}};
    for (size_t q = 0; q < 4; ++q)
        if (!nearColour(pixelAt(picture, centres[q].x(), centres[q].y()), rgbOf(kQuadrantColours[q]), 32))
            return false;
    return true;
}

// Hands the frames to the port one at a time, each once the one before was displayed.
bool playFrames(CVideoPlayProc& proc, const PictureCounter& counter, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        const EncodedFrame& f = mediaPortFrames()[i];
        // Read before the frame is handed over: the port may display it before InputData returns,
        // and a count taken afterwards would wait for a picture that has already come.
        const int before = counter.count;
        if (!proc.InputData(f.data.data(), f.data.size(), 0, f.key, CVideoPlayProc::kVideo))
            return false;
        if (!eventually([&] { return counter.count > before; }))
            return false;
    }
    return true;
}

// The order of the members matters: proc is declared last and so destroyed first, while the
// counter and the surface it may still use exist.
class MediaPort : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureGuiApp();
        proc.attach(&counter);
    }
    void TearDown() override { proc.remove(&counter); }

    PictureCounter counter;
    std::shared_ptr<VideoSurface> surface = std::make_shared<VideoSurface>();
    CVideoPlayProc proc;
};

TEST_F(MediaPort, ShflFramesOfAnEncodedStreamFillTheWindowOnceTheSizeIsKnown)
{
    ASSERT_TRUE(proc.open(surface));
    proc.start();
    // The size comes after start and before the frames; a frame handed over without it gives no
    // picture, and playFrames would then run into its time limit.
    proc.setVideoSize(kStreamWidth, kStreamHeight);
    ASSERT_TRUE(playFrames(proc, counter, 6));
    EXPECT_EQ(counter.width, uint32_t(kStreamWidth));
    EXPECT_EQ(counter.height, uint32_t(kStreamHeight));
    // The counter and the surface are told separately, so a counted picture need not be on the
    // surface yet.
    ASSERT_TRUE(eventually([&] { return surface->picture().size() == QSize(kStreamWidth, kStreamHeight); }));
    EXPECT_TRUE(showsQuadrants(surface->picture(), QRect(0, 0, kStreamWidth, kStreamHeight)));
    proc.stop();
    // Checked without waiting: the surface has to be empty by the time stop returns.
    EXPECT_FALSE(surface->hasPicture());
}

TEST_F(MediaPort, ARatioOtherThanZeroKeepsThePicturesRatioInsideIt)
{
    ASSERT_TRUE(proc.open(surface));
    proc.start();
    proc.setVideoSize(kStreamWidth, kStreamHeight);
    ASSERT_TRUE(MEDIA_PLAY_SetAspectRatio(proc.port(), 1, 1));
    ASSERT_TRUE(playFrames(proc, counter, 3));
    // A ratio of 1 to 1 makes the composed picture a square with the stream's width as its side.
    ASSERT_TRUE(eventually([&] { return surface->picture().size() == QSize(kStreamWidth, kStreamWidth); }));
    const QImage picture = surface->picture();
    // The height of the black bar above the picture. A stream of 320 by 240 would give (320 - 240)
    // / 2 = 40, so the pixel tested at bar / 2 lies in row 20 and the picture begins in row 40.
    const int bar = (kStreamWidth - kStreamHeight) / 2;
    EXPECT_EQ(pixelAt(picture, kStreamWidth / 2, bar / 2), qRgb(0, 0, 0));
    EXPECT_TRUE(showsQuadrants(picture, QRect(0, bar, kStreamWidth, kStreamHeight)));
    proc.stop();
}

TEST_F(MediaPort, FramesBeforeTheFirstMediaInformationAndAudioGiveNoPicture)
{
    ASSERT_TRUE(proc.open(nullptr)); // decoding without a window still reports pictures
    proc.start();
    const EncodedFrame& key = mediaPortFrames()[0];
    const uint8_t samples[64] = {};
    // InputData returns true although nothing will be shown: its result says that the frame was
    // taken, not that it was decoded.
    EXPECT_TRUE(proc.InputData(key.data.data(), key.data.size(), 0, false, CVideoPlayProc::kVideo));
    EXPECT_TRUE(proc.InputData(samples, sizeof samples, 0, true, CVideoPlayProc::kAudio));
    EXPECT_FALSE(proc.startAudioCapture(1, nullptr, nullptr));
    proc.setVideoSize(kStreamWidth, kStreamHeight);
    EXPECT_TRUE(proc.InputData(key.data.data(), key.data.size(), 0, true, CVideoPlayProc::kVideo));
    ASSERT_TRUE(eventually([&] { return counter.count == 1; }));
    proc.stop();
    // Asked again after the stop, so that a late picture from the earlier frame or the audio would
    // be noticed.
    EXPECT_EQ(counter.count, 1);
}

TEST_F(MediaPort, AnOddSizeGivesNoPicture)
{
    ASSERT_TRUE(proc.open(surface));
    proc.start();
    // An odd width, given a stream of even width, is refused without an error: InputData still
    // accepts the frame.
    proc.setVideoSize(kStreamWidth + 1, kStreamHeight);
    const EncodedFrame& key = mediaPortFrames()[0];
    EXPECT_TRUE(proc.InputData(key.data.data(), key.data.size(), 0, true, CVideoPlayProc::kVideo));
    // A new size takes effect for the next frame, without opening or starting the port again.
    proc.setVideoSize(kStreamWidth, kStreamHeight);
    EXPECT_TRUE(proc.InputData(key.data.data(), key.data.size(), 0, true, CVideoPlayProc::kVideo));
    ASSERT_TRUE(eventually([&] { return counter.count == 1; })); // only the second one
    proc.stop();
    EXPECT_EQ(counter.count, 1);
}

TEST(MediaPortLife, OpeningTwiceLeavesOnePort)
{
    // The count covers the whole process, so the test compares with what was there before and not
    // with fixed numbers.
    const int before = MEDIA_PLAY_PortCount();
    {
        CVideoPlayProc proc;
        ASSERT_TRUE(proc.open(nullptr));
        ASSERT_TRUE(proc.open(nullptr));
        EXPECT_EQ(MEDIA_PLAY_PortCount(), before + 1);
    }
    EXPECT_EQ(MEDIA_PLAY_PortCount(), before);
}

TEST(MediaPortLife, ObserversAreDetachedWhenTheWrapperGoes)
{
    // Declared outside the inner scope so that it outlives proc, whose destructor has to call
    // detach on it.
    PictureCounter counter;
    {
        CVideoPlayProc proc;
        proc.attach(&counter);
    }
    EXPECT_TRUE(counter.detached);
}

TEST(MediaPortLife, StoppingAndDestroyingWhileFramesArriveIsClean)
{
    ensureGuiApp();
    // Rounds 0 and 2 stop the port while frames arrive; round 1 skips the stop and goes straight
    // to destroying a running port.
    for (int round = 0; round < 3; ++round) {
        auto surface = std::make_shared<VideoSurface>();
        auto proc = std::make_unique<CVideoPlayProc>();
        ASSERT_TRUE(proc->open(surface));
        proc->start();
        proc->setVideoSize(kStreamWidth, kStreamHeight);
        std::atomic<bool> feeding{true};
        std::atomic<int> accepted{0};
        std::thread feeder([&] {
            for (size_t i = 0; feeding; i = (i + 1) % mediaPortFrames().size()) {
                const EncodedFrame& f = mediaPortFrames()[i];
                // The bool counts as 0 or 1, so accepted is the number of frames the port took;
                // those refused after a stop add nothing.
                accepted += proc->InputData(f.data.data(), f.data.size(), 0, f.key, CVideoPlayProc::kVideo);
            }
        });
        ASSERT_TRUE(eventually([&] { return accepted > 30 * (round + 1); }));
        if (round % 2 == 0)
            proc->stop(); // the stream closes while the feeder goes on
        // The feeder uses proc without owning it, so it has to be told to end and be joined before
        // proc is destroyed.
        feeding = false;
        feeder.join();
        proc.reset(); // the port's thread may still be decoding what waits
    }
}

} // namespace
