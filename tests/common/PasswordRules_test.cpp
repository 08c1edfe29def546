/*
 * Covers two sets of helpers: the password grades, which depend on character classes and length
 * bounds, and the readers that fetch texts and numbers from the children of an XML element. The
 * grades are checked by a table and by a sweep over the ASCII special characters. The XML tests
 * step into one fixed document first, because the readers look at the children of the level the
 * document stands in, and they fill the output with old values to show when it is replaced and
 * when it is left alone.
 */
#include "common/PasswordRules.h"
#include "common/XmlFields.h"
#include "platform/CMarkupSTL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PasswordCase
{
    std::string text;
    int min;
    int max;
    bool strong;
    bool medium;
    bool weak;
};

// The grades nest: in each row strong brings medium, and medium brings weak. Strong takes an
// upper-case letter, a lower-case one, a digit and a special character; medium a digit with a
// letter or special; weak any one of these. A line break or a length outside the bounds fails all
// three.
const PasswordCase kPasswordCases[] = {
    {"Abcdef1!", 8, 16, true, true, true},
    {"abcdef12", 8, 16, false, true, true},
    {"abcdefgh", 8, 16, false, false, true},
    {"Abc1!", 8, 16, false, false, false}, // too short
    {"Abcdefghijk1!xyzQ", 8, 16, false, false, false}, // 17 characters
    {"        ", 8, 16, false, false, false},
    {std::string(16, ' '), 8, 16, false, false, false},
    {"Abc\ndef1!", 8, 16, false, false, false},
    {"Abc\rdef1!", 8, 16, false, false, false},
    {"7", 1, 16, false, false, true},
    {"", 1, 16, false, false, false},
    {"12345678", 8, 16, false, false, true}, // digits only: no letter or special
    {"!!!!!!!1", 8, 16, false, true, true}, // special and digit
    {"ABCDEFG1~", 8, 16, false, true, true}, // no lower case
    {"Zz9`zzzz", 8, 16, true, true, true}, // back-quote is special
    {"Zz9\\zzzz", 8, 16, true, true, true}, // so is the backslash
    {"Zz9 zzzz", 8, 16, false, true, true}, // a space is not
    {"Zz9\xC3\xA9zzzz", 8, 16, false, true, true}, // nor a non-ASCII letter
    {"Abcdef1!", 16, 8, false, false, false}, // bounds the wrong way round
    {"Abcdef1!", -1, 16, false, false, false},
    {std::string(100 * 1024, 'a'), 1, 16, false, false, false},
};

TEST(PasswordRulesTest, Table)
{
    for (const PasswordCase& c : kPasswordCases) {
        // The text is cut to 20 characters to keep the 100 KiB row out of the message; the bounds
        // tell apart rows with the same text.
        SCOPED_TRACE(c.text.substr(0, 20) + " [" + std::to_string(c.min) + "," + std::to_string(c.max) + "]");
        EXPECT_EQ(zyn::isStrongPassword(c.text, c.min, c.max), c.strong);
        EXPECT_EQ(zyn::isMediumPassword(c.text, c.min, c.max), c.medium);
        EXPECT_EQ(zyn::isWeakPassword(c.text, c.min, c.max), c.weak);
    }
}

TEST(PasswordRulesTest, EverySpecialCharacterCountsForStrong)
{
    int specials = 0;
    for (int c = 0x21; c < 0x7F; ++c) {
        if (isalnum(c))
            continue;
        ++specials;
        // "Abcdef1" has seven characters and lacks only a special one, so the eighth supplies both
        // the length and the class.
        const std::string text = std::string("Abcdef1") + static_cast<char>(c);
        EXPECT_TRUE(zyn::isStrongPassword(text, 8, 16)) << text;
    }
    // 0x21 to 0x7E are 94 characters; without 52 letters and 10 digits, 32 remain.
    EXPECT_EQ(specials, 32);
}

const char* const kRulesReply = "<config>"
                                "<name>first</name><count>12abc</count><name>second</name>"
                                "<deep><only>x</only></deep>"
                                "<list><item>1</item><other>9</other><item>-2</item><item>x</item></list>"
                                "<empty></empty>"
                                "</config>";

TEST(XmlFieldsTest, ChildTextAndInt)
{
    CMarkupSTL doc(kRulesReply);
    ASSERT_TRUE(doc.FindElem("config"));
    ASSERT_TRUE(doc.IntoElem());
    std::string text = "old";
    // The first of two, wherever the document stood before.
    ASSERT_TRUE(doc.FindElem("list"));
    EXPECT_TRUE(zyn::xmlChildText(doc, text, "name"));
    EXPECT_EQ(text, "first");
    EXPECT_EQ(doc.GetTagName(), "name");
    text = "old";
    // A child that is not found leaves the output as it was.
    EXPECT_FALSE(zyn::xmlChildText(doc, text, "only")); // deeper level only
    EXPECT_FALSE(zyn::xmlChildText(doc, text, ""));
    EXPECT_EQ(text, "old");

    int value = -1;
    EXPECT_TRUE(zyn::xmlChildInt(doc, value, "count"));
    EXPECT_EQ(value, 12);
    // True means that the child exists, not that it holds a number: "12abc" gives 12 and "first"
    // gives 0.
    EXPECT_TRUE(zyn::xmlChildInt(doc, value, "name"));
    EXPECT_EQ(value, 0);
    value = 5;
    EXPECT_FALSE(zyn::xmlChildInt(doc, value, "missing"));
    EXPECT_EQ(value, 5);
}

TEST(XmlFieldsTest, ChildLists)
{
    CMarkupSTL doc(kRulesReply);
    ASSERT_TRUE(doc.FindElem("config"));
    ASSERT_TRUE(doc.IntoElem());
    std::vector<std::string> texts = {"old"};
    ASSERT_TRUE(zyn::xmlChildTextList(doc, texts, "list", "item"));
    // The earlier content is replaced, and the 9 is left out because its element is not an item.
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "-2", "x"}));
    EXPECT_EQ(doc.GetTagName(), "list");
    std::vector<int> numbers = {7};
    ASSERT_TRUE(zyn::xmlChildIntList(doc, numbers, "list", "item"));
    EXPECT_EQ(numbers, (std::vector<int>{1, -2, 0}));

    // A list that is there but empty succeeds and clears the output, while a missing list fails
    // and leaves it untouched.
    ASSERT_TRUE(zyn::xmlChildTextList(doc, texts, "empty", "item"));
    EXPECT_TRUE(texts.empty());
    texts = {"keep"};
    EXPECT_FALSE(zyn::xmlChildTextList(doc, texts, "nolist", "item"));
    EXPECT_FALSE(zyn::xmlChildTextList(doc, texts, "list", ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"keep"}));
}

} // namespace
