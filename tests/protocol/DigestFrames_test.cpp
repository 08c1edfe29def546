// Live frames of devices in the digest modes: the first 128 bytes of key video frames and audio
// frames travel enciphered with the payload key.
#include "ReplyFixture.h"

#include "../support/NamedRows.h"

namespace zyn::test {
namespace {

// One live frame and its fate. `size` counts the frame's bytes without packet headers, and
// `delivered` is false where the receiver must drop the frame.
struct DigestRow
{
    const char* name;
    uint8_t digestMode;
    uint8_t kind; // 0 video, 1 audio
    bool key;
    size_t size;
    bool delivered;
};
void PrintTo(const DigestRow& row, std::ostream* os)
{
    *os << row.name;
}
// The limit is 128 bytes, the length of the enciphered part. A key or audio frame of exactly 128
// passes in a digest mode and one of 100 is dropped, while a P-frame or a frame without digest
// mode has nothing to decipher and is kept at 100.
const DigestRow kDigestRows[] = {
    {"mode 1 key frame", 1, 0, true, 4000, true},
    {"mode 2 key frame", 2, 0, true, 4000, true},
    {"mode 1 key frame of exactly 128 bytes", 1, 0, true, 128, true},
    {"mode 1 audio frame", 1, 1, false, 320, true},
    {"mode 2 audio frame", 2, 1, false, 320, true},
    {"mode 1 P-frame untouched", 1, 0, false, 4000, true},
    {"mode 2 P-frame untouched", 2, 0, false, 4000, true},
    {"mode 1 key frame of 100 bytes dropped", 1, 0, true, 100, false},
    {"mode 2 audio frame of 100 bytes dropped", 2, 1, false, 100, false},
    {"mode 1 P-frame of 100 bytes kept", 1, 0, false, 100, true},
    {"no digest mode key frame of 100 bytes kept", 0, 0, true, 100, true},
};

class DigestTable : public ReplyTest, public ::testing::WithParamInterface<DigestRow>
{};

TEST_P(DigestTable, FramesDecipherToWhatTheDeviceEnciphered)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const DigestRow& row = GetParam();
    start(row.digestMode, 1193046);
    devsim::LiveFrame f;
    f.kind = row.kind;
    f.keyFrame = row.key ? 1 : 0;
    // The bytes run 17, 48, 79 and so on, and repeat only after 256, so shifted or swapped data
    // within the first 128 bytes would show.
    for (size_t i = 0; i < row.size; ++i)
        f.bytes += static_cast<char>((i * 31 + 17) & 0xFF);
    const std::string wire = devsim::liveFramePacket(f, profile());
    // Without this check a simulator sending plain bytes could let the test pass with nothing
    // deciphered. The frame's bytes start at offset 56 of the packet, after 16 and 40 bytes.
    if (row.digestMode != 0 && (row.key || row.kind == 1) && row.size >= 128) {
        EXPECT_NE(wire.substr(16 + 40, 128), f.bytes.substr(0, 128)) << "devsim did not encipher";
    }
    injectRaw(wire);
    const auto got = settle();
    if (!row.delivered) {
        EXPECT_TRUE(got.empty());
        return;
    }
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].frame);
    // Compares the whole frame, so the bytes after the first 128 must arrive unchanged too.
    EXPECT_EQ(std::string(got[0].frame->frame.begin(), got[0].frame->frame.end()), f.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, DigestTable, ::testing::ValuesIn(kDigestRows), RowName());

} // namespace
} // namespace zyn::test
