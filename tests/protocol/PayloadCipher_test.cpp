// The payload cipher of tunnelled requests and live frames.
#include "protocol/NetDVSDevice.h"

#include "platform/TextCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the payload cipher's static functions, AES-128 in ECB mode, without a device or a
// network. Whole 16-byte blocks are processed in the caller's buffer, while other lengths are
// rounded up with zeros into a new one. The return value is true only when a new buffer was made,
// so false covers both in-place work and a refusal, and the length output tells those apart.
const std::string kKey = CNetDVSDevice::PayloadKeyText(1193046);

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The value is written in decimal and padded with zeros: 0xFFFFFF, the largest 24-bit value, gives
// 16777215, while 0x1000001 loses its top bit and leaves 1.
TEST(PayloadCipher, KeyTextIsTheDeviceValueInSixteenDigits)
{
    EXPECT_EQ(CNetDVSDevice::PayloadKeyText(1193046), "0000000001193046");
    EXPECT_EQ(CNetDVSDevice::PayloadKeyText(0xFFFFFF), "0000000016777215");
    EXPECT_EQ(CNetDVSDevice::PayloadKeyText(0x1000001), "0000000000000001"); // 24 bits only
}

TEST(PayloadCipher, TwentyBytesGiveThirtyTwoInANewBufferWithTheKnownAnswer)
{
    // openssl enc -aes-128-ecb -K 00000000011930460000000000000000 -nopad over the 20 bytes and
    // 12 zero bytes.
    std::vector<uint8_t> data = bytesOf("GET /cfg HTTP/1.1\r\n\r");
    const std::vector<uint8_t> original = data;
    std::unique_ptr<uint8_t[]> out;
    int outLength = 0;
    ASSERT_TRUE(CNetDVSDevice::EncryptCmdData(data.data(), 20, kKey, &out, &outLength));
    ASSERT_EQ(outLength, 32);
    ASSERT_TRUE(out);
    EXPECT_EQ(zyn::platform::hexEncode(out.get(), 32),
              "d5ce9aef547df94bb131e76d184fc54505b73c9393c2d7678528b7bce0f8be12");
    EXPECT_EQ(data, original) << "the caller's bytes stay as they were";

    std::unique_ptr<uint8_t[]> back;
    int backLength = 0;
    // 32 is a whole number of blocks, so the plain text replaces the contents of out and back
    // stays unused. The length remains 32: the 12 padding bytes are not removed, and a caller must
    // know the true length of 20.
    EXPECT_FALSE(CNetDVSDevice::DecryptCmdData(out.get(), 32, kKey, &back, &backLength));
    EXPECT_EQ(backLength, 32);
    EXPECT_EQ(std::memcmp(out.get(), original.data(), 20), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.get() + 20, out.get() + 32), std::vector<uint8_t>(12, 0));
}

TEST(PayloadCipher, ThirtyTwoBytesWorkInPlaceAndDecryptBack)
{
    std::vector<uint8_t> data = bytesOf("0123456789abcdef0123456789ABCDEF");
    const std::vector<uint8_t> original = data;
    std::unique_ptr<uint8_t[]> out;
    int outLength = 0;
    // False is the success answer here: the cipher text is already in data and out stays empty.
    EXPECT_FALSE(CNetDVSDevice::EncryptCmdData(data.data(), 32, kKey, &out, &outLength));
    EXPECT_FALSE(out);
    EXPECT_EQ(outLength, 32);
    EXPECT_NE(data, original);
    EXPECT_FALSE(CNetDVSDevice::DecryptCmdData(data.data(), 32, kKey, &out, &outLength));
    EXPECT_EQ(data, original);
}

// 17 bytes need two blocks, hence 32.
TEST(PayloadCipher, DecryptOfAPartialBlockRoundsUpInANewBuffer)
{
    std::vector<uint8_t> data(17, 0x5A);
    std::unique_ptr<uint8_t[]> out;
    int outLength = 0;
    EXPECT_TRUE(CNetDVSDevice::DecryptCmdData(data.data(), 17, kKey, &out, &outLength));
    EXPECT_EQ(outLength, 32);
}

TEST(PayloadCipher, KeyTextReadsHexPairsUntilTheFirstNonHexDigit)
{
    // "00000000011930460000000000000000" spelled out as 32 hex digits is the same key as the
    // 16-digit text (whose missing half reads as zeros); a non-hex digit ends the key early.
    std::vector<uint8_t> a = bytesOf("0123456789abcdef");
    std::vector<uint8_t> b = a;
    std::vector<uint8_t> c = a;
    std::unique_ptr<uint8_t[]> out;
    int n = 0;
    // Sixteen bytes are encrypted in place, so each call needs its own copy of the plain text and
    // the copies can be compared afterwards.
    CNetDVSDevice::EncryptCmdData(a.data(), 16, kKey, &out, &n);
    CNetDVSDevice::EncryptCmdData(b.data(), 16, "00000000011930460000000000000000", &out, &n);
    CNetDVSDevice::EncryptCmdData(c.data(), 16, "0000000001193046zz99", &out, &n);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

TEST(PayloadCipher, RefusesNegativeLengthAndMissingData)
{
    std::unique_ptr<uint8_t[]> out;
    int n = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(CNetDVSDevice::EncryptCmdData(&byte, -1, kKey, &out, &n));
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(CNetDVSDevice::DecryptCmdData(nullptr, 16, kKey, &out, &n));
    EXPECT_EQ(n, -1);
    // A null pointer is refused only when there is data to read; with length 0 the output is 0,
    // not -1.
    EXPECT_FALSE(CNetDVSDevice::EncryptCmdData(nullptr, 0, kKey, &out, &n));
    EXPECT_EQ(n, 0);
}

} // namespace
