// devsim's live video: the pattern survives each encoder with its frame number readable, key
// frames come where they should (H.264 with its parameter sets in front), and a data connection
// gets frames after 0x201 for stream 1, a key frame after 0x203 and none after 0x202.

#include "devsim/LiveVideo.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PatternDecoder.h"
#include "../support/PrivateNetns.h"

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

struct CodecRow
{
    const char* name;
    devsim::LiveCodec codec;
    // The name PatternDecoder is opened with; for H.265 it is "hevc", not the row's own name.
    const char* decoder;
};
void PrintTo(const CodecRow& row, std::ostream* os)
{
    *os << row.name;
}

const CodecRow kCodecRows[] = {
    {"h264", devsim::LiveCodec::H264, "h264"},
    {"h265", devsim::LiveCodec::H265, "hevc"},
    {"mjpeg", devsim::LiveCodec::Mjpeg, "mjpeg"},
};

class EncoderTable : public testing::TestWithParam<CodecRow>
{};

TEST_P(EncoderTable, FrameNumbersSurviveAndKeyFramesComeOnTime)
{
    devsim::LiveEncoder encoder;
    devsim::LiveVideoKnobs knobs;
    // A short interval lets 25 frames cover both a regular key frame and the restart of the count
    // after a requested one.
    knobs.gop = 10;
    std::string error;
    ASSERT_TRUE(encoder.open(GetParam().codec, knobs, &error)) << error;
    PatternDecoder decoder(GetParam().decoder);
    for (uint32_t n = 0; n < 25; ++n) {
        devsim::EncodedLiveFrame frame;
        // Steps of 997 change many bits from one frame to the next, so a stale or repeated picture
        // would decode to a clearly different number. The second argument asks for a key frame, at
        // n = 13 only.
        ASSERT_TRUE(encoder.encode(n * 997 % 65536, n == 13, &frame)) << n;
        EXPECT_EQ(decoder.decode(frame.bytes), n * 997 % 65536) << n;
        // Every 10 frames, counted again from the key frame asked for at 13.
        const bool key =
            n == 0 || n == 10 || n == 13 || n == 23 || GetParam().codec == devsim::LiveCodec::Mjpeg;
        // With an interval of 10 the key frames fall on 0 and 10; the one forced at 13 moves the
        // next from 20 to 23. In MJPEG each picture stands alone, so each frame counts as one.
        if (key) {
            EXPECT_TRUE(frame.key) << n;
        }
        if (key && GetParam().codec == devsim::LiveCodec::H264) {
            ASSERT_GE(frame.bytes.size(), 5u);
            // Four bytes of start code come first, so byte 4 is the NAL header; its low five bits
            // are the type, and 7 is the sequence parameter set.
            EXPECT_EQ(frame.bytes[4] & 0x1F, 7) << "a key frame opens with its SPS";
        }
    }
}

// What the process writes on stderr while `body` runs.
std::string stderrOf(const std::function<void()>& body)
{
    platform::UniqueFd capture(memfd_create("stderr", MFD_CLOEXEC));
    // A second descriptor keeps the real stderr open while the number 2 points at the capture.
    platform::UniqueFd saved(dup(STDERR_FILENO));
    // Flushing before each switch keeps earlier text out of the capture and makes sure that the
    // body's own text gets in.
    std::fflush(stderr);
    dup2(capture.get(), STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved.get(), STDERR_FILENO);
    std::string text(4096, '\0');
    // The duplicated descriptor shares its file offset with `capture`, and writing has moved it to
    // the end, so the read names offset 0 itself. At most 4096 bytes are returned.
    const ssize_t n = pread(capture.get(), text.data(), text.size(), 0);
    // A failed read gives -1, which becomes an empty text here.
    text.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
    return text;
}

// The encoders' information lines stay quiet: a sender that works prints nothing.
TEST_P(EncoderTable, ASenderStartedAndStoppedPrintsNothing)
{
    // Atomic because the sender's callback counts while this thread polls. It is declared outside
    // the body so that it outlives the sender that refers to it.
    std::atomic<int> packets{0};
    const std::string printed = stderrOf([&] {
        // The sender is destroyed at the end of this body, before stderr is put back, so whatever
        // it prints while stopping is captured too.
        devsim::LiveSender sender(GetParam().codec, devsim::LiveVideoKnobs{}, devsim::HelloProfile{},
                                  [&](devsim::LivePacket) { ++packets; });
        sender.start();
        // Waiting for three packets makes sure that the encoder has really run before its silence
        // is judged.
        EXPECT_TRUE(eventually([&] { return packets.load() >= 3; }, 10s));
    });
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderTable, testing::ValuesIn(kCodecRows), RowName());

