/*
 * Checks the MD5 and SHA functions against known answers and against each other. Tables of known
 * digests drive the hex and raw forms in both letter cases. Generated data then compares hashing
 * in one call with hashing in pieces through a context, and sha1Digest with sha1. Many sizes sit
 * next to multiples of 64 bytes, the block size of MD5 and SHA-1, where buffering and padding
 * change course. A context goes through init, update and final in that order, and the digest is
 * read out of it afterwards.
 */
#include "common/Digest.h"
#include "platform/TextCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string upper(const std::string& s)
{
    return zyn::platform::asciiUpperCopy(s);
}

std::string hexOf(const unsigned char* p, std::size_t n)
{
    return zyn::platform::hexEncode(p, n);
}

// RFC 1321 appendix A.5.
struct Md5Vector
{
    const char* input;
    const char* digest;
};
const Md5Vector kMd5Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(DigestTest, Md5KnownAnswersInEveryForm)
{
    for (const Md5Vector& v : kMd5Vectors) {
        SCOPED_TRACE(v.input);
        const std::string in = v.input;
        // The table is in lower case. Here true asks for lower case and false for upper, but
        // md5HexUpperOrLower further down reads its flag the other way round.
        EXPECT_EQ(zyn::md5Hex(in.data(), in.size(), true), v.digest);
        EXPECT_EQ(zyn::md5Hex(in.data(), in.size(), false), upper(v.digest));
        EXPECT_EQ(zyn::md5HexOfString(in, false), upper(v.digest));
        // Old content shows that the output string is replaced, not appended to.
        std::string out = "old";
        EXPECT_EQ(zyn::md5HexOfBuffer(in.data(), in.size(), out, true), v.digest);
        EXPECT_EQ(out, v.digest);

        char buffer[40];
        // The filler makes a write past the end visible: 32 digits and the terminator fill indexes
        // 0 to 32, so index 33 must still hold 'x'.
        std::memset(buffer, 'x', sizeof buffer);
        zyn::md5HexUpperOrLower(in.data(), in.size(), buffer, true);
        EXPECT_EQ(std::string(buffer), upper(v.digest));
        zyn::md5HexUpperOrLower(in.data(), in.size(), buffer, false);
        EXPECT_EQ(std::string(buffer), v.digest);
        EXPECT_EQ(buffer[33], 'x');

        unsigned char raw[16];
        zyn::md5Raw(in.data(), in.size(), raw);
        EXPECT_EQ(hexOf(raw, 16), v.digest);
        ASSERT_TRUE(zyn::md5(in.data(), in.size(), raw));
        EXPECT_EQ(zyn::md5DigestToHex(raw, true), v.digest);
    }
}

TEST(DigestTest, Md5OfStringKeepsEmbeddedZeroBytes)
{
    // The explicit length keeps all three bytes; built from the bare literal, the string would end
    // after 'a' and the two digests compared next would be equal.
    const std::string withZero("a\0b", 3);
    EXPECT_NE(zyn::md5HexOfString(withZero, false), zyn::md5HexOfString("a", false));
    EXPECT_EQ(zyn::md5HexOfString(withZero, false), zyn::md5Hex(withZero.data(), 3, false));
}

TEST(DigestTest, StreamingMd5MatchesOneShotForAnyPieceSizes)
{
    std::vector<unsigned char> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 31 + 7);
    unsigned char whole[16];
    zyn::md5(data.data(), data.size(), whole);

    // Padding adds one marker byte and an 8-byte length, so a tail of 55 bytes still fits one
    // 64-byte block (55 + 1 + 8) and 56 spills into another. Sizes 63, 64 and 65 leave a block
    // just short, exactly full and just over.
    const std::size_t pieces[] = {1, 3, 55, 56, 63, 64, 65, 127, 1000, 5000};
    for (std::size_t piece : pieces) {
        SCOPED_TRACE(piece);
        zyn::Md5Context ctx;
        std::memset(&ctx, 0, sizeof ctx);
        zyn::md5Init(&ctx);
        // The last piece may be shorter: with pieces of 3, the 1667th update gets only 2 bytes.
        for (std::size_t off = 0; off < data.size(); off += piece)
            zyn::md5Update(&ctx, data.data() + off, std::min(piece, data.size() - off));
        // The context counts bits, not bytes, with the low word first: 5000 bytes give 40000 there
        // and nothing in the high word.
        EXPECT_EQ(ctx.count[0], 5000u * 8u);
        EXPECT_EQ(ctx.count[1], 0u);
        zyn::md5Final(&ctx);
        EXPECT_EQ(zyn::md5DigestToHex(ctx.digest, false), zyn::md5DigestToHex(whole, false));
    }
}

