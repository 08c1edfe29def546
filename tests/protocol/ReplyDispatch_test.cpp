// Packets a device sends on its own, injected into a live connection: what the device object
// reports and what it keeps.
#include "ReplyFixture.h"

#include "../support/NamedRows.h"

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// Injects packets into a live connection and checks the events the device object reports, the
// values it stores and whether it signals its command event. Most tests inject a packet, let the
// connection settle and then compare the collected events or read the state through the object or
// its probe. Packets are built with a 16-byte header followed by data, and several tests falsify
// or shorten one part to show that lengths are bounded by the bytes that arrived. Where the
// command event matters, it is reset before the injection so that an earlier signal cannot decide
// the result.
class Dispatch : public ReplyTest
{};

TEST_F(Dispatch, LinkLossReportsEventOneAndSetsBothStatesButNotTheCommandEvent)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    CNetDVSDeviceProbe::commandEvent(*device).reset();
    fleet->closeDataConnections(0);
    ASSERT_TRUE(seen.waitFor([](const auto& all) { return !all.empty(); }, 5s));
    EXPECT_EQ(seen.all().front().event, CNetDVSDevice::kEventLinkLost);
    EXPECT_EQ(seen.all().front().length, -1);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
    // The command state starts at 0, so a caller can tell a lost link by 4 even though the command
    // event is not set.
    EXPECT_EQ(device->CommandState(), 4);
    // A wait of 0 only looks at the event; it was reset above, so a signal here could come only
    // from the link loss.
    EXPECT_NE(CNetDVSDeviceProbe::commandEvent(*device).wait(0), Event::kSignalled);
}

TEST_F(Dispatch, StatusPacketReportsTheMappedDeviceError)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    inject(0x0100020D, word(3));
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, CNetDVSDevice::kEventStatus);
    EXPECT_EQ(got[0].length, -1);
    // Device error 3 becomes 19, the same mapping as for a refused login.
    EXPECT_EQ(got[0].status, 19);
}

TEST_F(Dispatch, EventSwitchRepliesRaiseEventTwoWithTheirMarkAndWords)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    inject(0x01000B01, word(7) + word(8));
    inject(0x01000B02, word(9)); // the second word is missing: 0
    const auto got = settle();
    ASSERT_EQ(got.size(), 2u);
    // Copies at most 12 bytes into three zeroed words, so a short event shows zeros instead of
    // reading past its data.
    const auto words = [](const Seen& s) {
        std::vector<uint32_t> w(3);
        std::memcpy(w.data(), s.data.data(), std::min<size_t>(s.data.size(), 12));
        return w;
    };
    EXPECT_EQ(got[0].event, CNetDVSDevice::kEventSwitch);
    EXPECT_EQ(got[0].length, 12);
    // The first word is a mark that depends on the reply code, 128 for 0x01000B01 and 64 for
    // 0x01000B02; the packet's own words follow.
    EXPECT_EQ(words(got[0]), (std::vector<uint32_t>{128, 7, 8}));
    EXPECT_EQ(got[1].event, CNetDVSDevice::kEventSwitch);
    EXPECT_EQ(words(got[1]), (std::vector<uint32_t>{64, 9, 0}));
}

// Each pair of codes writes to one shared value, so the latest packet wins whichever code it used.
// Errors are mapped on the way, 1 to 20 and 5 to 8, while 22 is kept; percentages are stored as
// sent.
TEST_F(Dispatch, BothFailureCodesSetTheUpgradeErrorAndBothPercentCodesTheProgress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    EXPECT_EQ(device->GetUpgradeProgress(), -1);
    inject(0x01000801, word(1));
    settle();
    EXPECT_EQ(device->GetUpgradeError(), 20);
    inject(0x01000A03, word(22));
    settle();
    EXPECT_EQ(device->GetUpgradeError(), 22);
    inject(0x01000802, word(40));
    settle();
    EXPECT_EQ(device->GetUpgradeProgress(), 40);
    inject(0x01000A04, word(55));
    settle();
    EXPECT_EQ(device->GetUpgradeProgress(), 55);
    inject(0x01000A03, word(5));
    settle();
    EXPECT_EQ(device->GetUpgradeError(), 8);
}

struct SignalRow
{
    const char* name;
    uint32_t code;
    // Built with an explicit length, because a plain literal would end at its first zero byte.
    std::string data;
    int stored;
};
void PrintTo(const SignalRow& row, std::ostream* os)
{
    *os << row.name;
}
// Values are little-endian signed words, so four 0xff bytes read as -1. A word with only two of
// its bytes, 07 00, reads as 0 and not as 7.
const SignalRow kSignalRows[] = {
    {"upgrade mode", 0x01000A06, std::string("\x01\0\0\0", 4), 1},
    {"format result", 0x01000505, std::string("\x05\0\0\0", 4), 5},
    {"activation", 0x01000211, std::string("\xff\xff\xff\xff", 4), -1},
    {"upgrade mode without data reads 0", 0x01000A06, "", 0},
    {"activation with a short word reads 0", 0x01000211, std::string("\x07\0", 2), 0},
};

