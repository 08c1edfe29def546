/*
 * Pins down the ciphers and Base64 coders with published vectors, round trips and refused input.
 * AES is checked first as raw blocks and then through the hex form, which is compared with the raw
 * result. Base64 has a lenient decoder that skips foreign characters and a strict one that takes a
 * whole text or nothing, and each has its own table. Buffers are filled with a marker byte before
 * several calls, so a write past the allowed end, or after a refusal, shows up. The last tests
 * cover the repeating-key XOR and the mask codec, whose output carries its own mask.
 */
#include "common/Base64.h"
#include "common/Cipher.h"
#include "platform/TextCore.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> hexBytes(const std::string& hex)
{
    const std::string bytes = zyn::platform::hexDecode(hex);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::string toHex(const unsigned char* p, std::size_t n)
{
    return zyn::platform::hexEncode(p, n);
}

// FIPS 197 appendix C.
struct AesVector
{
    const char* key;
    const char* plain;
    const char* cipher;
};
const AesVector kAesVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(CipherTest, AesKnownAnswers)
{
    for (const AesVector& v : kAesVectors) {
        SCOPED_TRACE(v.key);
        const auto key = hexBytes(v.key);
        const auto plain = hexBytes(v.plain);
        unsigned char out[16];
        // The key length argument chooses the variant: the vectors pass 16, 24 and 32 bytes,
        // although the function name mentions 128.
        ASSERT_TRUE(zyn::aes128EncryptEcb(key.data(), static_cast<int>(key.size()), plain.data(), 16, out,
                                          sizeof out));
        EXPECT_EQ(toHex(out, 16), v.cipher);
    }
}

TEST(CipherTest, AesZeroPaddingAndCapacity)
{
    const auto key = hexBytes(kAesVectors[0].key);
    unsigned char in[32] = {};
    // The 17 characters are followed by 15 zeros from the initialiser, which the comparison of the
    // padded results relies on.
    std::memcpy(in, "0123456789abcdef0", 17);
    unsigned char out[48];
    std::memset(out, 0xEE, sizeof out);

    // 17 bytes need 32; a capacity of 16 is refused with nothing written.
    EXPECT_FALSE(zyn::aes128EncryptEcb(key.data(), 16, in, 17, out, 16));
    EXPECT_EQ(out[0], 0xEE);
    // A refused key length.
    EXPECT_FALSE(zyn::aes128EncryptEcb(key.data(), 5, in, 16, out, 48));

    // The partial block is the data followed by zeros: the same as encrypting 32 zero-filled bytes.
    unsigned char padded[32];
    ASSERT_TRUE(zyn::aes128EncryptEcb(key.data(), 16, in, 17, out, 32));
    ASSERT_TRUE(zyn::aes128EncryptEcb(key.data(), 16, in, 32, padded, 32));
    EXPECT_EQ(toHex(out, 32), toHex(padded, 32));
    // A whole block gets no extra block.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_TRUE(zyn::aes128EncryptEcb(key.data(), 16, in, 16, out, 48));
    // The marker just past the first block is intact, so exactly 16 bytes were written.
    EXPECT_EQ(out[16], 0xEE);
}

TEST(CipherTest, AesHexKeyFillAndLengths)
{
    std::string a;
    std::string b;
    // A short key text is filled with the character '0', not with zero bytes, up to 16 characters.
    // The 6 plaintext bytes are padded to one block, which makes 32 hex digits.
    ASSERT_TRUE(zyn::aesEncryptHex("abc", "secret", a));
    ASSERT_TRUE(zyn::aesEncryptHex("abc0000000000000", "secret", b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 32u);
    // Characters after the sixteenth have no effect on a key of 20 characters.
    ASSERT_TRUE(zyn::aesEncryptHex("0123456789abcdefXYZW", "secret", a));
    ASSERT_TRUE(zyn::aesEncryptHex("0123456789abcdef", "secret", b));
    EXPECT_EQ(a, b);

    ASSERT_TRUE(zyn::aesEncryptHex("000102030405060708090a0b0c0d0e0f", std::string(16, 'x'), a));
    EXPECT_EQ(a.size(), 32u);
    // One byte over a block needs a second one: 2 blocks of 16 bytes give 64 hex digits.
    ASSERT_TRUE(zyn::aesEncryptHex("k", std::string(17, 'x'), a));
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    a = "old";
    // Empty plaintext is a success with empty output, and the old content is cleared.
    ASSERT_TRUE(zyn::aesEncryptHex("k", "", a));
    EXPECT_EQ(a, "");

    // Known answer through the hex form: key text "0123456789abcdef", plaintext of 16 bytes.
    const unsigned char key[] = "0123456789abcdef";
    unsigned char out[16];
    ASSERT_TRUE(zyn::aes128EncryptEcb(key, 16, reinterpret_cast<const unsigned char*>("ABCDEFGHIJKLMNOP"), 16,
                                      out, 16));
    ASSERT_TRUE(zyn::aesEncryptHex("0123456789abcdef", "ABCDEFGHIJKLMNOP", a));
    EXPECT_EQ(a, toHex(out, 16));
}

// RFC 4648 section 10.
struct B64Vector
{
    const char* plain;
    const char* encoded;
};
const B64Vector kB64Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, KnownAnswersBothWays)
{
    for (const B64Vector& v : kB64Vectors) {
        SCOPED_TRACE(v.plain);
        const int n = static_cast<int>(std::strlen(v.plain));
        std::string enc = "old";
        EXPECT_EQ(zyn::base64Encode(v.plain, n, enc), v.encoded);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        // The capacity is the exact need: each started group of 3 bytes makes 4 characters, plus
        // the closing zero. For "foob" that is (4 + 2) / 3 * 4 + 1 = 9, while the returned count
        // leaves the zero out and is 8.
        const int written = zyn::base64Encode(v.plain, n, buffer, (n + 2) / 3 * 4 + 1);
        EXPECT_EQ(written, static_cast<int>(std::strlen(v.encoded)));
        EXPECT_STREQ(buffer, v.encoded);

        std::string dec = "old";
        const int len = static_cast<int>(std::strlen(v.encoded));
        EXPECT_EQ(zyn::base64Decode(v.encoded, len, dec), v.plain);
        unsigned char raw[16];
        EXPECT_EQ(zyn::base64Decode(v.encoded, len, raw, sizeof raw), n);
    }
}

TEST(Base64Test, DecoderSkipsNoiseAndStopsAtFill)
{
    struct Case
    {
        std::string text;
        std::string plain;
    };
    // Characters outside the alphabet are skipped. Five characters such as "Zm9vY" carry 30 bits,
    // which give 3 whole bytes and 6 bits to drop.
    const Case cases[] = {
        {"Zm\r\n8=", "fo"},  {"Z g = =", "f"}, {"Zm9v\xC3\xA9Yg==", "foob"},
        {"=Zm9v", ""},       {"!!!", ""},      {"Zm9vY", "foo"}, // bits of an incomplete byte are dropped
        {"Zm9=vYmFy", "fo"}, // "=" ends the decoding wherever it stands
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(zyn::base64Decode(c.text.data(), static_cast<int>(c.text.size()), out), c.plain);
    }
    std::string out = "old";
    EXPECT_EQ(zyn::base64Decode("Zm9v", 0, out), "");
}

// Whole Base64 or nothing: what a device's encoded file must be.
struct WholeRow
{
    const char* name;
    std::string text;
    bool whole;
    std::string plain; // when whole
};

// GoogleTest finds this function through the namespace of WholeRow, so it has to stay beside the
// type. Failures then show the row's name instead of its raw bytes.
void PrintTo(const WholeRow& row, std::ostream* os)
{
    *os << row.name;
}

// Line breaks are the one kind of foreign character accepted here. Fill may be missing altogether,
// but if present it must complete the group of four. "Zm9vYg" leaves 12 bits, enough for a byte,
// while "Zm9vY" leaves 6 and is refused.
const WholeRow kWholeRows[] = {
    {"padded groups", "Zm9vYmE=", true, "fooba"},
    {"two fill characters", "Zm9vYg==", true, "foob"},
    {"no fill needed", "Zm9vYmFy", true, "foobar"},
    {"a short last group without fill", "Zm9vYg", true, "foob"},
    {"line breaks between", "Zm9v\r\nYmFy\nZg==\r\n", true, "foobarf"},
    {"a space between", "Zm9v YmFy", false, ""},
    {"a tab between", "Zm9v\tYmFy", false, ""},
    {"empty", "", true, ""},
    {"an error page", "<html><body>Internal error</body></html>", false, ""},
    {"plain words of the alphabet and a space", "Not Found", false, ""},
    {"a character outside the alphabet", "Zm9v!mFy", false, ""},
    {"a byte above ASCII", "Zm9v\xC3\xA9Yg==", false, ""},
    {"data after the fill", "Zm9=vYmFy", false, ""},
    {"fill in the middle", "Zg==Zm9v", false, ""},
    {"three fill characters", "Zm9vY===", false, ""},
    {"fill that does not close a group", "Zm9vYg=", false, ""},
    {"a lone last character", "Zm9vY", false, ""},
    {"only fill", "==", false, ""},
};

class Base64Whole : public ::testing::TestWithParam<WholeRow>
{};

TEST_P(Base64Whole, DecodesOnlyWholeBase64)
{
    const WholeRow& row = GetParam();
    std::string out = "old";
    EXPECT_EQ(zyn::base64DecodeWhole(row.text, out), row.whole);
    // Refused rows have an empty expected text, so this also checks that "old" was cleared.
    EXPECT_EQ(out, row.plain) << "a refused text leaves nothing";
}

INSTANTIATE_TEST_SUITE_P(Rows, Base64Whole, ::testing::ValuesIn(kWholeRows), zyn::test::RowName());

TEST(Base64Test, BuffersAreNeverOverrun)
{
    unsigned char raw[8];
    std::memset(raw, 0xEE, sizeof raw);
    // The text holds 6 bytes, but decoding stops at the capacity of 2 and reports what was stored.
    // The encoder behaves differently: if the whole result does not fit, it returns 0 and leaves
    // an empty string.
    EXPECT_EQ(zyn::base64Decode("Zm9vYmFy", 8, raw, 2), 2);
    EXPECT_EQ(raw[0], 'f');
    EXPECT_EQ(raw[1], 'o');
    EXPECT_EQ(raw[2], 0xEE);

    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(zyn::base64Encode("foobar", 6, text, 8), 0); // needs 9
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
    EXPECT_EQ(zyn::base64Encode("foob", 4, text, 8), 0); // 8 characters + zero do not fit
    // Four characters and the closing zero fill the capacity of 5 exactly.
    EXPECT_EQ(zyn::base64Encode("foo", 3, text, 5), 4);
    EXPECT_STREQ(text, "Zm9v");
}

TEST(Base64Test, LineLengthBreaksTheText)
{
    zyn::Base64 coder;
    coder.setLineLength(4);
    std::string out;
    EXPECT_EQ(coder.encode("foobar", 6, out), "Zm9v\r\nYmFy");
    // Eight characters plus one two-character break between the lines; no break follows the last
    // line.
    EXPECT_EQ(coder.encodedLength(6), 10);
    std::string back;
    // The decoder skips the line breaks, so wrapped text needs no preparation.
    EXPECT_EQ(coder.decode(out.data(), static_cast<int>(out.size()), back), "foobar");
    EXPECT_EQ(zyn::Base64().encode(std::string(300, 'a').data(), 300, out).find('\n'), std::string::npos);
}

TEST(CipherTest, StrategiesByType)
{
    const std::vector<unsigned char> original = {'a', 'b', 'c', 'd', 'e'};
    const std::vector<unsigned char> key = {0x01, 0xF0};
    std::vector<unsigned char> data = original;
    zyn::encryptByType(data, key, 65536);
    // The key repeats over the data, so the fifth byte uses the first key byte again. Applying the
    // same call twice restores the input, because XOR undoes itself.
    const std::vector<unsigned char> expected = {'a' ^ 0x01, 'b' ^ 0xF0, 'c' ^ 0x01, 'd' ^ 0xF0, 'e' ^ 0x01};
    EXPECT_EQ(data, expected);
    zyn::encryptByType(data, key, 65536);
    EXPECT_EQ(data, original);

    data = original;
    zyn::encryptByType(data, key, 5); // no strategy for 5: data unchanged
    EXPECT_EQ(data, original);
    zyn::encryptByType(data, {}, 65536); // empty key: unchanged
    EXPECT_EQ(data, original);

    auto xorStrategy = zyn::createEncrypt(zyn::kEncryptTypeXor);
    xorStrategy->encrypt(data, key);
    xorStrategy->decrypt(data, key);
    EXPECT_EQ(data, original);
}

TEST(CipherTest, MaskCodecRoundTripAndRefusals)
{
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    unsigned char* block = nullptr;
    int length = 0;
    ASSERT_EQ(zyn::maskEncode(data, 5, &block, &length), 0);
    // Five data bytes are padded with zeros to 8, and the 4-byte mask follows, which makes 12.
    ASSERT_EQ(length, 12);
    EXPECT_EQ(block[10], 0); // the mask's two high bytes are zero
    EXPECT_EQ(block[11], 0);
    int decoded = 0;
    // Decoding works in place and reports 8, not 5: the padding is not told apart from data, so a
    // caller who needs the exact length has to keep it.
    ASSERT_EQ(zyn::maskDecode(block, 12, &decoded), 0);
    EXPECT_EQ(decoded, 8);
    const unsigned char expected[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
    // The block was allocated by maskEncode and is handed back through maskFree.
    EXPECT_EQ(zyn::maskFree(block), 0);

    unsigned char buffer[16] = {9, 8, 7, 6, 5, 4, 3, 2};
    // Neither 10 nor 0 is an acceptable block length, and a refusal leaves the buffer as it was.
    EXPECT_EQ(zyn::maskDecode(buffer, 10, &decoded), -1);
    EXPECT_EQ(zyn::maskDecode(buffer, 0, &decoded), -1);
    EXPECT_EQ(buffer[0], 9);

    // This variable goes both ways: the room available on entry, the length written on success. 11
    // is one byte short of the 12 needed.
    int capacity = 11;
    EXPECT_EQ(zyn::maskEncodeTo(data, 5, buffer, &capacity), -1);
    capacity = 16;
    ASSERT_EQ(zyn::maskEncodeTo(data, 5, buffer, &capacity), 0);
    EXPECT_EQ(capacity, 12);

    // The bytes after the fifth are markers. The refused call must leave them alone, while the
    // successful one replaces them with zero padding, as the final comparison shows.
    unsigned char inPlace[12] = {1, 2, 3, 4, 5, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(zyn::maskEncodeInPlace(inPlace, 5, 11, &length), -1);
    EXPECT_EQ(inPlace[5], 0xAA);
    ASSERT_EQ(zyn::maskEncodeInPlace(inPlace, 5, 12, &length), 0);
    ASSERT_EQ(length, 12);
    ASSERT_EQ(zyn::maskDecode(inPlace, 12, &decoded), 0);
    EXPECT_EQ(std::memcmp(inPlace, expected, 8), 0);

    // Whole words: no tail word.
    const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The previous call left 12 here, so it is set anew; otherwise the check below could pass
    // without the call having written anything.
    capacity = 16;
    ASSERT_EQ(zyn::maskEncodeTo(eight, 8, buffer, &capacity), 0);
    EXPECT_EQ(capacity, 12);
}

} // namespace