// Reads framed command packets off a data connection.
class DataReader
{
public:
    // Borrows the descriptor; the caller keeps it open and closes it.
    explicit DataReader(int fd) : m_fd(fd) {}
    // The next whole packet within `ms`; "" on time-out or close.
    std::string next(int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Framing is 8 bytes, the marker and a length that counts only what follows. Several
            // packets may arrive in one read, so the buffer is tried before the socket.
            if (m_in.size() >= 8) {
                int32_t length = 0;
                std::memcpy(&length, m_in.data() + 4, 4);
                // The sign is tested before the cast, since a negative length would turn into a
                // huge size.
                if (length >= 0 && m_in.size() >= 8 + static_cast<size_t>(length)) {
                    // The framing is dropped, so the offsets used by the tests count from the
                    // command code.
                    std::string packet = m_in.substr(8, static_cast<size_t>(length));
                    m_in.erase(0, 8 + static_cast<size_t>(length));
                    return packet;
                }
            }
            // Waiting in slices of 100 ms brings the loop back to its deadline, which a quiet
            // connection can therefore overrun by about one slice.
            pollfd p{m_fd, POLLIN, 0};
            char buffer[65536];
            const ssize_t n = poll(&p, 1, 100) == 1 ? read(m_fd, buffer, sizeof buffer) : 0;
            // Zero bytes mean a close only when poll reported data; after a time-out n is 0 as
            // well, but the loop goes on.
            if (n < 0 || (n == 0 && p.revents & POLLIN))
                return "";
            m_in.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        }
        return "";
    }

private:
    int m_fd;
    // Bytes beyond the packet returned last stay here for the next call, so one connection needs
    // one reader throughout.
    std::string m_in;
};

std::string framed(uint32_t code, const std::string& body)
{
    const std::string packet = devsim::dataCommandPacket(code, body);
    std::string out = "1111";
    const auto length = static_cast<int32_t>(packet.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    return out + packet;
}

// Copies instead of casting, because `at` need not be aligned. The caller must have checked that
// four bytes exist from there on.
uint32_t word(const std::string& s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(LiveSender, StreamOneSendsFramesUntilItIsClosed)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    devsim::LiveVideoKnobs knobs;
    // At 25 frames a second, 1000 frames last 40 seconds, so a key frame seen after the first can
    // only be the one asked for by 0x203.
    knobs.gop = 1000;
    fleet->setLiveVideoKnobs(0, knobs);
    const devsim::DeviceState d = fleet->device(0);
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(d.dataPort);
    inet_pton(AF_INET, d.loopback.c_str(), &a.sin_addr);
    ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    char hello[64];
    // The hello has no packet framing, so it is taken off the connection before the reader starts.
    ASSERT_EQ(read(fd.get(), hello, sizeof hello), 64);
    DataReader reader(fd.get());

    // The length is given because a plain C string would end at the first zero byte.
    const std::string stream0("\0\0\0\0", 4);
    ASSERT_GT(write(fd.get(), framed(0x201, stream0).data(), framed(0x201, stream0).size()), 0);
    // At 40 ms a frame, half a second would have brought about 12 frames if stream 0 were sending.
    EXPECT_EQ(reader.next(500), "") << "stream 0 sends nothing";

    const std::string stream1("\0\1\0\0", 4);
    ASSERT_GT(write(fd.get(), framed(0x201, stream1).data(), framed(0x201, stream1).size()), 0);
    const std::string first = reader.next();
    // The frame's own bytes start at offset 56, behind the command head and the frame's
    // description. The size is checked first because the fixed offsets below rely on it.
    ASSERT_GE(first.size(), 56u);
    EXPECT_EQ(word(first, 0), 0x01000C01u);
    EXPECT_EQ(first[16], 0) << "video";
    EXPECT_EQ(first[17], 1) << "H.264";
    EXPECT_EQ(first[19], 1) << "the first frame is a key frame";
    EXPECT_EQ(word(first, 24), 320u);
    EXPECT_EQ(word(first, 28), 240u);
    // The length word must account for exactly what follows the 56 bytes.
    EXPECT_EQ(word(first, 48), first.size() - 56);
    const std::string second = reader.next();
    ASSERT_GE(second.size(), 56u);
    EXPECT_EQ(second[19], 0);
    // One second divided by 25 is 40000 microseconds, and the difference holds only if no frame is
    // lost between the two packets.
    EXPECT_EQ(word(second, 32) - word(first, 32), 40000u) << "25 frames a second, in microseconds";

    const std::string key(4, '\1');
    ASSERT_GT(write(fd.get(), framed(0x203, key).data(), framed(0x203, key).size()), 0);
    bool keyCame = false;
    // Frames sent before the request was handled may still be on their way, so up to ten packets
    // are looked through.
    for (int i = 0; i < 10 && !keyCame; ++i) {
        const std::string p = reader.next();
        // The size test comes first, since a time-out gives an empty string that has no byte 19.
        keyCame = p.size() >= 56 && p[19] == 1;
    }
    EXPECT_TRUE(keyCame) << "0x203 makes the next frame a key frame";
    EXPECT_EQ(fleet->liveSenderCount(0), 1);
    EXPECT_FALSE(fleet->liveFramesSent(0).empty());

    ASSERT_GT(write(fd.get(), framed(0x202, stream1).data(), framed(0x202, stream1).size()), 0);
    // The write returns before the device has handled the close, so the count is polled for rather
    // than read once.
    EXPECT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 0; }, 5s));
}

} // namespace
} // namespace zyn::test
