// The receiving thread pushes and reads the input format while the decode thread decodes and
// opens: the queue and the formats are safe to share that way (run under ThreadSanitizer too).

#include "TestStreams.h"
#include "liveview/VideoDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zyn;
using namespace zyn::test;

namespace {

TEST(VideoDecoderThreads, PushAndFormatReadsMeetDecodeAndOpen)
{
    const auto frames = encodeQuadrants("mjpeg", 4);
    ASSERT_EQ(frames.size(), 4u);
    VideoDecoder decoder;
    decoder.setAcceptsYuy2(true);
    decoder.setInputFormat(PictureFormat{40, kStreamWidth, kStreamHeight, 1, 16});

    constexpr int kPushes = 60;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (int i = 0; i < kPushes; ++i) {
            // Alternating types make the decode thread reopen, which writes the formats.
            InputFrame record =
                pictureRecord(frames[static_cast<size_t>(i) % frames.size()], i % 2 ? kDecodeTypeMjpeg : 4);
            decoder.push(record);
            EXPECT_EQ(decoder.inputFormat().width, kStreamWidth);
            std::this_thread::yield();
        }
        done = true;
    });
    int pictures = 0;
    while (!done || decoder.queuedCount() > 0) {
        _decode_frameInfo out;
        if (decoder.decodeNext(out)) {
            ++pictures;
            EXPECT_EQ(out.data.size(), size_t{kStreamWidth} * kStreamHeight * 2);
        }
    }
    receiver.join();
    EXPECT_GT(pictures, 0);
    EXPECT_LE(pictures, kPushes / 2); // only the MJPEG records decode as pictures
}

} // namespace
