#include "common/PasswordKeys.h"
#include "common/Rsa.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RsaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        m_key = nullptr;
        char pub[1024] = {};
        char priv[4096] = {};
        ASSERT_EQ(zyn::rsaGenerateKeyPair(pub, sizeof pub, priv, sizeof priv, &m_key), 0);
        ASSERT_NE(m_key, nullptr);
        m_publicPem = pub;
        m_privatePem = priv;
    }
    static void TearDownTestSuite()
    {
        zyn::rsaFreeKey(&m_key);
        EXPECT_EQ(m_key, nullptr);
    }

    static std::string bytes(std::size_t n, unsigned seed = 1)
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
        return s;
    }

    static zyn::RsaKey* m_key;
    static std::string m_publicPem;
    static std::string m_privatePem;
};

zyn::RsaKey* RsaTest::m_key = nullptr;
std::string RsaTest::m_publicPem;
std::string RsaTest::m_privatePem;

TEST_F(RsaTest, KeyPairTextsHaveTheExpectedForms)
{
    EXPECT_EQ(m_privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(m_publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(EVP_PKEY_get_bits(m_key), 2048);

    // A small buffer copies nothing.
    char pub[100];
    std::memset(pub, 'x', sizeof pub);
    char priv[4096] = {};
    zyn::RsaKey* holder = m_key;
    EXPECT_EQ(zyn::rsaGenerateKeyPair(pub, sizeof pub, priv, sizeof priv, &holder), 2);
    EXPECT_EQ(pub[0], 'x');
    EXPECT_EQ(priv[0], '\0');
    EXPECT_EQ(holder, m_key);
}

TEST_F(RsaTest, EncryptionPiecesAndRoundTrips)
{
    struct Case
    {
        std::size_t length;
        int outLength;
    };
    const Case cases[] = {{1, 256}, {243, 256}, {244, 256}, {245, 512}, {300, 512}, {800, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string data = bytes(c.length);
        unsigned char* out = nullptr;
        int outLength = 0;
        ASSERT_EQ(zyn::rsaPublicEncryptPem(reinterpret_cast<const unsigned char*>(data.data()),
                                           static_cast<int>(data.size()), &out, &outLength,
                                           m_publicPem.data(), static_cast<int>(m_publicPem.size())),
                  0);
        ASSERT_EQ(outLength, c.outLength);
        const std::string cipher(reinterpret_cast<char*>(out), static_cast<std::size_t>(outLength));
        std::free(out);

        std::string back;
        ASSERT_TRUE(zyn::rsaPrivateDecryptPem(m_privatePem, cipher, back));
        EXPECT_EQ(back, data);
    }
    // The 300-byte case is cut 244 + 56: the second block alone decrypts to the last 56 bytes.
    std::string cipher;
    ASSERT_TRUE(zyn::rsaPublicEncryptPem(m_publicPem, bytes(300), cipher));
    std::string second;
    ASSERT_TRUE(zyn::rsaPrivateDecrypt(m_key, cipher.substr(256), second));
    EXPECT_EQ(second, bytes(300).substr(244));
}

TEST_F(RsaTest, BadArgumentsGiveTheirCodes)
{
    std::string n;
    std::string e;
    ASSERT_EQ(zyn::publicKeyHex(m_key, n, e), 0);
    EXPECT_EQ(e, "010001");
    const unsigned char data[4] = {1, 2, 3, 4};
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int outLength = -7;
    EXPECT_EQ(zyn::rsaPublicEncryptHex(data, 4, &out, &outLength, "XYZ", e.c_str()), 1);
    EXPECT_EQ(zyn::rsaPublicEncryptHex(data, 4, &out, &outLength, n.c_str(), "1G"), 2);
    EXPECT_EQ(zyn::rsaPublicEncryptHex(data, 0, &out, &outLength, n.c_str(), e.c_str()), 8);
    EXPECT_EQ(zyn::rsaPublicEncryptHex(nullptr, 4, &out, &outLength, n.c_str(), e.c_str()), 8);
    EXPECT_EQ(zyn::rsaPublicEncryptPem(data, 4, &out, &outLength, "junk", 4), -1);
    EXPECT_EQ(out, reinterpret_cast<unsigned char*>(0x1));
    EXPECT_EQ(outLength, -7);

    std::string untouched = "keep";
    EXPECT_FALSE(zyn::rsaPublicEncryptPem("not a key", "abc", untouched));
    EXPECT_EQ(untouched, "keep");
    EXPECT_FALSE(zyn::rsaPrivateDecryptPem("not a key", std::string(256, 'x'), untouched));
    EXPECT_EQ(untouched, "keep");
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, data, 4, m_key), 127);
    const unsigned char seven[7] = {};
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, seven, 7, m_key), 127);
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, seven, 7, nullptr), 127);
    EXPECT_FALSE(zyn::cryptoErrorText(0x1E08010Cul).empty());
}

