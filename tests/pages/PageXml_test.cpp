// Walking down a device's reply: found paths, and replies that stop the walk quietly.

#include "../support/NamedRows.h"

#include "common/XmlFields.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"

#include <gtest/gtest.h>

#include <string>

namespace zyn::test {
namespace {

// One walk down a reply. `found` is what enterXmlPath must answer, and `serverAfter` shows where
// the walk stood afterwards, which the answer alone cannot tell.
struct PathRow
{
    const char* name;
    std::string reply;
    bool found;
    std::string serverAfter; // xmlChildText of ntpServer where the walk stopped ("-" for none)
};

void PrintTo(const PathRow& row, std::ostream* os)
{
    *os << row.name;
}

// A failed walk keeps the steps it managed. In "missing last step" it enters config and time,
// finds no synchronizeInfo and stays in time, so the ntpServer read next is time's own child, "t".
// With no config nothing is entered and "-" remains.
const PathRow kPathRows[] = {
    {"whole path",
     "<config><time><synchronizeInfo><ntpServer>pool</ntpServer></synchronizeInfo></time></config>", true,
     "pool"},
    {"siblings before each step",
     "<config><x/><time><y/><synchronizeInfo><ntpServer>s</ntpServer></synchronizeInfo></time></config>",
     true, "s"},
    {"missing last step", "<config><time><ntpServer>t</ntpServer></time></config>", false, "t"},
    {"no config", "<response><time/></response>", false, "-"},
    {"not XML", "<<config", false, "-"},
    {"empty reply", "", false, "-"},
};

class EnterXmlPath : public ::testing::TestWithParam<PathRow>
{};

TEST_P(EnterXmlPath, StopsQuietlyWhereAnElementIsMissing)
{
    CMarkupSTL doc(GetParam().reply);
    EXPECT_EQ(enterXmlPath(doc, "config/time/synchronizeInfo"), GetParam().found);
    // No row's XML holds "-", so finding it afterwards means xmlChildText found no ntpServer and
    // left the string alone.
    std::string server = "-";
    xmlChildText(doc, server, "ntpServer");
    EXPECT_EQ(server, GetParam().serverAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnterXmlPath, ::testing::ValuesIn(kPathRows), RowName());

TEST(XmlNextText, FindsLeavesInDocumentOrderAfterThePreviousOne)
{
    CMarkupSTL doc("<item><GOP>5</GOP><encodeTypeCaps/><GOP>30</GOP></item>");
    ASSERT_TRUE(enterXmlPath(doc, "item"));
    std::string text;
    // Finding encodeTypeCaps moves the position past the first GOP, so the next search gives 30,
    // not 5.
    ASSERT_TRUE(xmlNextText(doc, text, "encodeTypeCaps"));
    ASSERT_TRUE(xmlNextText(doc, text, "GOP"));
    EXPECT_EQ(text, "30");
    // No GOP follows the second one; the failed search must leave the caller's text as it was.
    text = "kept";
    EXPECT_FALSE(xmlNextText(doc, text, "GOP"));
    EXPECT_EQ(text, "kept");
}

} // namespace
} // namespace zyn::test
