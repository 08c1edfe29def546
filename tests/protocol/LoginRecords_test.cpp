// The login records and the reply reader, byte by byte.
#include "protocol/LoginRecords.h"

#include "common/Cipher.h"
#include "common/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace zyn {
namespace {

// Takes n bytes whatever they are, zeros included, so padding can be compared too. The caller
// keeps at + n within the record.
std::string bytesAt(const uint8_t* record, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(record + at), n);
}

// The four key bytes differ, so a test can tell which one was applied. The device value has six
// digits, fewer than the eight that the digest text uses.
DeviceHello helloWith(uint32_t encryptType, uint8_t digestMode)
{
    DeviceHello h;
    h.encryptType = encryptType;
    h.digestMode = digestMode;
    h.key = {0x11, 0x22, 0x33, 0x44};
    h.deviceValue = 123457;
    return h;
}

TEST(LoginRecords, TextsAreCutToTheirFieldsWithoutTerminator)
{
    LoginInput in;
    // Forty characters exceed both the camera's 32 byte fields and the recorder's 36 byte ones, so
    // each field is filled to its last byte.
    in.user = std::string(40, 'u');
    in.password = std::string(40, 'p');
    in.localMac = {1, 2, 3, 4, 5, 6};
    in.flag = true;
    const auto camera = buildCameraLogin(in, helloWith(0, 0));
    EXPECT_EQ(bytesAt(camera.data(), 4, 32), std::string(32, 'u'));
    EXPECT_EQ(bytesAt(camera.data(), 36, 32), std::string(32, 'p'));
    EXPECT_EQ(camera[68], 0) << "no nonce in clear";
    EXPECT_EQ(bytesAt(camera.data(), 104, 6), "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(camera[111], 1);
    const auto recorder = buildRecorderLogin(in, helloWith(0, 2));
    EXPECT_EQ(bytesAt(recorder.data(), 8, 36), std::string(36, 'u'));
    EXPECT_EQ(bytesAt(recorder.data(), 44, 36), std::string(36, 'p')) << "recorders take no digest";
    EXPECT_EQ(bytesAt(recorder.data(), 108, 6), "\x01\x02\x03\x04\x05\x06");
}

TEST(LoginRecords, XorCoversTheUserAndItsTerminatorAndTheWholePassword)
{
    LoginInput in;
    in.user = "admin";
    in.password = "pw";
    const auto r = buildCameraLogin(in, helloWith(kEncryptTypeXor, 2));
    // The key repeats every four bytes from the start of each field. The terminator is the user's
    // byte 5 and meets key byte 1, 0x22. The password's byte 31 is padding and meets key byte 3,
    // so it shows the bare 0x44.
    EXPECT_EQ(r[4], 'a' ^ 0x11);
    EXPECT_EQ(r[9], 0x22) << "the terminator is enciphered too";
    EXPECT_EQ(r[10], 0) << "bytes behind it are not";
    EXPECT_EQ(r[36 + 31], 0x44) << "all 32 password bytes";
    EXPECT_EQ(r[68], 0) << "the cipher wins over the digest: no nonce";
}

TEST(LoginRecords, DigestModesHashThePasswordAndMode2MasksOnlyUserBytes)
{
    LoginInput in;
    in.user = "admin";
    in.password = "secret";
    in.nonce = 77;
    unsigned char digest[20];
    // The digest covers the password followed by the device value padded to eight digits: 123457
    // becomes 00123457.
    const std::string text = "secret00123457";
    sha1Digest(text.data(), text.size(), digest);
    const auto one = buildCameraLogin(in, helloWith(0, 1));
    const auto two = buildCameraLogin(in, helloWith(0, 2));
    EXPECT_EQ(bytesAt(one.data(), 36, 20), std::string(reinterpret_cast<char*>(digest), 20));
    EXPECT_EQ(bytesAt(one.data(), 56, 12), std::string(12, '\0'));
    EXPECT_EQ(bytesAt(two.data(), 36, 32), bytesAt(one.data(), 36, 32)) << "the same digest, unmasked";
    EXPECT_EQ(one[68], 77);
    EXPECT_EQ(bytesAt(one.data(), 4, 5), "admin");
    // The mask uses the digits without padding, unlike the digest text. The first user byte is 'a'
    // ^ '1', 0x61 ^ 0x31 = 0x50.
    const std::string digits = "123457";
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(two[4 + i], static_cast<uint8_t>(in.user[i] ^ digits[i % digits.size()])) << i;
    EXPECT_EQ(two[4 + 5], 0) << "zero bytes stay unmasked";
}

TEST(LoginRecords, NonceIsNeverZeroAndBelowTheBound)
{
    for (int i = 0; i < 1000; ++i) {
        const uint32_t n = nextLoginNonce();
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 0xFFFF00u);
    }
}

TEST(LoginRecords, ReplyUnder16BytesIsNoneAndTheLengthIsCapped)
{
    // A 16 byte header and 4 bytes of data, while the header written next announces 128. Trusting
    // the announced length would read past the array.
    uint8_t packet[20] = {};
    writeCommandHeader(packet, 0x01000101, 128);
    packet[16] = 9;
    CommandReply reply;
    EXPECT_FALSE(parseCommandReply(packet, 15, &reply));
    ASSERT_TRUE(parseCommandReply(packet, sizeof packet, &reply));
    EXPECT_EQ(reply.code, 0x01000101u);
    EXPECT_EQ(reply.length, 4u) << "the header's 128, capped by the packet";
    // The 4 bytes hold just the first word, 9. Fields whose data did not arrive must read 0, yet
    // kind is 12 all the same.
    NetDeviceRecord record;
    const LoginReplyValues v = fillDeviceRecord(reply, &record);
    EXPECT_EQ(record.word0, 9u);
    EXPECT_EQ(record.softwareVersion, 0u);
    EXPECT_EQ(record.kind, 12);
    EXPECT_EQ(v.word36, 0u);
}

} // namespace
} // namespace zyn