// FIPS 180 examples: "abc" and the two-block messages.
struct ShaVector
{
    const char* input;
    // Any of the five digests may be null, meaning the table has no answer for that function; the
    // test skips it.
    const char* sha1;
    const char* sha224;
    const char* sha256;
    const char* sha384;
    const char* sha512;
};
// The "abc" row must stay first, because another test takes its SHA-256 digest by index. The other
// messages have 56 and 112 bytes, just too long for their padding to fit in one block of 64 bytes
// (SHA-1, SHA-224, SHA-256) or 128 bytes (SHA-384, SHA-512).
const ShaVector kShaVectors[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
     "825a7",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
     "eebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", nullptr, nullptr},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
     "pqrsmnopqrstnopqrstu",
     nullptr, nullptr, nullptr,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa917"
     "46039",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b"
     "5433ac7d329eeb6dd26545e96e55b874be909"},
};

TEST(DigestTest, ShaKnownAnswersAndCaseFlags)
{
    using HexForm = std::string (*)(const std::string&, bool);
    for (const ShaVector& v : kShaVectors) {
        SCOPED_TRACE(v.input);
        const std::pair<HexForm, const char*> forms[] = {
            {&zyn::sha1Hex, v.sha1},     {&zyn::sha224Hex, v.sha224}, {&zyn::sha256Hex, v.sha256},
            {&zyn::sha384Hex, v.sha384}, {&zyn::sha512Hex, v.sha512},
        };
        for (const auto& [form, expected] : forms) {
            if (!expected)
                continue;
            EXPECT_EQ(form(v.input, true), expected);
            EXPECT_EQ(form(v.input, false), upper(expected));
        }
        if (v.sha1) {
            unsigned char d[20];
            zyn::sha1Digest(v.input, std::strlen(v.input), d);
            EXPECT_EQ(hexOf(d, 20), v.sha1);
        }
    }
}

TEST(DigestTest, ShaRawFormsCheckArgumentsAndClearTheOutput)
{
    unsigned char out[40];
    // The fill value tells three outcomes apart: bytes left alone stay 0xAA, cleared bytes become
    // 0, and the rest hold the digest.
    std::memset(out, 0xAA, sizeof out);
    // SHA-256 needs 32 bytes, so 31 is refused before anything is written.
    EXPECT_FALSE(zyn::sha256("abc", 3, out, 31));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_FALSE(zyn::sha1("abc", 0, out, sizeof out));
    EXPECT_FALSE(zyn::sha1("abc", -1, out, sizeof out));
    EXPECT_FALSE(zyn::sha1(nullptr, 3, out, sizeof out));
    EXPECT_FALSE(zyn::sha1("abc", 3, nullptr, sizeof out));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(zyn::sha1Hex("", true), "");
    EXPECT_EQ(zyn::sha512Hex("", false), "");

    ASSERT_TRUE(zyn::sha256("abc", 3, out, 40));
    EXPECT_EQ(hexOf(out, 32), kShaVectors[0].sha256);
    // A larger buffer is accepted: the digest takes bytes 0 to 31 and the call zeroes the
    // remaining eight.
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << i;
}

TEST(DigestTest, OwnSha1MatchesLibraryAcrossPaddingAndPieceBoundaries)
{
    // 119 and 120 repeat the 55 and 56 edge one block later: 119 + 9 fills 128 bytes exactly,
    // while 120 needs a third block.
    const std::size_t sizes[] = {1, 55, 56, 63, 64, 65, 119, 120, 128, 20000, 40000};
    std::vector<unsigned char> data(40000);
    // Mixing in the higher bits keeps the data from repeating every 256 bytes (byte 0 is 0, byte
    // 256 is 1), so skipped or swapped blocks change the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i ^ (i >> 8));
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        unsigned char own[20];
        unsigned char lib[20];
        zyn::sha1Digest(data.data(), n, own);
        ASSERT_TRUE(zyn::sha1(data.data(), static_cast<std::ptrdiff_t>(n), lib, sizeof lib));
        EXPECT_EQ(hexOf(own, 20), hexOf(lib, 20));
    }
    // Fed in uneven pieces through the context.
    zyn::Sha1Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    zyn::sha1Init(&ctx);
    // 10 + 54 completes a block from two parts, the 64s pass whole blocks with nothing buffered,
    // and 1 + 127 fills a started block and one more. The sum must be 20000, the length hashed in
    // one call below.
    const std::size_t pieces[] = {10, 54, 64, 64, 1, 127, 200, 19480};
    std::size_t off = 0;
    for (std::size_t p : pieces) {
        zyn::sha1Update(&ctx, data.data() + off, p);
        off += p;
    }
    ASSERT_EQ(off, 20000u);
    zyn::sha1Final(&ctx);
    unsigned char lib[20];
    zyn::sha1(data.data(), 20000, lib, sizeof lib);
    // sha1Final leaves the digest in the first 20 bytes of the context's block buffer, so it must
    // be read before the context is used again.
    EXPECT_EQ(hexOf(ctx.block, 20), hexOf(lib, 20));
    // The string overload returns the 20 raw bytes, not hex text.
    EXPECT_EQ(zyn::sha1Digest(std::string("abc")),
              std::string("\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0"
                          "\xd8\x9d",
                          20));
}

} // namespace
