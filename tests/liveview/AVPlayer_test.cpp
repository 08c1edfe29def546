// The player pipeline with real streams: frame descriptors in, pictures on a surface out; the
// size checks on what the device announces; channels the player does not serve; audio; and the
// start and stop of its two threads.

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "PlayerSupport.h"
#include "liveview/AVPlayer.h"
#include "liveview/VideoSurface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using namespace zyn;
using namespace zyn::test;

namespace {

// Drives AVPlayer through its public calls. inputFrame hands a descriptor to a channel's decoder
// queue, the threads made by start() decode and draw, and the tests look at the surface, the
// decoder, the renderer or a callback to see what came out. The Player fixture binds a new surface
// to a new player for each test, while the two parameterized suites build their own. Because
// pictures appear on other threads some time after inputFrame returns, their arrival is polled
// with eventually() and not read once.
const QRect kDisplay(0, 0, kStreamWidth, kStreamHeight);

// Twenty H.264 frames of the quadrant picture, made once per process.
const std::vector<EncodedFrame>& h264Frames()
{
    static const std::vector<EncodedFrame> frames = encodeQuadrants("libx264", 20);
    return frames;
}

// The kind says audio while the codec byte names a video codec, so a player that looked at the
// codec before the kind would be caught.
FrameDescriptor audioDescriptor()
{
    FrameDescriptor d;
    d.dataKind = kFrameKindAudio;
    d.keyFrame = 1;
    d.codec = kDecodeTypeH265; // a codec byte that would reopen a video decoder
    d.frame.assign(320, 0x55);
    d.frameLength = 320;
    return d;
}

// True when the surface shows the four quadrant colours.
bool showsQuadrants(const VideoSurface& surface)
{
    const QImage picture = surface.picture();
    // A surface that was never drawn gives a picture of another size, so this returns false before
    // pixel() could be asked for a point outside the image.
    if (picture.size() != kDisplay.size())
        return false;
    const int w = picture.width();
    const int h = picture.height();
    // The order is top left, top right, bottom left, bottom right and must match kQuadrantColours.
    // A 320 by 240 picture is sampled at (80, 60), (240, 60), (80, 180) and (240, 180), far from
    // the edges where lossy coding mixes neighbouring colours.
    const QPoint centres[4] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (size_t q = 0; q < 4; ++q)
        if (!nearColour(picture.pixel(centres[q]), rgbOf(kQuadrantColours[q]), 32))
            return false;
    return true;
}

class Player : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureGuiApp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // h264Frames()[0] without checking that the encoder worked.
        ASSERT_EQ(h264Frames().size(), 20u);
        m_player.setDisplay(m_surface, kDisplay);
    }

    // Feeds the frames at about the pace the decode loop takes them.
    void feed(const std::vector<EncodedFrame>& frames, uint32_t codec, uint32_t channel = 0)
    {
        for (const EncodedFrame& frame : frames) {
            const FrameDescriptor d = videoDescriptor(frame, codec, kStreamWidth, kStreamHeight, channel);
            EXPECT_TRUE(m_player.inputFrame(&d, -1));
            // The decoder queue is bounded: twenty frames sent without a pause to a channel nobody
            // decodes leave only 11. The pause gives the decode loop time to take frames before
            // the oldest are dropped.
            std::this_thread::sleep_for(12ms);
        }
    }

    std::shared_ptr<VideoSurface> m_surface = std::make_shared<VideoSurface>();
    // Declared after the surface, so the player is destroyed first, while the fixture still holds
    // the surface it draws on.
    AVPlayer m_player;
};

TEST_F(Player, StopOnAStoppedPlayerReturnsAtOnce)
{
    const auto begin = std::chrono::steady_clock::now();
    m_player.stop();
    m_player.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 100ms);
    EXPECT_EQ(m_player.decodeThreadId(), 0);
    EXPECT_EQ(m_player.renderer()->targetCount(), 0u);
}

// Both ids must be non-zero before the second start, or the comparisons after it would also pass
// with no thread running. Equal ids then show that the running threads were kept, and stop() sets
// both back to 0.
TEST_F(Player, ASecondStartMakesNoSecondThread)
{
    m_player.start();
    const int32_t decode = m_player.decodeThreadId();
    const int32_t render = m_player.renderThreadId();
    ASSERT_NE(decode, 0);
    ASSERT_NE(render, 0);
    m_player.start();
    EXPECT_EQ(m_player.decodeThreadId(), decode);
    EXPECT_EQ(m_player.renderThreadId(), render);
    m_player.stop();
    EXPECT_EQ(m_player.decodeThreadId(), 0);
    EXPECT_EQ(m_player.renderThreadId(), 0);
}

