// The depacketiser with a real H.264 stream: access units rebuilt from single NAL units and FU-A
// fragments and handed on at the next timestamp wherever the clock starts, key frames with media
// information; RTCP and audio channels, headers with CSRC lists, extensions and padding, audio
// frames, and a frozen timestamp.

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "RtpPackets.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zyn::test;

namespace {

// The static is encoded once, on the first call, and shared by the tests as constant data. They
// use frames 0 to 2, so three frames are the least this may hold.
const std::vector<EncodedFrame>& frames()
{
    static const std::vector<EncodedFrame> encoded = encodeQuadrants("libx264", 3, 10);
    return encoded;
}

// The access unit the receiver should hand on: each NAL unit after a 4-byte start code.
Bytes annexB(const EncodedFrame& frame)
{
    Bytes out;
    for (const Bytes& nal : nalUnitsOf(frame)) {
        // nalUnitsOf() has removed the encoder's own start codes, which may be three or four bytes
        // long, so the expected unit has the four-byte form throughout.
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// The RTP packets of one frame at `timestamp`, fragments no larger than 300 bytes.
std::vector<Bytes> packetsOf(const EncodedFrame& frame, RtpShape shape)
{
    // The packets of a frame share one timestamp and do not set the RTP marker bit. The receiver
    // can therefore learn that the access unit is complete only from the next timestamp. `shape`
    // is a copy, so counting its sequence up does not reach the caller.
    std::vector<Bytes> out;
    for (const Bytes& nal : nalUnitsOf(frame))
        for (const Bytes& payload : nalPayloads(nal, 300)) {
            out.push_back(rtpPacket(payload, shape));
            ++shape.sequence;
        }
    return out;
}

// The packets go straight to the depacketiser on the test's thread, past the queue and the packet
// thread, so results can be checked as soon as this returns.
void feed(RecordingReceiver& r, const std::vector<Bytes>& packets, uint8_t channel = 0)
{
    for (const Bytes& p : packets)
        r.onRtpPacket(p.data(), p.size(), channel);
}

TEST(Depacketiser, KeyFrameHandedOnceWithMediaInformationAtTheNextTimestamp)
{
    ASSERT_TRUE(frames().front().key);
    const auto key = packetsOf(frames()[0], {.timestamp = 3000});
    ASSERT_GT(key.size(), nalUnitsOf(frames()[0]).size()) << "the key frame should need FU-A fragments";
    RecordingReceiver r;
    feed(r, key);
    // The picture size is known from the key frame's packets before the unit itself is handed on,
    // so the size must not wait for the next timestamp.
    EXPECT_TRUE(r.handed().empty());
    EXPECT_EQ(r.size(), std::make_pair(kStreamWidth, kStreamHeight));

    // The jump to sequence 100 leaves a gap after the key frame's packets; the unit must still be
    // handed on whole.
    feed(r, packetsOf(frames()[1], {.timestamp = 6000, .sequence = 100}));
    ASSERT_EQ(r.handed().size(), 1u);
    EXPECT_EQ(r.handed()[0].bytes, annexB(frames()[0]));
    EXPECT_TRUE(r.handed()[0].withMediaInfo);
    EXPECT_EQ(r.handed()[0].kind, RtpReceiver::kVideo);

    feed(r, packetsOf(frames()[2], {.timestamp = 9000, .sequence = 200}));
    ASSERT_EQ(r.handed().size(), 2u);
    EXPECT_EQ(r.handed()[1].bytes, annexB(frames()[1]));
    EXPECT_FALSE(r.handed()[1].withMediaInfo);
}

// Channels 1 and 3 are the RTCP partners of video on 0 and audio on 2. The packets are ones that
// would yield a frame on the even channels, so the channel number alone must keep them out.
TEST(Depacketiser, RtcpAndAudioChannelsNeverReachThePort)
{
    RecordingReceiver r;
    for (uint8_t channel : {uint8_t{1}, uint8_t{3}}) {
        feed(r, packetsOf(frames()[0], {.timestamp = 3000}), channel);
        feed(r, packetsOf(frames()[1], {.timestamp = 6000}), channel);
        // Two audio packets are needed, because the first would only set the clock even on the
        // right channel.
        feed(r,
             {rtpPacket(Bytes(160, 0xD5), {.payloadType = 0, .timestamp = 1}),
              rtpPacket(Bytes(160, 0xD5), {.payloadType = 0, .timestamp = 161})},
             channel);
    }
    EXPECT_TRUE(r.handed().empty());
    EXPECT_EQ(r.size(), std::make_pair(0, 0));
}

// This is the whole path: feedInterleaved() queues the packets, the packet thread takes them from
// the queue, and the result arrives in InputData() on that thread. Hence the polling instead of a
// direct check.
TEST(Depacketiser, TheInterleavedRoadEndsAtThePortThroughThePacketThread)
{
    RecordingReceiver r;
    r.startReceiving();
    for (const auto& [frame, ts] : {std::pair{0, 3000u}, {1, 6000u}})
        for (const Bytes& p : packetsOf(frames()[frame], {.timestamp = ts})) {
            const Bytes f = interleaved(0, p);
            r.feedInterleaved(f.data(), f.size());
        }
    const bool handed = zyn::test::eventually([&r] { return !r.handed().empty(); });
    // The thread is stopped before the ASSERT, which may leave the test early while `r` is still
    // being used.
    r.stopReceiving();
    ASSERT_TRUE(handed);
    EXPECT_EQ(r.handed()[0].bytes, annexB(frames()[0]));
}

struct ShapeRow
{
    const char* name;
    RtpShape shape;
};

void PrintTo(const ShapeRow& row, std::ostream* os)
{
    *os << row.name;
}

// The payload starts at 12 bytes plus 4 per CSRC entry and, with an extension, 4 plus 4 per word.
// Fifteen entries, the most the four-bit count can hold, give 72; one entry with two words gives
// 12 + 4 + 4 + 8 = 28. An empty extension still takes its own 4 bytes.
const ShapeRow kShapeRows[] = {
    {"plain header", {}},
    {"two CSRC", {.csrcCount = 2}},
    {"fifteen CSRC", {.csrcCount = 15}},
    {"extension of 3 words", {.extensionWords = 3}},
    {"empty extension", {.extensionWords = 0}},
    {"CSRC and extension", {.csrcCount = 1, .extensionWords = 2}},
    {"padding", {.padding = 7}},
};

class HeaderShapes : public testing::TestWithParam<ShapeRow>
{};

TEST_P(HeaderShapes, DecodeToTheSameAccessUnit)
{
    RtpShape shape = GetParam().shape;
    RecordingReceiver r;
    shape.timestamp = 3000;
    feed(r, packetsOf(frames()[0], shape));
    shape.timestamp = 6000;
    // Both frames start again at the same sequence number, so the timestamp alone separates them.
    feed(r, packetsOf(frames()[1], shape));
    ASSERT_EQ(r.handed().size(), 1u);
    EXPECT_EQ(r.handed()[0].bytes, annexB(frames()[0]));
    EXPECT_EQ(r.size(), std::make_pair(kStreamWidth, kStreamHeight));
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderShapes, testing::ValuesIn(kShapeRows), RowName());

// Where a stream's clocks start: RTP timestamps may take any value, 0 and a wrap through it too.
struct ClockRow
{
    const char* name;
    uint32_t videoStart;
    uint32_t audioStart;
};

void PrintTo(const ClockRow& row, std::ostream* os)
{
    *os << row.name;
}

// The second row wraps: its frames have the timestamps 2^32 - 3600, 0 and 3600. Together with the
// first row it shows that 0 is an ordinary timestamp and cannot stand for "none yet".
const ClockRow kClockRows[] = {
    {"from zero", 0, 0},
    {"through zero", 0u - 3600, 0u - 160},
    {"from elsewhere", 3000, 7000},
};

class ClockStarts : public testing::TestWithParam<ClockRow>
{};

TEST_P(ClockStarts, EachAccessUnitAndAudioFrameIsHandedAlone)
{
    const ClockRow& row = GetParam();
    RecordingReceiver r;
    const Bytes samples(160, 0x55);
    // The third frame only pushes out the second, so three frames give two video units. Audio also
    // gives two, but there it is the first packet that is held back.
    for (uint32_t i = 0; i < 3; ++i) {
        feed(r,
             packetsOf(frames()[i], {.timestamp = row.videoStart + 3600 * i, .sequence = uint16_t(100 * i)}));
        const Bytes audio = rtpPacket(samples, {.payloadType = 8, .timestamp = row.audioStart + 160 * i});
        r.onRtpPacket(audio.data(), audio.size(), 2);
    }
    std::vector<Bytes> video;
    size_t audio = 0;
    for (const Handed& h : r.handed()) {
        if (h.kind == RtpReceiver::kVideo)
            video.push_back(h.bytes);
        audio += h.kind == RtpReceiver::kAudio;
    }
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0], annexB(frames()[0]));
    EXPECT_EQ(video[1], annexB(frames()[1]));
    EXPECT_EQ(audio, 2u) << "all but the first, which only sets the clock";
}

INSTANTIATE_TEST_SUITE_P(Rows, ClockStarts, testing::ValuesIn(kClockRows), RowName());

TEST(Depacketiser, AHeaderLongerThanThePacketIsDropped)
{
    RecordingReceiver r;
    Bytes p = rtpPacket(Bytes{0x65, 1, 2}, {.extensionWords = 1});
    // Bytes 12 to 15 are the extension's header, its length in the last two. The claimed header is
    // 12 + 4 + 800 = 816 bytes long, far past the end of the packet.
    p[14] = 0;
    p[15] = 200; // 200 extension words in a 23-byte packet
    r.onRtpPacket(p.data(), p.size(), 0);
    // The new timestamp would push out whatever the first packet had left behind, so an empty
    // result shows that nothing of it was kept.
    Bytes next = rtpPacket(Bytes{0x41, 1, 2}, {.timestamp = 9000});
    r.onRtpPacket(next.data(), next.size(), 0);
    EXPECT_TRUE(r.handed().empty());
}

TEST(Depacketiser, TheFirstAudioPacketOnlySetsTheClock)
{
    RecordingReceiver r;
    const Bytes samples(160, 0x55);
    for (uint32_t i = 0; i < 3; ++i) {
        // The payload types are 0, 8, 0 at timestamps 160, 320 and 480. The two packets handed on
        // thus differ in type, yet both must come with the same four bytes in front.
        const Bytes p =
            rtpPacket(samples, {.payloadType = uint8_t(i == 1 ? 8 : 0), .timestamp = 160 * (i + 1)});
        r.onRtpPacket(p.data(), p.size(), 2);
    }
    // This packet has a new timestamp but 637 bytes of samples; it must add nothing, so the count
    // stays at 2.
    const Bytes tooLong = rtpPacket(Bytes(637, 0x55), {.payloadType = 0, .timestamp = 640});
    r.onRtpPacket(tooLong.data(), tooLong.size(), 2);
    const auto handed = r.handed();
    ASSERT_EQ(handed.size(), 2u);
    Bytes expected{0x00, 0x01, 0xA0, 0x00};
    expected.insert(expected.end(), samples.begin(), samples.end());
    for (const Handed& h : handed) {
        EXPECT_EQ(h.bytes, expected);
        EXPECT_EQ(h.kind, RtpReceiver::kAudio);
        EXPECT_TRUE(h.withMediaInfo);
    }
}

TEST(Depacketiser, AFrozenTimestampStopsAtEightMebibytes)
{
    RecordingReceiver r;
    Bytes slice(1400, 0x9A);
    slice[0] = 0x41; // a non-IDR slice
    const Bytes p = rtpPacket(slice, {.timestamp = 3000});
    // Enough packets to pass the limit by about a hundred: for 8 MiB that is 5991 + 100 = 6091
    // packets of 1400 bytes.
    const size_t packets = RtpReceiver::kMaxAccessUnit / slice.size() + 100;
    for (size_t i = 0; i < packets; ++i)
        r.onRtpPacket(p.data(), p.size(), 0);
    // The bound is on the buffer's capacity, not on its content, and leaves two growth steps of
    // room above the limit.
    EXPECT_LE(r.frameCapacity(), RtpReceiver::kMaxAccessUnit + 2 * RtpReceiver::kFrameStep);

    // The overgrown unit is dropped; the stream goes on with the next timestamp.
    feed(r, packetsOf(frames()[0], {.timestamp = 6000}));
    feed(r, packetsOf(frames()[1], {.timestamp = 9000}));
    ASSERT_EQ(r.handed().size(), 1u);
    EXPECT_EQ(r.handed()[0].bytes, annexB(frames()[0]));
}

} // namespace
