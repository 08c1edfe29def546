// The request envelope of the configuration pages, byte for byte.

#include "../support/NamedRows.h"

#include "pages/ConfigEnvelope.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zyn::test {
namespace {

// The line break after the declaration is the only one in the expected texts; the elements follow
// each other without white space.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Gives only the opening tag, so each expected text adds its content and the closing tag itself.
std::string configOpen()
{
    return std::string("<config version=\"1.7\" xmlns=\"") + DeviceApi::kXmlNamespace + "\">";
}

TEST(ConfigEnvelope, GoldenBody)
{
    // Each entry names a type and its values; it becomes an element under <types> with one <enum>
    // per value.
    ConfigEnvelope body({{"t", {"a", "b"}}});
    ASSERT_TRUE(body.open("d"));
    ASSERT_TRUE(body.addText("v", "b", {{"type", "t"}}));
    // "]]>" would end a CDATA section early, so the text is cut between "]]" and ">": the first
    // section holds "x]]" and the second ">y".
    ASSERT_TRUE(body.addCdata("s", "x]]>y", {{"type", "string"}, {"maxLen", "127"}}));
    // Empty text gives a self-closed element with its attributes and no CDATA section at all.
    ASSERT_TRUE(body.addCdata("e", "", {{"type", "string"}}));
    ASSERT_TRUE(body.close());

    EXPECT_EQ(body.text(), kDeclaration + configOpen()
                               + "<types><t><enum>a</enum><enum>b</enum></t></types><d><v type=\"t\">b</v>"
                                 "<s type=\"string\" maxLen=\"127\"><![CDATA[x]]]]><![CDATA[>y]]></s>"
                                 "<e type=\"string\"/></d></config>");
}

TEST(ConfigEnvelope, TypesComeFirstEvenWhenEmptyAndPathsNest)
{
    ConfigEnvelope body;
    // One call opens a level for each part of the path, so two calls of close() are needed to get
    // back to config.
    ASSERT_TRUE(body.open("time/synchronizeInfo"));
    ASSERT_TRUE(body.addBool("currentTimeInAutoLocalTimeZone", true, {{"type", "boolean"}}));
    ASSERT_TRUE(body.close());
    ASSERT_TRUE(body.close());
    EXPECT_FALSE(body.close()) << "never above config";
    // The refused close() left the position inside config, so this element becomes a sibling of
    // time.
    ASSERT_TRUE(body.open("after"));

    EXPECT_EQ(body.text(),
              kDeclaration + configOpen()
                  + "<types/><time><synchronizeInfo><currentTimeInAutoLocalTimeZone "
                    "type=\"boolean\">true</currentTimeInAutoLocalTimeZone></synchronizeInfo></time>"
                    "<after/></config>");
}

TEST(ConfigEnvelope, EnumerationsKeepTheirOrder)
{
    ConfigEnvelope body({{"dateFormat", {"year-month-day", "month-day-year", "day-month-year"}},
                         {"osdOverlayType", {"TEXT", "IMAGE"}}});

    EXPECT_EQ(body.text(), kDeclaration + configOpen()
                               + "<types><dateFormat><enum>year-month-day</enum><enum>month-day-year</enum>"
                                 "<enum>day-month-year</enum></dateFormat><osdOverlayType><enum>TEXT</enum>"
                                 "<enum>IMAGE</enum></osdOverlayType></types></config>");
}

TEST(ConfigEnvelope, InvalidNameIsRefused)
{
    ConfigEnvelope body;
    // A name with a space and an empty name both return false, and the text below shows that
    // neither left a trace in the document.
    EXPECT_FALSE(body.open("bad name"));
    EXPECT_FALSE(body.addText("", "x", {}));
    EXPECT_EQ(body.text(), kDeclaration + configOpen() + "<types/></config>");
}

// One leaf inside <d>: the text it gives and the value it reads back as.
struct LeafRow
{
    const char* name;
    // A function, so that each row can choose its own add method and arguments; it returns what
    // that method returned.
    std::function<bool(ConfigEnvelope&)> add;
    std::string leaf;
    // What a parser gives back for the leaf, with escapes resolved and split CDATA sections joined
    // again.
    std::string readBack;
};

void PrintTo(const LeafRow& row, std::ostream* os)
{
    *os << row.name;
}

const LeafRow kLeafRows[] = {
    {"typed number with min and max in the order given",
     [](ConfigEnvelope& b) {
         // max comes before min here on purpose: attributes are written in the order given and are
         // not sorted.
         return b.addInt("ntpSyncInterval", 1440, {{"type", "uint32"}, {"max", "10080"}, {"min", "30"}});
     },
     "<ntpSyncInterval type=\"uint32\" max=\"10080\" min=\"30\">1440</ntpSyncInterval>", "1440"},
    {"negative number",
     [](ConfigEnvelope& b) {
         return b.addInt("n", -5, {{"type", "string"}});
     },
     "<n type=\"string\">-5</n>", "-5"},
    {"boolean false",
     [](ConfigEnvelope& b) {
         return b.addBool("switch", false, {{"type", "boolean"}});
     },
     "<switch type=\"boolean\">false</switch>", "false"},
    {"enumerated value",
     [](ConfigEnvelope& b) {
         return b.addText("type", "NTP", {{"type", "synchronizeType"}});
     },
     "<type type=\"synchronizeType\">NTP</type>", "NTP"},
    {"CDATA end split and joined back",
     [](ConfigEnvelope& b) {
         return b.addCdata("ntpServer", "a]]>b", {{"type", "string"}, {"maxLen", "127"}});
     },
     "<ntpServer type=\"string\" maxLen=\"127\"><![CDATA[a]]]]><![CDATA[>b]]></ntpServer>", "a]]>b"},
    {"two CDATA ends", [](ConfigEnvelope& b) { return b.addCdata("s", "]]>]]>", {}); },
     "<s><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></s>", "]]>]]>"},
    {"empty free text",
     [](ConfigEnvelope& b) {
         return b.addCdata("currentTime", "", {{"type", "string"}});
     },
     "<currentTime type=\"string\"/>", ""},
    {"empty plain text",
     [](ConfigEnvelope& b) {
         return b.addText("v", "", {{"type", "string"}});
     },
     "<v type=\"string\"/>", ""},
    {"markup characters escaped",
     [](ConfigEnvelope& b) {
         return b.addText("v", "<a&b>", {{"type", "string"}});
     },
     "<v type=\"string\">&lt;a&amp;b&gt;</v>", "<a&b>"},
    {"markup characters kept in CDATA", [](ConfigEnvelope& b) { return b.addCdata("v", "<a&b>", {}); },
     "<v><![CDATA[<a&b>]]></v>", "<a&b>"},
    {"non-ASCII text in CDATA as UTF-8",
     [](ConfigEnvelope& b) {
         // The expected bytes are written as hex escapes, and their literal is broken before the
         // "d" of "Süd". A hex escape takes in every hex digit that follows, so "\xBC" and "d" in
         // one literal would be read as a single number.
         return b.addCdata("name", "Kamera Süd 东门", {{"type", "string"}});
     },
     "<name type=\"string\"><![CDATA[Kamera S\xC3\xBC"
     "d \xE4\xB8\x9C\xE9\x97\xA8]]></name>",
     "Kamera Süd 东门"},
    {"attribute value escaped",
     [](ConfigEnvelope& b) {
         // A quote inside the value would end the attribute, so it becomes &quot;, just as "<"
         // becomes &lt;.
         return b.addText("v", "x", {{"type", "a\"<b"}});
     },
     "<v type=\"a&quot;&lt;b\">x</v>", "x"},
};

class ConfigEnvelopeLeaf : public ::testing::TestWithParam<LeafRow>
{};

TEST_P(ConfigEnvelopeLeaf, WritesTheLeafAndReadsBack)
{
    ConfigEnvelope body;
    ASSERT_TRUE(body.open("d"));
    ASSERT_TRUE(GetParam().add(body));

    const std::string text = body.text();
    // d was opened but never closed, yet text() gives a complete document with both end tags.
    EXPECT_EQ(text, kDeclaration + configOpen() + "<types/><d>" + GetParam().leaf + "</d></config>");

    CMarkupSTL parsed;
    // The second half parses the envelope's own output, so a leaf must not only match byte for
    // byte but also carry its value through a reader.
    ASSERT_TRUE(parsed.SetDoc(text));
    ASSERT_TRUE(enterXmlPath(parsed, "config/d"));
    // Moves the position in front of the first child of d, so that the FindElem below, which asks
    // for no name, lands on the only leaf.
    parsed.ResetMainPos();
    ASSERT_TRUE(parsed.FindElem());
    EXPECT_EQ(parsed.GetData(), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfigEnvelopeLeaf, ::testing::ValuesIn(kLeafRows), RowName());

} // namespace
} // namespace zyn::test