class SignalTable : public ReplyTest, public ::testing::WithParamInterface<SignalRow>
{};

TEST_P(SignalTable, StoresTheValueAndSetsTheCommandEvent)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SignalRow& row = GetParam();
    start();
    // Starting from 255 makes a stored 0 visible: in the rows that expect 0, an untouched value
    // would otherwise look the same.
    CNetDVSDeviceProbe::presetReply(*device, row.code, 255);
    CNetDVSDeviceProbe::commandEvent(*device).reset();
    inject(row.code, row.data);
    // Waiting on the event instead of settling also checks the order: the value must already be
    // stored when the waiter wakes up.
    EXPECT_EQ(CNetDVSDeviceProbe::commandEvent(*device).wait(5000), Event::kSignalled);
    EXPECT_EQ(device->ReplyValue(row.code), row.stored);
}

INSTANTIATE_TEST_SUITE_P(Rows, SignalTable, ::testing::ValuesIn(kSignalRows), RowName());

TEST_F(Dispatch, UnknownCodeChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    CNetDVSDeviceProbe::commandEvent(*device).reset();
    inject(0x01000999, word(1) + word(2) + word(3));
    // Differs from the upgrade mode reply 0x01000A06 only in the top byte, so the value under that
    // reply code must stay 0.
    inject(0x00000A06, word(1)); // a request code, not a reply
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(device->CommandState(), 0);
    EXPECT_EQ(device->ReplyValue(0x01000999), 0);
    EXPECT_EQ(device->ReplyValue(0x01000A06), 0);
    EXPECT_EQ(device->GetUpgradeProgress(), -1);
    EXPECT_NE(CNetDVSDeviceProbe::commandEvent(*device).wait(0), Event::kSignalled);
}

TEST_F(Dispatch, StateRepliesAndDataLengthCappedByThePacket)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // The third word, 6, is the only one of the three that is not zero; the reply leads to command
    // state 3.
    inject(0x01000402, word(0) + word(0) + word(6));
    settle();
    EXPECT_EQ(device->CommandState(), 3);
    inject(0x01000507);
    settle();
    EXPECT_EQ(device->CommandState(), 2);
    // A header that announces 1000 data bytes where 5 follow: the block holds the 5.
    std::string lying = devsim::dataCommandPacket(0x01000406, "abcde");
    // Bytes 12 to 15 of the header hold the data length.
    lying.replace(12, 4, word(1000));
    injectRaw(lying);
    settle();
    const auto block = CNetDVSDeviceProbe::secondBlock(*device);
    EXPECT_EQ(std::string(block.begin(), block.end()), "abcde");
    // Thirteen bytes are three words and a single byte. The slots do not follow the packet order:
    // slot 2 gets the last byte, 0x0d, and slot 3 the third word, 0x0c.
    inject(0x01000301, std::string("\x0a\0\0\0\x0b\0\0\0\x0c\0\0\0\x0d", 13));
    settle();
    EXPECT_EQ(CNetDVSDeviceProbe::value(*device, 0), 0x0a);
    EXPECT_EQ(CNetDVSDeviceProbe::value(*device, 1), 0x0b);
    EXPECT_EQ(CNetDVSDeviceProbe::value(*device, 2), 0x0d);
    EXPECT_EQ(CNetDVSDeviceProbe::value(*device, 3), 0x0c);
    EXPECT_EQ(CNetDVSDeviceProbe::value(*device, 4), 128);
}

TEST_F(Dispatch, PacketUnderSixteenBytesIsDropped)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // This code raises a switch event even when words are missing, so no event means that the
    // packet was dropped for its 12 bytes and not for its empty data.
    injectRaw(devsim::dataCommandPacket(0x01000B01, "").substr(0, 12));
    EXPECT_TRUE(settle().empty());
}

// Gives every field a value of its own, so that a mix-up in the descriptor shows.
devsim::LiveFrame videoFrame(size_t size, bool key)
{
    devsim::LiveFrame f;
    f.kind = 0;
    f.codec = 3;
    f.byte2 = 9;
    f.keyFrame = key ? 1 : 0;
    f.width = 1920;
    f.height = 1080;
    // Does not fit in 32 bits, so a cut timestamp would be noticed.
    f.timestampUs = 5'123'456'789ull;
    f.word24 = 0x11111111;
    f.word28 = 0x22222222;
    for (size_t i = 0; i < size; ++i)
        f.bytes += static_cast<char>(i * 7 + 3);
    return f;
}

