// G.711 coding against known values of both laws, both directions, and the media port's encoding
// call, whose mode names the law.

#include "../support/NamedRows.h"
#include "liveview/G711.h"
#include "liveview/MediaPlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace zyn::test {
namespace {

// A sample, the byte each law gives it, and what each byte decodes to (the middle of its step).
struct G711Row
{
    const char* name;
    int16_t sample;
    uint8_t alaw;
    // A-law has no level at zero, so a sample of 0 comes back as 8, while mu-law gives 0 back.
    int16_t alawBack;
    uint8_t mulaw;
    int16_t mulawBack;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type.
void PrintTo(const G711Row& row, std::ostream* os)
{
    *os << row.name;
}

// The sign sits in the top bit: 1000 and -1000 give 0xFA and 0x7A in A-law, 0xCE and 0x4E in
// mu-law. The last two rows show the outermost levels, which lie short of the 16-bit limits.
const G711Row kG711Rows[] = {
    {"zero", 0, 0xD5, 8, 0xFF, 0},
    {"minus one", -1, 0x55, -8, 0x7E, -8},
    {"a thousand", 1000, 0xFA, 1008, 0xCE, 988},
    {"minus a thousand", -1000, 0x7A, -1008, 0x4E, -988},
    {"minus eight thousand", -8000, 0x0A, -8064, 0x20, -7932},
    {"the largest", 32767, 0xAA, 32256, 0x80, 32124},
    {"the smallest", -32768, 0x2A, -32256, 0x00, -32124},
};

class G711Table : public testing::TestWithParam<G711Row>
{};

TEST_P(G711Table, EncodesAndDecodesAsTheReferenceCoder)
{
    const G711Row& row = GetParam();
    EXPECT_EQ(linearToAlaw(row.sample), row.alaw);
    EXPECT_EQ(alawToLinear(row.alaw), row.alawBack);
    EXPECT_EQ(linearToMulaw(row.sample), row.mulaw);
    EXPECT_EQ(mulawToLinear(row.mulaw), row.mulawBack);
    uint8_t bytes[2] = {};
    const int16_t samples[2] = {row.sample, row.sample};
    encodeG711(G711Law::ALaw, samples, 1, bytes);
    encodeG711(G711Law::MuLaw, samples + 1, 1, bytes + 1);
    // Decodes what the buffer encoder wrote and not the bytes of the row, so a mistake in either
    // buffer direction shows in the comparison.
    int16_t back[2] = {};
    decodeG711(G711Law::ALaw, bytes, 1, back);
    decodeG711(G711Law::MuLaw, bytes + 1, 1, back + 1);
    EXPECT_EQ(back[0], row.alawBack) << "the buffer forms agree with the single ones";
    EXPECT_EQ(back[1], row.mulawBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, G711Table, testing::ValuesIn(kG711Rows), RowName());

TEST(G711, EveryByteSurvivesADecodeAndEncode)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<uint8_t>(byte);
        EXPECT_EQ(linearToAlaw(alawToLinear(b)), b) << "A-law " << byte;
        // mu-law has two zeros (0x7F and 0xFF): both decode to 0, which encodes as 0xFF.
        EXPECT_EQ(linearToMulaw(mulawToLinear(b)), b == 0x7F ? 0xFF : b) << "mu-law " << byte;
    }
}

TEST(G711, ThePortEncodesByTheModeItIsGiven)
{
    MEDIA_PLAY_PORT port = nullptr;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    const int16_t samples[2] = {1000, -32768};
    uint8_t bytes[2] = {};
    // The port takes its buffers as 64-bit integers. Going through intptr_t first keeps the
    // conversion valid where pointers are narrower.
    const auto at = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); };
    EXPECT_TRUE(MEDIA_PLAY_AudioEncode(port, at(samples), 2, at(bytes), 3));
    EXPECT_EQ(bytes[0], 0xFA) << "mode 3: A-law";
    EXPECT_EQ(bytes[1], 0x2A);
    // Writes over the bytes of the A-law call, so the values checked next can only come from this
    // one. Each sample becomes one byte.
    EXPECT_TRUE(MEDIA_PLAY_AudioEncode(port, at(samples), 2, at(bytes), 7));
    EXPECT_EQ(bytes[0], 0xCE) << "mode 7: mu-law";
    EXPECT_EQ(bytes[1], 0x00);
    // The three refusals change one argument each and leave the others valid, so each failure has
    // a single cause.
    EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, at(samples), 2, at(bytes), 5)) << "a mode of no law";
    EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, 0, 2, at(bytes), 3)) << "no samples";
    EXPECT_FALSE(MEDIA_PLAY_AudioEncode(nullptr, at(samples), 2, at(bytes), 3)) << "no port";
    MEDIA_PLAY_DestroyPort(port);
}

} // namespace
} // namespace zyn::test
