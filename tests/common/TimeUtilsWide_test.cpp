// The wide forms of the time and version texts: each reads and writes what the narrow form does,
// with format texts in any script.
#include "common/StringUtil.h"
#include "common/TimeUtils.h"
#include "common/Version.h"

#include "../support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with daylight saving, as a rule (no zone database needed).
class CentralEuropeanTime : public zyn::test::ScopedTimeZone
{
public:
    CentralEuropeanTime() : ScopedTimeZone("CET-1CEST,M3.5.0,M10.5.0/3") {}
};

// Holds plain pointers to literals, so the table needs no string objects built at start-up.
struct RoundTrip
{
    const char* name;
    const wchar_t* format; // empty: the default format
    const wchar_t* text;
};

class WideDateTimeRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
protected:
    // Set up before each test body and undone after it, because the texts are read and written as
    // local time.
    CentralEuropeanTime m_zone;
};

TEST_P(WideDateTimeRoundTrip, ReadsAsTheNarrowFormAndWritesTheTextBack)
{
    const RoundTrip& row = GetParam();
    const zyn::TimeValue time = zyn::parseDateTime(std::wstring(row.text), std::wstring(row.format));
    // Must stop the test here: if both forms failed, they would agree on -1 and the comparison
    // below would pass.
    ASSERT_NE(time, -1);
    EXPECT_EQ(time, zyn::parseDateTime(zyn::wideToUtf8(row.text), zyn::wideToUtf8(row.format)));

    std::wstring back = L"unchanged";
    ASSERT_TRUE(zyn::formatTime(time, back, row.format));
    EXPECT_EQ(back, row.text);

    // Formats the same time through the narrow form, so the wide text is checked against the row
    // and against the UTF-8 result.
    std::string narrow;
    ASSERT_TRUE(zyn::formatTime(time, narrow, zyn::wideToUtf8(row.format)));
    EXPECT_EQ(zyn::utf8ToWide(narrow), back);
}

const RoundTrip kRoundTrips[] = {
    {"DefaultFormat", L"", L"2024-07-01 12:34:56"},
    {"WinterTime", L"", L"2024-01-15 08:00:01"},
    {"CjkDateWords", L"%04d年%02d月%02d日 %02d時%02d分%02d秒", L"2024年07月01日 12時34分56秒"},
    {"ZoneNameAfterTheTime", L"%04d-%02d-%02d %02d:%02d:%02d Zürich", L"2024-02-29 23:59:58 Zürich"},
    {"CyrillicWords", L"%04d г. %02d.%02d, %02d ч %02d мин %02d с", L"2023 г. 10.29, 01 ч 30 мин 00 с"},
    {"OutsideTheBasicPlane", L"%04d-%02d-%02d \U0001F552 %02d:%02d:%02d", L"2024-05-06 \U0001F552 00:00:00"},
};

// The name function gives each row a readable test name. GoogleTest accepts only letters, digits
// and underscores there, which is why the names are single words.
INSTANTIATE_TEST_SUITE_P(Rows, WideDateTimeRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

} // namespace

TEST(WideDateTime, UnreadableTextOrRefusedFormatGivesMinusOne)
{
    CentralEuropeanTime zone;
    EXPECT_EQ(zyn::parseDateTime(std::wstring(L"Zürich 2024"), std::wstring(L"%04d")), -1);
    // The word in the format differs from the one in the text. No fixed value is asked for, only
    // the same answer from both forms.
    EXPECT_EQ(zyn::parseDateTime(std::wstring(L"2024年"), std::wstring(L"%04d月")),
              zyn::parseDateTime("2024年", "%04d月"));
    EXPECT_EQ(zyn::parseDateTime(std::wstring(), std::wstring()), -1);
    EXPECT_EQ(zyn::parseDateTime(std::wstring(L"2024-01-01"), std::wstring(L"%s")), -1);
}

TEST(WideDateTime, SystemTimeMatchesTheNarrowForm)
{
    zyn::SystemTime st;
    // Each field gets a different value, so two swapped fields would show in the text.
    st.year = 2024;
    st.month = 7;
    st.day = 1;
    st.hour = 9;
    st.minute = 8;
    st.second = 7;
    st.milliseconds = 6;
    // The last format has fewer fields than there are values. What counts is that both forms
    // agree, not what the text says.
    for (const wchar_t* format : {L"", L"%04d年%02d月%02d日 %02d:%02d:%02d.%03d", L"%02d:%02d → %03d ms"}) {
        SCOPED_TRACE(zyn::wideToUtf8(format));
        std::wstring wide;
        std::string narrow;
        ASSERT_TRUE(zyn::formatSystemTime(&st, wide, format));
        ASSERT_TRUE(zyn::formatSystemTime(&st, narrow, zyn::wideToUtf8(format)));
        EXPECT_EQ(wide, zyn::utf8ToWide(narrow));
    }
    std::wstring untouched = L"x";
    // A null time is refused and the output keeps its old content.
    EXPECT_FALSE(zyn::formatSystemTime(nullptr, untouched));
    EXPECT_EQ(untouched, L"x");
}

// The 50-character limit counts the characters of the form that is asked for.
TEST(WideDateTime, LimitCountsWideCharacters)
{
    // With four digits the wide text has 44 characters and fits, while its UTF-8 form has 124
    // bytes and is refused.
    const std::wstring words(40, L'年'); // 40 characters, 120 bytes in UTF-8
    std::wstring wide = L"unchanged";
    ASSERT_TRUE(zyn::formatTime(0, wide, words + L"%04d", false));
    EXPECT_EQ(wide, words + L"1970");
    std::string narrow = "unchanged";
    EXPECT_FALSE(zyn::formatTime(0, narrow, zyn::wideToUtf8(words + L"%04d"), false));
    EXPECT_EQ(narrow, "unchanged");

    const std::wstring tooLong(46, L'é'); // 46 + 4 digits = 50 characters
    EXPECT_FALSE(zyn::formatTime(0, wide, tooLong + L"%04d", false));
    EXPECT_EQ(wide, words + L"1970");
    // One character less gives 45 + 4 = 49, the longest text that is accepted.
    EXPECT_TRUE(zyn::formatTime(0, wide, tooLong.substr(1) + L"%04d", false));
}

TEST(WideVersionText, MatchesTheNarrowForm)
{
    EXPECT_EQ(zyn::versionText<wchar_t>(zyn::makeVersion(5, 2, 0, 17)), L"5.2.0.17");
    // 65535 is the largest 16-bit value; a signed reading of that part would print -1.
    EXPECT_EQ(zyn::versionText<wchar_t>(zyn::makeVersion(65535, 0, 0, 1)), L"65535.0.0.1");
    // A version of 0 gives an empty text, not 0.0.0.0.
    EXPECT_EQ(zyn::versionText<wchar_t>(0), L"");
    EXPECT_EQ(zyn::versionText(zyn::makeVersion(5, 2, 0, 17)), "5.2.0.17");
}