TEST_F(RsaTest, BadBlocksAreErrorsNotRandomBytes)
{
    std::string cipher;
    ASSERT_TRUE(zyn::rsaPublicEncryptPem(m_publicPem, bytes(300), cipher));
    ASSERT_EQ(cipher.size(), 512u);

    unsigned char* out = nullptr;
    int outLength = 0;
    std::string corrupt = cipher.substr(0, 256);
    corrupt[10] ^= 0x55;
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, reinterpret_cast<const unsigned char*>(corrupt.data()),
                                     256, m_key),
              166);
    corrupt = cipher;
    corrupt[300] ^= 0x55;
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, reinterpret_cast<const unsigned char*>(corrupt.data()),
                                     512, m_key),
              -1);
    // A block shorter than the key size fails.
    EXPECT_EQ(zyn::rsaPrivateDecrypt(&out, &outLength, reinterpret_cast<const unsigned char*>(cipher.data()),
                                     255, m_key),
              166);
    // A trailing partial block is ignored by the routine.
    std::string back;
    ASSERT_TRUE(zyn::rsaPrivateDecrypt(m_key, cipher + "tail", back));
    EXPECT_EQ(back, bytes(300));
}

TEST_F(RsaTest, PublicDecryptRecoversWhatThePrivateKeySigned)
{
    // Sign two blocks raw with PKCS#1 v1.5 type 1 padding.
    std::string signedBlocks;
    for (int i = 0; i < 2; ++i) {
        const std::string piece = bytes(100, static_cast<unsigned>(i + 5));
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
        unsigned char sig[256];
        std::size_t sigLength = sizeof sig;
        ASSERT_EQ(EVP_PKEY_sign(ctx, sig, &sigLength, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size()),
                  1);
        EVP_PKEY_CTX_free(ctx);
        signedBlocks.append(reinterpret_cast<char*>(sig), sigLength);
    }
    unsigned char* out = nullptr;
    int outLength = 0;
    ASSERT_EQ(zyn::rsaPublicDecryptPem(reinterpret_cast<const unsigned char*>(signedBlocks.data()), 512, &out,
                                       &outLength, m_publicPem.data(), static_cast<int>(m_publicPem.size())),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(outLength)),
              bytes(100, 5) + bytes(100, 6));
    zyn::cryptoFree(out);

    std::string n;
    std::string e;
    ASSERT_EQ(zyn::publicKeyHex(m_key, n, e), 0);
    signedBlocks[3] ^= 1;
    out = nullptr;
    EXPECT_EQ(zyn::rsaPublicDecryptHex(reinterpret_cast<const unsigned char*>(signedBlocks.data()), 512, &out,
                                       &outLength, n.c_str(), e.c_str()),
              4);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RsaTest, HexListRoundTrip)
{
    char* list = zyn::rsaKeyToHexList(m_key);
    ASSERT_NE(list, nullptr);
    std::string text = list;
    zyn::cryptoFree(list);
    EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 8);

    zyn::RsaKey* rebuilt = nullptr;
    ASSERT_EQ(zyn::rsaKeyFromHexList(text.data(), &rebuilt), 0);
    ASSERT_NE(rebuilt, nullptr);
    std::string cipher;
    ASSERT_TRUE(zyn::rsaPublicEncryptPem(m_publicPem, "secret", cipher));
    std::string back;
    ASSERT_TRUE(zyn::rsaPrivateDecrypt(rebuilt, cipher, back));
    EXPECT_EQ(back, "secret");
    zyn::rsaFreeKey(&rebuilt);

    // n and e alone make a public key, written back as two fields.
    std::string n;
    std::string e;
    ASSERT_EQ(zyn::publicKeyHex(m_key, n, e), 0);
    std::string publicList = n + ";" + e + ";";
    ASSERT_EQ(zyn::rsaKeyFromHexList(publicList.data(), &rebuilt), 0);
    list = zyn::rsaKeyToHexList(rebuilt);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list), n + ";" + e + ";");
    zyn::cryptoFree(list);
    zyn::rsaFreeKey(&rebuilt);

    std::string junk = "zz;";
    EXPECT_EQ(zyn::rsaKeyFromHexList(junk.data(), &rebuilt), -1);
    EXPECT_EQ(rebuilt, nullptr);
}

