// The password rules grade by scanning the text; these tests hold the scan to the answers of the
// regular expressions the rules were first written as, and to texts and bounds those expressions
// could not grade.

#include "common/PasswordRules.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

const char kStrong[] =
    R"re(^(?=.*?[A-Z])(?=.*?[a-z])(?=.*?[0-9])(?=.*?[`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?']).{%min%,%max%}$)re";
const char kMedium[] =
    R"re(^(?=.*?[A-Za-z`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?'])(?=.*?[0-9]).{%min%,%max%}$)re";
const char kWeak[] = R"re(^(?=.*?[A-Za-z0-9`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?']).{%min%,%max%}$)re";

// The reference: the pattern with its bounds, as the rules were once graded.
bool byPattern(const char* pattern, const std::string& text, int min, int max)
{
    std::string expression = pattern;
    expression.replace(expression.find("%min%"), 5, std::to_string(min));
    expression.replace(expression.find("%max%"), 5, std::to_string(max));
    try {
        const std::regex re(expression, std::regex::ECMAScript | std::regex::nosubs);
        return std::regex_search(text, re);
    } catch (const std::exception&) {
        return false;
    }
}

// Short texts built around every byte value, plus mixes of the classes.
std::vector<std::string> corpus()
{
    std::vector<std::string> texts = {"",         "Aa1!",     "Aa1!Aa1!", "aaaa1111",
                                      "AAAA!!!!", "    1a  ", "a\n1",     "\r"};
    for (int c = 0; c < 256; ++c) {
        const char b = static_cast<char>(c);
        texts.push_back(std::string(1, b));
        texts.push_back(std::string("Aa1") + b);
        texts.push_back(std::string("a1") + b + "xyzw");
        texts.push_back(std::string("A") + b + "1b");
        texts.push_back(std::string(3, b) + "Q");
    }
    return texts;
}

struct Bounds
{
    int min;
    int max;
};

TEST(PasswordScan, GivesThePatternsAnswerForEveryByteAndBounds)
{
    const Bounds bounds[] = {{1, 16}, {4, 4}, {0, 0}, {0, 3}, {2, 8}, {5, 3}, {-1, 8}, {1, -1}};
    for (const std::string& text : corpus()) {
        for (const Bounds& b : bounds) {
            SCOPED_TRACE(::testing::Message() << "text bytes " << ::testing::PrintToString(text) << " bounds "
                                              << b.min << ".." << b.max);
            EXPECT_EQ(zyn::isStrongPassword(text, b.min, b.max), byPattern(kStrong, text, b.min, b.max));
            EXPECT_EQ(zyn::isMediumPassword(text, b.min, b.max), byPattern(kMedium, text, b.min, b.max));
            EXPECT_EQ(zyn::isWeakPassword(text, b.min, b.max), byPattern(kWeak, text, b.min, b.max));
        }
    }
}

TEST(PasswordScan, LargeMaximumStillGrades)
{
    // A pattern with a maximum of 50,000 or more could not be built: every text was graded false.
    for (const int64_t max : {int64_t{50000}, int64_t{1000000}, int64_t{INT64_MAX}}) {
        SCOPED_TRACE(max);
        EXPECT_TRUE(zyn::isStrongPassword("Abcdef1!", 8, max));
        EXPECT_TRUE(zyn::isMediumPassword("abcdef12", 8, max));
        EXPECT_FALSE(zyn::isStrongPassword("abcdef12", 8, max));
        EXPECT_TRUE(zyn::isWeakPassword("x", 1, max));
        EXPECT_FALSE(zyn::isWeakPassword("x", 2, max));
    }
}

TEST(PasswordScan, LongTextInWideBoundsIsGradedWithoutOverflow)
{
    // 30,000 characters overflowed the stack of the expression engine.
    std::string text(30000, 'a');
    text[100] = 'B';
    text[20000] = '7';
    text.back() = '#';
    EXPECT_TRUE(zyn::isStrongPassword(text, 8, 100000));
    EXPECT_TRUE(zyn::isMediumPassword(text, 8, 100000));
    EXPECT_TRUE(zyn::isWeakPassword(text, 8, 100000));
    EXPECT_FALSE(zyn::isStrongPassword(text, 8, 29999)); // one over the maximum
    text[15000] = '\n';
    EXPECT_FALSE(zyn::isWeakPassword(text, 8, 100000));
}

} // namespace
