/*
 * Checks the string helpers for trimming, case change, splitting, replacing, hex, searching,
 * printf-style formatting, encoding conversion and substring copying. Trimming, splitting and
 * replacing are driven by tables: ValuesIn hands each row to one parameterised body, which runs
 * the row through several forms of the same helper. The remaining helpers have plain tests in
 * which narrow and wide forms often stand side by side. The locale test changes state of the whole
 * process, so it saves the current locale first and puts it back last.
 */
#include "common/StringUtil.h"
#include "common/QtText.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <list>
#include <string>
#include <vector>

using namespace zyn;

namespace {

struct TrimRow
{
    const char* name;
    std::string in;
    std::string out;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TrimRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const TrimRow& row, std::ostream* os)
{
    *os << row.name;
}

// The row with zero bytes passes its length, because a string built from the bare literal would
// end at the first zero and be empty. Zeros at both ends are trimmed like blanks, while codes 30
// and 31 are kept.
const TrimRow kTrimRows[] = {
    {"tabs, line breaks and blanks", "\t\r\n a b \t", "a b"},
    {"code 31 stays", "x\x1f", "x\x1f"},
    {"code 30 stays",
     "\x1e"
     "x",
     "\x1e"
     "x"},
    {"bytes from 0x80 up stay", "\xa0x\xa0", "\xa0x\xa0"},
    {"blanks only", "    ", ""},
    {"empty", "", ""},
    {"zero bytes", std::string("\0a\0", 3), "a"},
};

class TrimTable : public ::testing::TestWithParam<TrimRow>
{};

} // namespace

TEST_P(TrimTable, KeepsCodes30And31AndHighBytes)
{
    const TrimRow& c = GetParam();
    std::string s = c.in;
    // trim changes its argument and also returns the result, so it gets a copy of the constant
    // row.
    EXPECT_EQ(trim(s), c.out);
    EXPECT_EQ(trimCopy(c.in.c_str()), trimCopy(std::string(c.in).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Rows, TrimTable, ::testing::ValuesIn(kTrimRows), zyn::test::RowName());

TEST(StringUtilTest, TrimForms)
{
    std::wstring w = L"\t w \x1d";
    EXPECT_EQ(trim(w), L"w");
    // Both calls work on the same string: trimLeft has already removed the leading blanks in
    // place, so trimRight returns "a" and not "  a".
    std::string l = "  a  ";
    EXPECT_EQ(trimLeft(l), "a  ");
    EXPECT_EQ(trimRight(l), "a");
    EXPECT_EQ(trimLeftCopy(static_cast<const char*>(nullptr)), "");
}

// The bytes c3 a4 are one non-ASCII letter in UTF-8. Changing either byte alone would break the
// sequence, so both pass through untouched, as does the wide e9.
TEST(StringUtilTest, CaseChangesAsciiOnly)
{
    std::string s = "aZ\xc3\xa4I-i";
    EXPECT_EQ(toUpperCopy(s), "AZ\xc3\xa4I-I");
    EXPECT_EQ(toLower(s), "az\xc3\xa4i-i");
    EXPECT_EQ(toUpperCopy(std::wstring(L"mac:ab\u00e9")), L"MAC:AB\u00e9");
}

namespace {

struct SplitRow
{
    const char* name;
    std::string text;
    std::string delims;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << row.name;
}

// The delimiters form a set of single characters, not one separator string: "a;b,c" with ",;" is
// cut at either character. With an empty set nothing can cut, so the text comes back as one piece.
const SplitRow kSplitRows[] = {
    {"empty pieces dropped", ",a,,b,", ",", {"a", "b"}},
    {"two delimiters", "a;b,c", ",;", {"a", "b", "c"}},
    {"empty text", "", ",", {}},
    {"delimiters only", ",,,", ",", {}},
    {"no delimiters", "abc", "", {"abc"}},
};

class SplitTable : public ::testing::TestWithParam<SplitRow>
{};

} // namespace

TEST_P(SplitTable, GivesNonEmptyPiecesInAllForms)
{
    const SplitRow& c = GetParam();
    // The old entry proves that split replaces the container's content instead of appending. For
    // the empty text the result must therefore have no entries at all.
    std::vector<std::string> v{"stale"};
    EXPECT_EQ(split(c.text, c.delims, v), c.pieces.size());
    EXPECT_EQ(v, c.pieces);
    std::list<std::string> l{"stale"};
    split(c.text, c.delims, l);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), c.pieces);
    const auto t = tokenize(c.text.c_str(), c.delims.c_str());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.end()), c.pieces);
    std::vector<std::wstring> w;
    split(utf8ToWide(c.text), utf8ToWide(c.delims), w);
    EXPECT_EQ(w.size(), c.pieces.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, SplitTable, ::testing::ValuesIn(kSplitRows), zyn::test::RowName());