TEST(RsaBase64Test, FilterForms)
{
    const std::string data(500, '\xAB');
    std::string text;
    ASSERT_TRUE(zyn::base64EncodeBio(data, text, true));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.size(), 668u);
    std::string back;
    ASSERT_TRUE(zyn::base64DecodeBio(text, back, true));
    EXPECT_EQ(back, data);

    ASSERT_TRUE(zyn::base64EncodeBio(data, text, false));
    EXPECT_NE(text.find('\n'), std::string::npos);
    ASSERT_TRUE(zyn::base64DecodeBio(text, back, false));
    EXPECT_EQ(back, data);

    EXPECT_EQ(zyn::base64DecodedLength("Zg==", 4), 1u);
    EXPECT_EQ(zyn::base64DecodedLength("Zm8=", 4), 2u);
    EXPECT_EQ(zyn::base64DecodedLength("Zm9v", 4), 3u);
    back = "old";
    EXPECT_FALSE(zyn::base64DecodeBio("", back, true));
    EXPECT_EQ(back, "");
    back = "old";
    EXPECT_FALSE(zyn::base64DecodeBio("!!!!", back, true));
    EXPECT_EQ(back, "");
}

TEST(PasswordKeysTest, DefaultPairProtectsAPassword)
{
    EXPECT_EQ(std::strlen(zyn::kDefaultPasswordPublicKey), 604u);
    EXPECT_EQ(std::strlen(zyn::kDefaultPasswordPrivateKey), 2240u);
    std::string publicPem;
    std::string privatePem;
    ASSERT_TRUE(zyn::base64DecodeBio(zyn::kDefaultPasswordPublicKey, publicPem, true));
    ASSERT_TRUE(zyn::base64DecodeBio(zyn::kDefaultPasswordPrivateKey, privatePem, true));
    EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    EXPECT_EQ(privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);

    // The saved form: one Base64 line of 344 characters for a one-block password.
    for (const std::string& password :
         {std::string("480917"), std::string(244, 'p'), std::string(245, 'q')}) {
        std::string cipher;
        ASSERT_TRUE(zyn::rsaPublicEncryptPem(publicPem, password, cipher));
        std::string stored;
        ASSERT_TRUE(zyn::base64EncodeBio(cipher, stored, true));
        EXPECT_EQ(stored.size(), password.size() <= 244 ? 344u : 684u);
        std::string decoded;
        ASSERT_TRUE(zyn::base64DecodeBio(stored, decoded, true));
        std::string back;
        ASSERT_TRUE(zyn::rsaPrivateDecryptPem(privatePem, decoded, back));
        EXPECT_EQ(back, password);
    }
}

} // namespace
