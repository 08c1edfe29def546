// The interleaved parser: frames split anywhere, several in one read, RTSP replies between
// frames, and bytes that are neither, which are skipped without a loop.

#include "../support/NamedRows.h"
#include "RtpPackets.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace zyn::test;

namespace {

// The defaulted comparison lets a test compare whole vectors, so order, channel and content are
// checked at once.
struct Queued
{
    uint8_t channel;
    Bytes bytes;
    bool operator==(const Queued&) const = default;
};

void PrintTo(const Queued& q, std::ostream* os)
{
    *os << "channel " << int(q.channel) << ", " << q.bytes.size() << " bytes";
}

// The two packets differ in channel, length and fill, so a mix-up shows. With the 4-byte prefix
// the frames are 24 and 34 bytes long. These constants are built in the order written, and the row
// table uses them, so they must stay above it.
const Bytes kPacketA(20, 0x11);
const Bytes kPacketB(30, 0x22);
const Bytes kFrameA = interleaved(0, kPacketA);
const Bytes kFrameB = interleaved(2, kPacketB);
const std::string kReply = "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12345678\r\n\r\n";

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// head() and tail() with the same `n` cut a text into two parts that join up again. `n` must not
// be larger than the size.
Bytes head(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes tail(const Bytes& b, size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(n), b.end());
}

// Each element of `reads` is one call of feedInterleaved(), and incompleteAtEnd is what the last
// call returns.
struct ReadRow
{
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Queued> queued;
    std::string reply;
    bool incompleteAtEnd;
};

void PrintTo(const ReadRow& row, std::ostream* os)
{
    *os << row.name;
}

const Queued kA{0, kPacketA};
const Queued kB{2, kPacketB};

// A cut at 26 falls two bytes into the second frame's header, as the first frame is 24 bytes long;
// 9 bytes of frame B are its header and 5 of 30 packet bytes. In the row with "xy$" the rest of
// the frame comes without its own '$', so the one at the end of the first read has to start it. A
// length of 0 is still a frame and is queued as an empty packet, while 0x05E8 = 1512 is refused
// and skipped.
const ReadRow kReadRows[] = {
    {"whole frame", {kFrameA}, {kA}, "", false},
    {"split after 1 header byte", {head(kFrameA, 1), tail(kFrameA, 1)}, {kA}, "", false},
    {"split after 2 header bytes", {head(kFrameA, 2), tail(kFrameA, 2)}, {kA}, "", false},
    {"split after 3 header bytes", {head(kFrameA, 3), tail(kFrameA, 3)}, {kA}, "", false},
    {"split inside the body", {head(kFrameA, 10), tail(kFrameA, 10)}, {kA}, "", false},
    {"header bytes one read each",
     {head(kFrameA, 1), Bytes{kFrameA[1]}, Bytes{kFrameA[2]}, tail(kFrameA, 3)},
     {kA},
     "",
     false},
    {"two frames in one read", {kFrameA + kFrameB}, {kA, kB}, "", false},
    {"second header split", {head(kFrameA + kFrameB, 26), tail(kFrameA + kFrameB, 26)}, {kA, kB}, "", false},
    {"frame cut short at the end", {kFrameA + head(kFrameB, 9)}, {kA}, "", true},
    {"header cut short at the end", {kFrameA + head(kFrameB, 2)}, {kA}, "", true},
    {"reply after media reaches the hook", {kFrameA + text(kReply)}, {kA}, kReply, false},
    {"reply between frames", {kFrameA + text(kReply) + kFrameB}, {kA, kB}, kReply, false},
    {"reply split across reads",
     {text(kReply.substr(0, 2)), text(kReply.substr(2, 20)), text(kReply.substr(22)) + kFrameA},
     {kA},
     kReply,
     false},
    {"garbage skipped to the next frame", {text("garbage 1234") + kFrameA}, {kA}, "", false},
    {"garbage only", {text("no frames in here at all")}, {}, "", false},
    {"length 1512 is no header", {Bytes{'$', 0, 0x05, 0xE8} + text("junk") + kFrameB}, {kB}, "", false},
    {"a $ inside a refused header restarts it", {text("xy$"), tail(kFrameA, 1)}, {kA}, "", false},
    {"empty frame", {Bytes{'$', 0, 0, 0} + kFrameB}, {{0, {}}, kB}, "", false},
};

class InterleavedReads : public testing::TestWithParam<ReadRow>
{};

TEST_P(InterleavedReads, QueueThePacketsAndHandRepliesOn)
{
    const ReadRow& row = GetParam();
    RecordingReceiver receiver;
    bool incomplete = false;
    // The result is overwritten by each read, so it is the state after the last one that is
    // compared.
    for (const Bytes& read : row.reads)
        incomplete = receiver.feedInterleaved(read.data(), read.size());
    std::vector<Queued> queued;
    Queued q;
    // The packet thread is not started here, so the packets stay in the queue until this loop
    // takes them, oldest first.
    while (receiver.takeQueued(q.bytes, q.channel))
        queued.push_back(q);
    EXPECT_EQ(queued, row.queued);
    EXPECT_EQ(receiver.replyText(), row.reply);
    EXPECT_EQ(incomplete, row.incompleteAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Rows, InterleavedReads, testing::ValuesIn(kReadRows), RowName());

TEST(InterleavedQueue, KeepsTheNewest4096Packets)
{
    RecordingReceiver receiver;
    for (uint32_t i = 0; i < 4100; ++i) {
        // The packet carries its number in two bytes. Of the 4100 packets the oldest four, 0 to 3,
        // are pushed out, so the first one left is number 4, the bytes 0 and 4.
        const Bytes frame = interleaved(0, Bytes{uint8_t(i >> 8), uint8_t(i)});
        receiver.feedInterleaved(frame.data(), frame.size());
    }
    EXPECT_EQ(receiver.queuedPackets(), 4096u);
    Bytes first;
    uint8_t channel = 0;
    ASSERT_TRUE(receiver.takeQueued(first, channel));
    EXPECT_EQ(first, (Bytes{0, 4}));
}

} // namespace
