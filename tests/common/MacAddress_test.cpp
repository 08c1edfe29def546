/*
 * Pins how a MAC address is read from text and bytes, compared, hashed, ordered and written out
 * again. A table of texts drives one parameterized test, in which each accepted form must come out
 * as upper-case pairs with colons and each refused one must equal the default, invalid value. The
 * plain tests after it cover reading with one given separator, use as a key in sets, and the
 * difference between the invalid value and the all-zero address.
 */
#include "common/MacAddress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

using zyn::MacAddress;

namespace {

struct TextRow
{
    const char* name;
    const char* text;
    const char* canonical; // "" when the text is no MAC
};

class MacAddressText : public ::testing::TestWithParam<TextRow>
{};

TEST_P(MacAddressText, ParsesToTheCanonicalText)
{
    const TextRow& row = GetParam();
    const MacAddress mac = MacAddress::fromText(row.text);
    // The expected validity is taken from the canonical column, so a row cannot contradict itself.
    EXPECT_EQ(mac.isValid(), *row.canonical != '\0');
    EXPECT_EQ(mac.text(), row.canonical);
    if (mac.isValid()) {
        EXPECT_EQ(MacAddress::fromText(mac.text()), mac) << "the canonical text reads back";
    } else {
        // Refused texts give one and the same value, with nothing left over from the fields read
        // before the error.
        EXPECT_EQ(mac, MacAddress());
    }
}

// Some refused rows have the 17 characters of a proper address, such as "0:1A:2B:3C:4D:5E0" and
// "-1:1A:2B:3C:4D:5E", so a check of the length alone would let them through.
const TextRow kTextRows[] = {
    {"UpperColons", "00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"},
    {"LowerColons", "00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E"},
    {"MixedCase", "aB:cD:eF:01:23:45", "AB:CD:EF:01:23:45"},
    {"Dashes", "00-1a-2B-3c-4D-5e", "00:1A:2B:3C:4D:5E"},
    {"NoSeparator", "001a2b3c4d5e", "00:1A:2B:3C:4D:5E"},
    {"Zero", "00:00:00:00:00:00", "00:00:00:00:00:00"},
    {"Broadcast", "ff:ff:ff:ff:ff:ff", "FF:FF:FF:FF:FF:FF"},
    {"Empty", "", ""},
    {"FiveFields", "00:1A:2B:3C:4D", ""},
    {"SevenFields", "00:1A:2B:3C:4D:5E:6F", ""},
    {"TrailingSeparator", "00:1A:2B:3C:4D:5E:", ""},
    {"TrailingNewline", "00:1A:2B:3C:4D:5E\n", ""},
    {"LeadingBlank", " 00:1A:2B:3C:4D:5E", ""},
    {"MixedSeparators", "00:1A-2B:3C:4D:5E", ""},
    {"DotSeparators", "00.1A.2B.3C.4D.5E", ""},
    {"NotHex", "00:1A:2B:3C:4D:5G", ""},
    {"SignInField", "-1:1A:2B:3C:4D:5E", ""},
    {"SingleDigitFields", "0:1A:2B:3C:4D:5E0", ""},
    {"ThirteenDigits", "001A2B3C4D5E6", ""},
    {"GroupedInFours", "001A.2B3C.4D5E", ""},
    {"NotAMacAtAll", "camera-7", ""},
};

// The row names become part of the test names, which is why they are unique and hold only letters.
INSTANTIATE_TEST_SUITE_P(Rows, MacAddressText, ::testing::ValuesIn(kTextRows),
                         [](const ::testing::TestParamInfo<TextRow>& info) { return info.param.name; });

} // namespace

TEST(MacAddress, OneSeparatorReadsOnlyThatForm)
{
    EXPECT_TRUE(MacAddress::fromText("00:1A:2B:3C:4D:5E", ':').isValid());
    EXPECT_FALSE(MacAddress::fromText("00-1A-2B-3C-4D-5E", ':').isValid());
    EXPECT_FALSE(MacAddress::fromText("001A2B3C4D5E", ':').isValid());
    // Separator 0 asks for bare digits. A dot is accepted below when it is named, while the table
    // shows it refused when the form is left open.
    EXPECT_TRUE(MacAddress::fromText("001A2B3C4D5E", 0).isValid());
    EXPECT_TRUE(MacAddress::fromText("00.1A.2B.3C.4D.5E", '.').isValid());
}

TEST(MacAddress, FormsOfOneAddressAreOneKey)
{
    const MacAddress colons = MacAddress::fromText("aa:bb:cc:00:00:01");
    const MacAddress dashes = MacAddress::fromText("AA-BB-CC-00-00-01");
    const MacAddress bare = MacAddress::fromText("AABBCC000001");
    EXPECT_EQ(colons, dashes);
    EXPECT_EQ(colons, bare);
    EXPECT_NE(colons, MacAddress::fromText("AA:BB:CC:00:00:02"));
    EXPECT_EQ(std::hash<MacAddress>{}(colons), std::hash<MacAddress>{}(bare));

    std::unordered_set<MacAddress> hashed{colons, dashes, bare, MacAddress::fromText("AA:BB:CC:00:00:02")};
    // Four entries, but three are forms of the same address, so two remain.
    EXPECT_EQ(hashed.size(), 2u);
    std::set<MacAddress> ordered{bare, MacAddress::fromText("00:00:00:00:00:01"), colons};
    EXPECT_EQ(ordered.size(), 2u);
    // The set puts 00:00:00:00:00:01 before AA:BB:CC:00:00:01, although it was not inserted first.
    EXPECT_EQ(ordered.begin()->text(), "00:00:00:00:00:01");
}

// The invalid value and the zero address are different things: one is no MAC, the other a MAC
// that names no device.
TEST(MacAddress, InvalidIsNotZero)
{
    const MacAddress invalid;
    const MacAddress zero = MacAddress::fromText("00-00-00-00-00-00");
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.isZero());
    EXPECT_TRUE(zero.isValid());
    EXPECT_TRUE(zero.isZero());
    EXPECT_NE(invalid, zero);
    // The standard allows unequal values to share a hash; this check asks for more, so that the
    // two do not collide.
    EXPECT_NE(std::hash<MacAddress>{}(invalid), std::hash<MacAddress>{}(zero));
    EXPECT_EQ(invalid, MacAddress::fromText("garbage"));
    EXPECT_EQ(invalid, MacAddress(static_cast<const unsigned char*>(nullptr)));
    EXPECT_EQ(invalid.text(), "");
    EXPECT_EQ(invalid.text('-', true), "");
    // The number cannot say that an address is invalid, since zero is also what six zero bytes
    // amount to; ask isValid() first.
    EXPECT_EQ(invalid.toUint64(), 0u);
}

TEST(MacAddress, BytesNumberAndOtherTexts)
{
    const unsigned char raw[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const MacAddress mac(raw);
    EXPECT_EQ(mac, MacAddress::fromText("00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(mac.bytes(), (MacAddress::Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    // The first byte is the most significant one, so the leading 00 vanishes from the number but
    // stays in the text.
    EXPECT_EQ(mac.toUint64(), 0x001A2B3C4D5Eull);
    EXPECT_EQ(mac.text(0, false), "001A2B3C4D5E");
    // The second argument picks lower case; a separator of 0, as above, joins the digits.
    EXPECT_EQ(mac.text('-', true), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(MacAddress(mac.bytes()), mac);
}