// The refused frame must leave no trace on channel 0: no format is stored, and the same channel
// then takes its format from the first properly sized frame and plays on.
TEST_F(Player, AWidthOfZeroSetsNoFormatAndTheNextSizedPictureIsShown)
{
    FrameDescriptor first = videoDescriptor(h264Frames()[0], kDecodeTypeH264, 0, kStreamHeight);
    EXPECT_FALSE(m_player.inputFrame(&first, -1));
    PictureFormat format;
    EXPECT_FALSE(m_player.getInputFormat(0, format));

    m_player.start();
    feed(h264Frames(), kDecodeTypeH264);
    ASSERT_TRUE(m_player.getInputFormat(0, format));
    EXPECT_EQ(format.width, kStreamWidth);
    EXPECT_EQ(format.height, kStreamHeight);
    EXPECT_TRUE(eventually([&] { return showsQuadrants(*m_surface); }, 5s));
    QRect output;
    EXPECT_TRUE(m_player.getOutputSize(0, output));
    EXPECT_EQ(output, kDisplay);
}

struct SizeRow
{
    const char* name;
    int width;
    int height;
};

// GoogleTest finds this overload by the type of the row and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const SizeRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each row spoils one side and keeps a usable value for the other, so a refusal can only come from
// the side named.
const SizeRow kDroppedSizes[] = {
    {"width 0", 0, 240},           {"height 0", 320, 0},
    {"width 100000", 100000, 240}, {"height 100000", 320, 100000},
    {"negative width", -320, 240}, {"one above the limit", kMaxPictureSide + 1, 240},
};

class DroppedSize : public testing::TestWithParam<SizeRow>
{};

// The player is never started, so the false result comes from inputFrame itself, on the caller's
// thread.
TEST_P(DroppedSize, TheFrameIsDroppedBeforeAnyDecoder)
{
    AVPlayer player;
    const FrameDescriptor d =
        videoDescriptor(h264Frames()[0], kDecodeTypeH264, GetParam().width, GetParam().height);
    EXPECT_FALSE(player.inputFrame(&d, -1));
    PictureFormat format;
    EXPECT_FALSE(player.getInputFormat(0, format)) << "no decoder was made";
}

INSTANTIATE_TEST_SUITE_P(Rows, DroppedSize, testing::ValuesIn(kDroppedSizes), RowName());

TEST_F(Player, ANullDescriptorIsRefused)
{
    // A length of 64 goes with the null pointer, so the refusal can't be put down to an empty
    // frame.
    EXPECT_FALSE(m_player.inputFrame(nullptr, 64));
}

// With a count of 1 only channel 0 is served. Frames for channel 1 are still accepted into a
// queue, but the decode loop takes none of them, so no codec is opened and no render target
// appears.
TEST_F(Player, FramesForAChannelBeyondTheCountStayBoundedAndAreNeverDecoded)
{
    m_player.setChannelCount(1).start();
    for (const EncodedFrame& frame : h264Frames()) {
        const FrameDescriptor d = videoDescriptor(frame, kDecodeTypeH264, kStreamWidth, kStreamHeight, 1);
        EXPECT_TRUE(m_player.inputFrame(&d, -1));
    }
    std::this_thread::sleep_for(100ms); // ten passes of the decode loop
    const auto decoder = m_player.getDecoder(1);
    // Twenty went in and none came out, so 11 is the bound of the queue itself.
    EXPECT_EQ(decoder->queuedCount(), 11u);
    EXPECT_EQ(decoder->codec(), nullptr) << "never opened";
    QRect rect;
    EXPECT_FALSE(m_player.getChannelRect(1, rect));
    EXPECT_EQ(m_player.renderer()->targetCount(), 0u);
}

TEST_F(Player, AudioIsQueuedButNeverDecodedAndSetsNoFormat)
{
    const FrameDescriptor audio = audioDescriptor();
    // The frames go in before start(), so the count of 5 is exact; once the decode loop runs it
    // would shrink at once.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(m_player.inputFrame(&audio, -1));
    const auto decoder = m_player.getDecoder(0);
    EXPECT_EQ(decoder->queuedCount(), 5u);
    PictureFormat format;
    EXPECT_FALSE(m_player.getInputFormat(0, format));

    m_player.start();
    EXPECT_TRUE(eventually([&] { return decoder->queuedCount() == 0; }, 5s)) << "the decode loop drops them";
    EXPECT_EQ(decoder->codec(), nullptr);
    EXPECT_EQ(m_player.renderer()->targetCount(), 0u);
}

