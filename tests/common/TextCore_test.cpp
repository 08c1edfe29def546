/*
 * Checks the character-level routines for hex, ASCII case, case-blind comparison and trimming,
 * then the helpers that offer similar operations under other names. Expected values come from
 * fixed examples, from a calculation over all 256 byte values, or from strcasecmp as a reference.
 * The later tests compare value-returning forms with those that fill an output argument, so that
 * both give the same result.
 */
#include "platform/TextCore.h"

#include "common/Base64.h"
#include "common/Cipher.h"
#include "common/QtText.h"
#include "common/StringUtil.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <string>

namespace {

using zyn::platform::HexCase;

TEST(TextCore, HexDigitValueOfEveryByte)
{
    // Counting in int reaches all 256 values and ends; a char counter would wrap. Bytes from 0x80
    // up become negative where char is signed, which would expose a table lookup with an
    // unconverted index.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        int expected = -1;
        if (c >= '0' && c <= '9')
            expected = c - '0';
        else if (c >= 'a' && c <= 'f')
            expected = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            expected = c - 'A' + 10;
        EXPECT_EQ(zyn::platform::hexDigitValue(ch), expected) << "byte " << c;
    }
    EXPECT_EQ(zyn::platform::hexDigitValue(L'b'), 11);
    EXPECT_EQ(zyn::platform::hexDigitValue(L'\u0661'), -1); // an Arabic-Indic digit is no hex digit
}

TEST(TextCore, HexEncodeBothCasesAndEveryByte)
{
    const std::string bytes("\x00\x7f\x80\xff\x0a", 5);
    EXPECT_EQ(zyn::platform::hexEncode(bytes), "007f80ff0a");
    EXPECT_EQ(zyn::platform::hexEncode(bytes, HexCase::Upper), "007F80FF0A");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // The round trip over every byte shows that the decoder accepts both letter cases and that
    // zero bytes do not end the data.
    EXPECT_EQ(zyn::platform::hexDecode(zyn::platform::hexEncode(all)), all);
    EXPECT_EQ(zyn::platform::hexDecode(zyn::platform::hexEncode(all, HexCase::Upper)), all);
    // appendHex adds to the existing text, whereas hexDecode with an output argument replaces it.
    std::string appended = "x=";
    zyn::platform::appendHex(appended, "\x12\xab", 2, HexCase::Upper);
    EXPECT_EQ(appended, "x=12AB");
}

// The name becomes part of the test's name through the lambda below, so it must be unique and hold
// only letters, digits and underscores.
struct DecodeRow
{
    const char* name;
    std::string text;
    std::string bytes;
};

class HexDecode : public ::testing::TestWithParam<DecodeRow>
{};