namespace {

struct ReplaceRow
{
    const char* name;
    std::string s, r, target, result;
    std::size_t count;
};

void PrintTo(const ReplaceRow& row, std::ostream* os)
{
    *os << row.name;
}

// Scanning resumes behind each match and never looks at inserted text. So "aa" in "aaa" matches
// once and leaves the last "a", giving "ba", and "a" to "aa" ends after three matches instead of
// running forever. An empty pattern matches nowhere and leaves the target alone.
const ReplaceRow kReplaceRows[] = {
    {"two matches", "ab", "x", "abab", "xx", 2},
    {"replacement holds the pattern", "a", "aa", "aaa", "aaaaaa", 3},
    {"matches do not overlap", "aa", "b", "aaa", "ba", 1},
    {"empty pattern", "", "x", "abc", "abc", 0},
    {"empty target", "a", "x", "", "", 0},
    {"no match", "q", "xyz", "abc", "abc", 0},
    {"longer replacement", "b", "123", "abcb", "a123c123", 2},
    {"empty replacement", "bc", "", "abcbcd", "ad", 2},
};

class ReplaceAllTable : public ::testing::TestWithParam<ReplaceRow>
{};

} // namespace

TEST_P(ReplaceAllTable, InPlace)
{
    const ReplaceRow& c = GetParam();
    std::string t = c.target;
    EXPECT_EQ(replaceAll(c.s, c.r, t), c.count);
    EXPECT_EQ(t, c.result);
    std::wstring w = utf8ToWide(c.target);
    EXPECT_EQ(replaceAll(utf8ToWide(c.s), utf8ToWide(c.r), w), c.count);
    EXPECT_EQ(w, utf8ToWide(c.result));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceAllTable, ::testing::ValuesIn(kReplaceRows), zyn::test::RowName());

TEST(StringUtilTest, HexConversions)
{
    const unsigned char bytes[] = {0x00, 0xAB};
    EXPECT_EQ(toHex(bytes, 2), "00ab");
    // Decoding stops at the first pair that is not two hex digits: "0a" gives one byte, "1G" ends
    // it and "22" is not reached. In "ABC" the last digit has no partner and is dropped.
    EXPECT_EQ(fromHex("0a1G22"), std::string("\x0a", 1));
    EXPECT_EQ(fromHex("ABC"), "\xab");
    EXPECT_EQ(fromHex(""), "");
    // The output is cleared even when nothing could be decoded, so old content can't be taken for
    // a result.
    std::string out = "junk";
    EXPECT_EQ(fromHex("zz", 2, out), 0u);
    EXPECT_EQ(out, "");

    // Two bytes need four digits and a terminator, so five is the smallest capacity that works.
    // The last argument picks lower case when true.
    char buf[5];
    EXPECT_EQ(toHexBuffer(bytes, 2, buf, 5, false), 4);
    EXPECT_STREQ(buf, "00AB");
    EXPECT_EQ(toHexBuffer(bytes, 2, buf, 4, true), -1); // capacity must exceed 2 * length
    EXPECT_EQ(toHexBuffer(nullptr, 2, buf, 5, true), -1);
    EXPECT_EQ(toHexBuffer(bytes, 0, buf, 5, true), -1);
}

