// The AES-ECB decrypt twin of the block cipher the devices speak.
#include "common/Cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

const std::array<unsigned char, 16> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(AesDecryptEcb, GivesBackWhatEncryptMadeInPlace)
{
    // Exactly two blocks of 16 bytes, so no padding takes part in the comparison.
    const std::string plain = "thirty-two bytes of plain text..";
    unsigned char buffer[32];
    ASSERT_TRUE(zyn::aes128EncryptEcb(kKey.data(), 16, reinterpret_cast<const unsigned char*>(plain.data()),
                                      32, buffer, 32));
    // Input and output are the same buffer here, so each block must be read before its plaintext
    // overwrites it.
    ASSERT_TRUE(zyn::aes128DecryptEcb(kKey.data(), 16, buffer, 32, buffer, 32));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 32), plain);
}

TEST(AesDecryptEcb, RefusesPartialBlocksSmallCapacityAndOddKeys)
{
    unsigned char in[32] = {};
    unsigned char out[32] = {};
    EXPECT_FALSE(zyn::aes128DecryptEcb(kKey.data(), 16, in, 17, out, 32));
    // The input is whole blocks this time, but 32 bytes do not fit a capacity of 16.
    EXPECT_FALSE(zyn::aes128DecryptEcb(kKey.data(), 16, in, 32, out, 16));
    EXPECT_FALSE(zyn::aes128DecryptEcb(kKey.data(), 5, in, 16, out, 32));
    // Zero length counts as whole blocks and succeeds even with zero capacity.
    EXPECT_TRUE(zyn::aes128DecryptEcb(kKey.data(), 16, in, 0, out, 0));
}

} // namespace
