#pragma once

// Case tables as value-parameterised tests: every row carries a `name`, becomes a test of its own
// (its own CTest entry, its own process) and a failure names its row.
//
//   struct TrimRow { const char* name; std::string in; std::string out; };
//   void PrintTo(const TrimRow& row, std::ostream* os) { *os << row.name; }
//   const TrimRow kTrimRows[] = {{"tabs and blanks", "\t a \t", "a"}, ...};
//
//   class TrimTable : public ::testing::TestWithParam<TrimRow> {};
//   TEST_P(TrimTable, Trims) { ... GetParam() ... }
//   INSTANTIATE_TEST_SUITE_P(Rows, TrimTable, ::testing::ValuesIn(kTrimRows), zyn::test::RowName());
//
// The test is named after the row's text, as in "Rows/TrimTable.Trims/tabs_and_blanks". Two rows
// whose names give the same test name stop the test program at start, with both named.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zyn::test {

// A test name from a row's description: letters and digits stay, every other run of characters
// becomes one '_' (none at either end). An empty description gives "empty".
inline std::string testNameOf(std::string_view text)
{
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "empty" : name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the row's `name` member as a test name.
struct RowName final
{
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return testNameOf(info.param.name);
    }
};

} // namespace zyn::test