TEST(StringUtilTest, PrefixSuffixAndFind)
{
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_FALSE(startsWith("ab", "abc"));
    EXPECT_TRUE(startsWith("0X1a", "0x", true));
    EXPECT_FALSE(startsWith("0X1a", "0x", false));
    EXPECT_TRUE(endsWith("file.TXT", ".txt", true));
    EXPECT_FALSE(endsWith("file.TXT", ".txt", false));
    EXPECT_TRUE(endsWith("x", ""));
    EXPECT_EQ(findText("Hello", "LL", 0, true), 2);
    EXPECT_EQ(findText("Hello", "LL", 0, false), -1);
    // An empty search text is found at 0 even though the start, 10, lies behind the end of the
    // text.
    EXPECT_EQ(findText("Hello", "", 10, false), 0);
    EXPECT_EQ(findText("Hello", "l", 3, false), 3);
    EXPECT_EQ(findText("Hello", "l", 9, false), -1);
    EXPECT_EQ(findText(std::wstring(L"Hello"), std::wstring(L"LL"), 0, true), 2);
}

TEST(StringUtilTest, FormatAroundTheLocalBuffer)
{
    // The lengths lie on both sides of 1024 and 2048 once the terminator is counted: 1023
    // characters fill 1024 places, 1024 need one more. A result cut short at such an edge would
    // differ from the expected string.
    for (std::size_t n : {0u, 1u, 1023u, 1024u, 2047u, 2048u, 5000u}) {
        const std::string big(n, 'x');
        EXPECT_EQ(format("%s", big.c_str()), big) << n;
        EXPECT_EQ(format(L"%s", big.c_str()), std::wstring(n, L'x')) << n;
    }
    std::string out = "keep";
    appendFormat(out, "-%d-%s", 42, "z");
    EXPECT_EQ(out, "keep-42-z");
    // formatTo replaces what the string held, whereas appendFormat above kept "keep". The value
    // needs more than 32 bits, and the cast makes the argument match %lld.
    EXPECT_EQ(formatTo(out, "%lld", static_cast<long long>(-9000000000LL)), "-9000000000");
    EXPECT_EQ(format(L"%ls=%d", L"k\u00e9y", 5), L"k\u00e9y=5");
}

TEST(StringUtilTest, FormatStopsOnEncodingErrorAndLeavesOutput)
{
    std::string out = "before";
    // a lone surrogate cannot be encoded as UTF-8
    const wchar_t bad[] = {0xD800, 0};
    appendFormat(out, "%ls", bad);
    EXPECT_EQ(out, "before");
    std::wstring wout = L"before";
    // The bytes ff and fe occur nowhere in valid UTF-8, so the narrow argument can't be widened.
    // The old text must survive whole, with no partly formatted tail.
    appendFormat(wout, L"%s", "\xff\xfe");
    EXPECT_EQ(wout, L"before");
}