// The returned count must equal the number of bytes stored, and "old" must vanish even for empty
// input. For "0aZZ0b" the pair "0a" gives one byte, "ZZ" stops the loop and the valid "0b" behind
// it is ignored.
TEST_P(HexDecode, StopsAtTheFirstBadPair)
{
    std::string out = "old";
    EXPECT_EQ(zyn::platform::hexDecode(GetParam().text, out), GetParam().bytes.size());
    EXPECT_EQ(out, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, HexDecode,
                         ::testing::Values(DecodeRow{"Empty", "", ""},
                                           DecodeRow{"MixedCase", "aBcD", "\xab\xcd"},
                                           DecodeRow{"OddLastDigitIgnored", "0a1", "\x0a"},
                                           DecodeRow{"BadPairEnds", "0aZZ0b", "\x0a"},
                                           DecodeRow{"BadSecondDigit", "0g", ""},
                                           DecodeRow{"SpaceIsBad", "0a 0b", "\x0a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCore, AsciiCaseFoldsOnlyAsciiLetters)
{
    // The signs @, [, ` and { are the direct neighbours of the two letter ranges, so a range check
    // that is off by one would change one of them.
    const std::string text = "Ab-Z@[`{\xC3\x89\xC3\xA9";
    EXPECT_EQ(zyn::platform::asciiLowerCopy(text), "ab-z@[`{\xC3\x89\xC3\xA9");
    EXPECT_EQ(zyn::platform::asciiUpperCopy(text), "AB-Z@[`{\xC3\x89\xC3\xA9");
    std::wstring wide = L"xY\u00e9";
    EXPECT_EQ(zyn::platform::asciiUpperInPlace(wide), L"XY\u00e9");
}

TEST(TextCore, CaseBlindEqualsAndCompareAgreeWithStrcasecmp)
{
    EXPECT_TRUE(zyn::platform::equalsIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(zyn::platform::equalsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(zyn::platform::equalsIgnoreCase("[", "{")); // '[' + 32 is '{': not letters
    EXPECT_TRUE(zyn::platform::equalsIgnoreCase(std::wstring_view(L"MAC"), std::wstring_view(L"mac")));
    // The underscore lies between the upper-case and lower-case letters, so its order against "Z"
    // shows the direction of folding: as "z" (122) it ranks above "_" (95), as "Z" (90) below. The
    // byte ff checks that bytes are compared as unsigned.
    const char* words[] = {"", "a", "A", "ab", "aB", "b", "5.1", "5.10", "V5.0", "\xff", "_", "Z", "[", "z"};
    // strcasecmp promises only the sign of its result, so both values are reduced to -1, 0 or 1
    // before they are compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : words)
        for (const char* b : words)
            EXPECT_EQ(sign(zyn::platform::compareIgnoreCase(a, b)), sign(strcasecmp(a, b)))
                << '"' << a << "\" vs \"" << b << '"';
}

TEST(TextCore, TrimViews)
{
    EXPECT_EQ(zyn::platform::trimSpaces(" \t\r\n x y \v\f"), "x y");
    EXPECT_EQ(zyn::platform::trimSpaces("   "), "");
    // This predicate does not count a carriage return as blank. Trimming "\t a\r " therefore stops
    // at it and leaves "a\r", while trimSpaces above strips line breaks as well.
    const auto blank = zyn::platform::isBlank<char>;
    EXPECT_EQ(zyn::platform::trimView(std::string_view("\t a\r "), blank), "a\r");
    EXPECT_EQ(zyn::platform::trimLeftView(std::string_view("  a  "), blank), "a  ");
    EXPECT_EQ(zyn::platform::trimRightView(std::string_view("  a  "), blank), "  a");
}

TEST(TextCore, StringUtilNamesGiveTheCoreResults)
{
    EXPECT_EQ(zyn::toHex(std::string("\x01\xfe", 2)), "01fe");
    EXPECT_EQ(zyn::fromHex(std::string("01FEzz")), std::string("\x01\xfe", 2));
    char buffer[5];
    EXPECT_EQ(zyn::toHexBuffer("\xab\x01", 2, buffer, sizeof buffer, false), 4);
    EXPECT_STREQ(buffer, "AB01");
    EXPECT_TRUE(zyn::startsWith("HeLLo", "hello", true));
}

TEST(TextCore, ValueFormsOfTheEncoders)
{
    std::string out;
    EXPECT_EQ(zyn::base64Encode(std::string_view("any carnal pleas")),
              zyn::base64Encode("any carnal pleas", 16, out));
    EXPECT_EQ(zyn::base64Decode(std::string_view("YW55IGNhcm5hbCBwbGVhcw==")), "any carnal pleas");
    EXPECT_EQ(zyn::base64Encode(std::string_view()), "");
    std::string hex;
    ASSERT_TRUE(zyn::aesEncryptHex("key", "secret text", hex));
    EXPECT_EQ(zyn::aesEncryptHex("key", "secret text"), hex);
    // The 11 bytes of text are padded to one AES block of 16 bytes, which makes 32 hex digits.
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(zyn::aesEncryptHex("key", ""), "");
}

TEST(TextCore, ToQStringKeepsUtf8AndEmbeddedZeros)
{
    // The length is given so that the zero inside the literal does not end the string. The four
    // bytes become three characters, as c3 a9 is a single one.
    const std::string text("a\0\xC3\xA9", 4);
    const QString q = toQString(text);
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.at(2), QChar(0x00E9));
}

} // namespace
