// The SHFL container: the bytes the writer lays out, and the reader on honest, short, headerless
// and lying buffers.

#include "../support/NamedRows.h"
#include "liveview/PictureFormat.h"
#include "liveview/ShflFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <ostream>

using namespace zyn;

namespace {

// Reads four bytes as a little-endian word. Nothing checks the range, so `at + 3` must lie inside
// the buffer.
uint32_t wordAt(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or
    // more would be shifted into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Bytes count up from 1, so the short payloads used here hold no zero that could pass for padding.
std::vector<uint8_t> payloadOf(size_t length)
{
    std::vector<uint8_t> p(length);
    std::iota(p.begin(), p.end(), uint8_t{1});
    return p;
}

struct ShflLayoutRow
{
    const char* name;
    size_t payload;
    bool mediaInfo;
    // 68 bytes, plus 12 with media information, plus the payload rounded up to a multiple of 4: 68
    // + 12 + 8 = 88 for the second row.
    size_t total;
    // The total less the first 44 bytes, padding included: 76 - 44 = 32.
    uint32_t body;
    size_t payloadAt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace;
// without it a failure would print the row as raw bytes.
void PrintTo(const ShflLayoutRow& row, std::ostream* os)
{
    *os << row.name;
}

const ShflLayoutRow kShflLayoutRows[] = {
    {"5 bytes padded to 8", 5, false, 76, 32, 68},
    {"5 bytes with media information", 5, true, 88, 44, 80},
    {"a multiple of 4 is not padded", 8, false, 76, 32, 68},
    {"empty payload", 0, false, 68, 24, 68},
};

class ShflLayout : public testing::TestWithParam<ShflLayoutRow>
{};

TEST_P(ShflLayout, WritesTheTablesBytesAndReadsThemBack)
{
    const ShflLayoutRow& row = GetParam();
    const auto payload = payloadOf(row.payload);
    const ShflMediaInfo info = videoMediaInfo(makeFourCc('H', '2', '6', '4'), 320, 240);
    const auto frame =
        buildShflFrame(payload, kShflVideo, row.mediaInfo ? &info : nullptr, 0x0102030405060708);

    // An assertion that ends the test, because the fixed offsets read below are only in range when
    // the size is right.
    ASSERT_EQ(frame.size(), row.total);
    EXPECT_EQ(wordAt(frame, 0), kShflMagic);
    EXPECT_EQ(frame[6], 0);
    EXPECT_EQ(frame[7], row.mediaInfo ? 1 : 0);
    EXPECT_EQ(wordAt(frame, 24), row.body);
    EXPECT_EQ(frame[44], kShflVideo);
    EXPECT_EQ(frame[45], row.mediaInfo ? 12 : 0);
    // The length stored is the unpadded one, 5 rather than 8 in the first row.
    EXPECT_EQ(wordAt(frame, 48), row.payload);
    // The 64-bit time is stored low word first. Its eight bytes all differ, so any swap shows up.
    EXPECT_EQ(wordAt(frame, 60), 0x05060708u);
    EXPECT_EQ(wordAt(frame, 64), 0x01020304u);
    for (size_t i = row.payloadAt + row.payload; i < frame.size(); ++i)
        EXPECT_EQ(frame[i], 0) << "padding byte " << i;

    // With `false` the reader works on the caller's buffer, which is why payload pointers can be
    // compared with `frame.data()`. For the empty payload the expected pointer is the end of the
    // frame, not null.
    const CFrameDataEx reader(frame.data(), frame.size(), false);
    EXPECT_EQ(reader.hasMediaInfo(), row.mediaInfo);
    EXPECT_EQ(reader.getPayload(), frame.data() + row.payloadAt);
    EXPECT_EQ(reader.getPayloadLength(), row.payload);
    EXPECT_TRUE(
        std::equal(payload.begin(), payload.end(), frame.begin() + static_cast<ptrdiff_t>(row.payloadAt)));
    EXPECT_EQ(reader.getMediaInfo() != nullptr, row.mediaInfo);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShflLayout, testing::ValuesIn(kShflLayoutRows), test::RowName());

TEST(ShflMediaInfo, VideoAndAudioBlocksHoldTheirFields)
{
    const ShflMediaInfo video = videoMediaInfo(makeFourCc('H', 'E', 'V', 'C'), 1920, 1080);
    // Width and height are little-endian 16-bit values after the four code characters: 1920 is
    // 0x0780, stored as 0x80, 0x07.
    EXPECT_EQ(video, (ShflMediaInfo{0, 0, 0, 0, 'H', 'E', 'V', 'C', 0x80, 0x07, 0x38, 0x04}));
    const ShflMediaInfo audio = audioMediaInfo(3);
    EXPECT_EQ(audio, (ShflMediaInfo{0, 1, 3, 0, 8, 0, 3, 0, 1, 0, 0, 0}));
}

TEST(ShflTime, IsTheWallClockAsAFileTime)
{
    const auto us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Microseconds times 10 gives the 100 ns ticks of a file time, and the constant moves the
    // count from the Unix epoch to the file time epoch. Reading the clock on both sides brackets
    // the call, provided the clock isn't set back meanwhile.
    const uint64_t before = uint64_t(us()) * 10 + 116444736000000000ull;
    const uint64_t time = shflTimeNow();
    const uint64_t after = uint64_t(us()) * 10 + 116444736000000000ull;
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
}

TEST(ShflReader, UnderFortyFourBytesHasTypeZeroAndNoHeader)
{
    auto frame = buildShflFrame(payloadOf(5), kShflVideo, nullptr, 0);
    frame[6] = 11;
    // The buffer is really longer and holds type 11, so the zero type below must come from the
    // stated length of 43.
    const CFrameDataEx reader(frame.data(), 43, false);
    std::array<uint8_t, kShflHeaderSize> header{};
    EXPECT_FALSE(reader.getHeader(header));
    EXPECT_EQ(reader.getFrameType(), 0);
    EXPECT_FALSE(reader.hasMediaInfo());
    EXPECT_EQ(reader.getPayload(), nullptr);
    EXPECT_EQ(reader.getPayloadLength(), 0u);
}

TEST(ShflReader, TypesElevenAndTwelveCarryThePayloadAtFortyFour)
{
    for (const uint8_t type : {uint8_t{11}, uint8_t{12}}) {
        auto frame = buildShflFrame(payloadOf(20), kShflVideo, nullptr, 0);
        CFrameDataEx reader(frame.data(), frame.size(), false);
        reader.setFrameType(type);
        EXPECT_EQ(reader.getFrameType(), type);
        EXPECT_EQ(reader.getPayload(), frame.data() + 44);
        // Everything after the first 44 bytes counts as payload, including the 24 that would
        // otherwise be the frame header: 88 - 44 = 44 for these 20 bytes.
        EXPECT_EQ(reader.getPayloadLength(), frame.size() - 44);
        EXPECT_EQ(reader.getMediaInfo(), nullptr);
        EXPECT_EQ(reader.getMediaInfoSize(), 0);
    }
}

TEST(ShflReader, ALyingFrameHeaderGivesNoPayload)
{
    const ShflMediaInfo info = videoMediaInfo(makeFourCc('H', '2', '6', '4'), 320, 240);
    auto longClaim = buildShflFrame(payloadOf(8), kShflVideo, &info, 0);
    longClaim[48] = 0xFF; // payload length 255 + ... past the buffer
    // Together the two bytes make the length 0x7F0000FF, which is still positive as a signed
    // 32-bit number.
    longClaim[51] = 0x7F;
    const CFrameDataEx a(longClaim.data(), longClaim.size(), false);
    EXPECT_EQ(a.getPayload(), nullptr);
    EXPECT_EQ(a.getPayloadLength(), 0u);
    // The media information is judged apart from the payload, so its intact 12 bytes are still
    // returned.
    EXPECT_NE(a.getMediaInfo(), nullptr);

    auto bigInfo = buildShflFrame(payloadOf(8), kShflVideo, &info, 0);
    // 68 + 200 is past the 88-byte frame. The payload starts after the media information, so it's
    // lost as well.
    bigInfo[45] = 200; // media information past the end
    const CFrameDataEx b(bigInfo.data(), bigInfo.size(), false);
    EXPECT_EQ(b.getMediaInfo(), nullptr);
    EXPECT_EQ(b.getPayload(), nullptr);
}

TEST(ShflReader, HeaderFieldsAndTheSettableValue)
{
    auto frame = buildShflFrame(payloadOf(4), kShflAudio, nullptr, 0);
    frame[8] = 7;
    frame[20] = 9;
    CFrameDataEx reader(frame.data(), frame.size(), false);
    EXPECT_EQ(reader.getHeaderFields(), (std::array<uint32_t, 4>{7, 0, 0, 9}));
    reader.setHeaderValue(0xA1B2C3D4);
    EXPECT_EQ(wordAt(frame, 36), 0xA1B2C3D4u);
    // Breaks the magic under a live reader: the fields are checked again on each call, not kept
    // from construction.
    frame[0] = 'X';
    EXPECT_EQ(reader.getHeaderFields(), (std::array<uint32_t, 4>{}));
    EXPECT_EQ(reader.getFrameType(), 0);
}

TEST(ShflReader, AnOwningCopyLivesUntilItsLastRelease)
{
    const auto frame = buildShflFrame(payloadOf(4), kShflVideo, nullptr, 0);
    auto* copy = new CFrameDataEx(frame.data(), frame.size(), true);
    EXPECT_NE(copy->getData(), frame.data());
    // The count starts at zero, so the creator must take the first reference itself. The object
    // has to come from `new`, since the last release deletes it.
    EXPECT_EQ(copy->addRef(), 1);
    EXPECT_EQ(copy->addRef(), 2);
    EXPECT_EQ(copy->getPayloadLength(), 4u);
    EXPECT_EQ(copy->release(), 1);
    EXPECT_EQ(copy->release(), 0); // deletes itself; the leak checker sees none
}

} // namespace