TEST(StringUtilTest, CodePageConversions)
{
    std::wstring w;
    // A length of -1 means that the input ends at its zero terminator.
    ASSERT_TRUE(toWide("gr\xc3\xbc\xc3\x9f", -1, w, kCodePageUtf8));
    EXPECT_EQ(w, L"gr\u00fc\u00df");
    std::string s;
    ASSERT_TRUE(wideToMultiByte(L"gr\u00fc\u00df", -1, s, kCodePageUtf8));
    EXPECT_EQ(s, "gr\xc3\xbc\xc3\x9f"); // no trailing zero byte
    EXPECT_EQ(s.size(), 6u);
    EXPECT_TRUE(wstringToMultiByte(L"", s, kCodePageUtf8));
    EXPECT_EQ(s, "");
    // An explicit length of 0 is refused, unlike the empty wide string above, which converts
    // successfully to an empty result.
    EXPECT_FALSE(toWide("abc", 0, w, kCodePageUtf8));
    EXPECT_FALSE(toWide("abc", 3, w, 1252));
    // invalid UTF-8 becomes U+FFFD, never a crash
    EXPECT_EQ(utf8ToWide("a\xff"
                         "b"),
              L"a\ufffdb");
    EXPECT_EQ(toMultiByte(std::wstring(L"\U0001F600")), "\xf0\x9f\x98\x80");

    wchar_t wb[4];
    EXPECT_TRUE(toWideBuffer("ab", -1, wb, 4));
    EXPECT_STREQ(wb, L"ab");
    EXPECT_FALSE(toWideBuffer("abcdef", -1, wb, 4)); // does not fit
    EXPECT_FALSE(toWideBuffer("ab", -1, nullptr, 4));
    char nb[3];
    // Each of these letters takes two bytes in UTF-8: two of them need five places with the
    // terminator, one needs exactly the three available.
    EXPECT_FALSE(toMultiByteBuffer(L"\u00e9\u00e9", -1, nb, 3));
    EXPECT_TRUE(toMultiByteBuffer(L"\u00e9", -1, nb, 3));
    EXPECT_STREQ(nb, "\xc3\xa9");
}

TEST(StringUtilTest, CopySubstring)
{
    char d[16];
    // The fourth argument is a start counted from one and the fifth a length, where 0 means up to
    // the end. Start 3 with length 2 in "abcdef" therefore gives "cd".
    EXPECT_EQ(copySubstring(d, 16, "abcdef", 3, 2), 2);
    EXPECT_STREQ(d, "cd");
    // Here the capacity sets the limit: the rest would be "cdef", but three places hold two
    // characters and the terminator. The return value counts the characters copied.
    EXPECT_EQ(copySubstring(d, 3, "abcdef", 3, 0), 2);
    EXPECT_STREQ(d, "cd");
    EXPECT_EQ(copySubstring(d, 16, "abc", 0, 0), 3);
    EXPECT_STREQ(d, "abc");
    // A start behind the end copies nothing and returns 0; -1 is kept for unusable arguments such
    // as no capacity or a null source.
    EXPECT_EQ(copySubstring(d, 16, "abc", 9, 0), 0);
    EXPECT_EQ(copySubstring(d, 0, "abc", 1, 0), -1);
    EXPECT_EQ(copySubstring(d, 16, static_cast<const char*>(nullptr), 1, 0), -1);
    wchar_t w[4];
    EXPECT_EQ(copySubstring(w, 4, L"abcdef", 2, 0), 3);
    EXPECT_STREQ(w, L"bcd");
}

TEST(StringUtilTest, ToQStringKeepsEmbeddedZeros)
{
    const std::string s("a\0\xc3\xa9", 4);
    const QString q = toQString(s);
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.at(2), QChar(0xE9));
    EXPECT_EQ(Int64ToWString(-9000000000LL), L"-9000000000");
    // The smallest value has no positive counterpart in 64 bits, so a conversion that negates
    // first would overflow.
    EXPECT_EQ(int64ToString(INT64_MIN), "-9223372036854775808");
}

// Under a German locale printf would write a decimal comma; the runtime's formatting must not.
TEST(StringUtilTest, FormatIgnoresProcessLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 missing: run scripts/setup";
    EXPECT_EQ(format("%.1f", 1.5), "1.5");
    EXPECT_EQ(format(L"%.1f", 1.5), L"1.5");
    // Turkish rules pair "i" with a dotted capital, so case conversion that followed the locale
    // would fail the next two checks.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(toUpperCopy(std::string("i")), "I");
    EXPECT_TRUE(startsWith("INI", "ini", true));
    std::setlocale(LC_ALL, saved.c_str());
}