TEST_F(Dispatch, VideoFrameGivesEventZeroWithTheDescriptorsFields)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const devsim::LiveFrame f = videoFrame(300, true);
    injectRaw(devsim::liveFramePacket(f, profile()));
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    // The event kind is asserted before the frame is dereferenced, as other events need not carry
    // a descriptor.
    ASSERT_EQ(got[0].event, CNetDVSDevice::kEventFrame);
    EXPECT_EQ(got[0].length, -1);
    const FrameDescriptor& d = *got[0].frame;
    EXPECT_EQ(d.channel, 0u);
    EXPECT_EQ(d.dataKind, 0u);
    EXPECT_EQ(d.keyFrame, 1u);
    // 5,123,456,789 microseconds, cut to whole seconds.
    EXPECT_EQ(d.seconds, 5123u);
    EXPECT_EQ(d.frameLength, 300u);
    EXPECT_EQ(d.timestampUs, 5'123'456'789ull);
    EXPECT_EQ(d.word24, 0x11111111u);
    EXPECT_EQ(d.word28, 0x22222222u);
    EXPECT_EQ(d.byte2, 9u);
    EXPECT_EQ(d.codec, 3u);
    EXPECT_EQ(d.width, 1920u);
    EXPECT_EQ(d.height, 1080u);
    EXPECT_EQ(std::string(d.frame.begin(), d.frame.end()), f.bytes);
}

TEST_F(Dispatch, AudioFrameCarriesTheLoginWordAndKeyFlagOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    int word36 = 0;
    // The frame itself says 1920 by 1080 and no key frame, yet an audio descriptor takes its width
    // from this login value, its height as 0 and its key flag as 1.
    device->GetLoginValues(&word36, nullptr, nullptr, nullptr);
    devsim::LiveFrame f = videoFrame(64, false);
    f.kind = 1;
    injectRaw(devsim::liveFramePacket(f, profile()));
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    const FrameDescriptor& d = *got[0].frame;
    EXPECT_EQ(d.dataKind, 1u);
    EXPECT_EQ(d.keyFrame, 1u);
    EXPECT_EQ(d.width, static_cast<uint32_t>(word36));
    EXPECT_EQ(d.height, 0u);
    EXPECT_EQ(std::string(d.frame.begin(), d.frame.end()), f.bytes);
}

// This code brings no descriptor: the event carries the bare frame bytes and their count as its
// length.
TEST_F(Dispatch, OtherFramePacketGivesEventFiveWithTheFrameBytes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const devsim::LiveFrame f = videoFrame(50, true);
    injectRaw(devsim::liveFramePacket(f, profile(), 0x01000C03));
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, CNetDVSDevice::kEventOtherFrame);
    EXPECT_EQ(got[0].length, 50);
    EXPECT_EQ(got[0].data, f.bytes);
}

struct BadFrameRow
{
    const char* name;
    uint32_t code;
    size_t frameBytes;
    int64_t lengthWord; // -1: the true length
    size_t cutTo; // 0: not cut; else the packet keeps this many bytes
};
void PrintTo(const BadFrameRow& row, std::ostream* os)
{
    *os << row.name;
}
// 101 for 100 bytes is the smallest overrun; 0x7FFFFFFF is the largest signed 32-bit value, where
// adding any offset in that type would overflow.
const BadFrameRow kBadFrameRows[] = {
    {"live frame length beyond its bytes", 0x01000C01, 100, 101, 0},
    {"live frame length far beyond", 0x01000C01, 10, 0x7FFFFFFF, 0},
    {"live frame information cut", 0x01000C01, 0, -1, 16 + 39},
    {"live frame with no data", 0x01000C01, 0, -1, 16},
    {"other frame length beyond its bytes", 0x01000C03, 20, 21, 0},
    {"other frame information cut", 0x01000C03, 0, -1, 16 + 20},
};

class BadFrameTable : public ReplyTest, public ::testing::WithParamInterface<BadFrameRow>
{};

TEST_P(BadFrameTable, GivesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const BadFrameRow& row = GetParam();
    start();
    std::string packet =
        devsim::liveFramePacket(videoFrame(row.frameBytes, true), profile(), row.code, row.lengthWord);
    if (row.cutTo > 0) {
        packet.resize(row.cutTo);
        // The header is corrected to the cut size, for example 55 bytes in all announce 39, so the
        // packet is consistent and only the frame information is too short.
        packet.replace(12, 4, word(static_cast<uint32_t>(row.cutTo - 16)));
    }
    injectRaw(packet);
    EXPECT_TRUE(settle().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, BadFrameTable, ::testing::ValuesIn(kBadFrameRows), RowName());

} // namespace
} // namespace zyn::test