TEST_F(Player, KeyFramesReachTheFrameCallback)
{
    std::atomic<int> keys{0};
    std::atomic<int> badSize{0};
    // The callback only counts, and the counters are atomic, because it can run on a player thread
    // while the test polls them. The expected size is two bytes for each pixel, as in packed YUY2.
    m_player.setFrameCallback([&](int channel, int width, int height, const uint8_t* bytes, size_t size) {
        ++keys;
        if (channel != 0 || width != kStreamWidth || height != kStreamHeight || !bytes
            || size != static_cast<size_t>(width) * height * 2)
            ++badSize;
    });
    m_player.start();
    feed(h264Frames(), kDecodeTypeH264);
    // A key frame every 10 of 20; a slow decode pass may drop the second from the bounded queue.
    EXPECT_TRUE(eventually([&] { return keys.load() >= 1; }, 5s));
    // Stopping first means no further callback can change the counters between the two checks, or
    // use them after they go out of scope.
    m_player.stop();
    EXPECT_LE(keys.load(), 2);
    EXPECT_EQ(badSize.load(), 0);
}

// One thread calls stop() without pause and another feeds frames while this one starts the player
// thirty times, so starts, stops and input overlap in many orders.
TEST_F(Player, StopFromAnotherThreadDuringStartIsClean)
{
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done)
            m_player.stop();
    });
    std::thread feeder([&] {
        const FrameDescriptor d = videoDescriptor(h264Frames()[0], kDecodeTypeH264);
        while (!done)
            m_player.inputFrame(&d, -1);
    });
    for (int i = 0; i < 30; ++i) {
        m_player.start();
        std::this_thread::sleep_for(2ms);
    }
    done = true;
    stopper.join();
    feeder.join();
    // The last start() may have come after the stopper's last stop(), so only this call makes the
    // final state certain.
    m_player.stop();
    EXPECT_EQ(m_player.decodeThreadId(), 0);
    EXPECT_EQ(m_player.renderer()->targetCount(), 0u);
}

TEST_F(Player, AStopFromAPlayerThreadIsRefused)
{
    std::atomic<int> calls{0};
    m_player.setDrawCallback([&](QPainter&, const QRect&) {
        // Only the first draw calls stop(); later draws just count. No frame is fed, so the
        // callback has to come from drawing passes without a picture.
        if (calls++ == 0)
            m_player.stop(); // would join its own thread
    });
    m_player.start();
    EXPECT_TRUE(eventually([&] { return calls.load() > 0; }, 5s));
    EXPECT_NE(m_player.renderThreadId(), 0) << "the render thread still runs";
    // This stop comes from the test thread and so takes effect. It must come before the end of the
    // test, because the callback refers to the local counter.
    m_player.stop();
}

struct StreamRow
{
    const char* name;
    const char* encoder;
    uint32_t codec;
};

void PrintTo(const StreamRow& row, std::ostream* os)
{
    *os << row.name;
}

const StreamRow kStreams[] = {
    {"H264", "libx264", kDecodeTypeH264},
    {"H265", "libx265", kDecodeTypeH265},
    {"MJPEG", "mjpeg", kDecodeTypeMjpeg},
};

class EndToEnd : public testing::TestWithParam<StreamRow>
{};

TEST_P(EndToEnd, EncodedFramesReachTheSurfaceWithTheQuadrantColours)
{
    // This suite doesn't use the Player fixture, so it has to set up the GUI application itself.
    ensureGuiApp();
    const std::vector<EncodedFrame> frames = encodeQuadrants(GetParam().encoder, 20);
    ASSERT_EQ(frames.size(), 20u);
    auto surface = std::make_shared<VideoSurface>();
    AVPlayer player;
    player.setDisplay(surface, kDisplay);
    player.setChannelCount(1).start();
    for (const EncodedFrame& frame : frames) {
        const FrameDescriptor d = videoDescriptor(frame, GetParam().codec);
        ASSERT_TRUE(player.inputFrame(&d, -1));
        std::this_thread::sleep_for(12ms);
    }
    EXPECT_TRUE(eventually([&] { return showsQuadrants(*surface); }, 5s));
    player.stop();
}

INSTANTIATE_TEST_SUITE_P(Rows, EndToEnd, testing::ValuesIn(kStreams), RowName());

} // namespace
