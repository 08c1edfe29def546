/*
 * Drives CMarkupSTL, an XML document with a cursor, through reading, building, editing and
 * refusing input. The cursor has a main position and a child position below it: FindElem moves the
 * first, FindChildElem the second, and IntoElem and OutOfElem change the level on which they work.
 * The table of cursor cases runs each series of moves on a fresh copy of one sample reply and then
 * compares what the cursor reads. The remaining tests build or edit a document, compare the exact
 * text from GetDoc, and in several cases parse that text again to prove the round trip.
 */
#include "platform/CMarkupSTL.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The sample mixes what the reader has to cope with: CRLF and indentation between elements, a
// comment, a CDATA section holding markup characters, repeated names and an empty element. Several
// tests compare GetDoc with it byte for byte, so any change here also moves their expected
// positions and values.
const char* const kReply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<config version=\"1.7\" xmlns=\"http://www.example.com/ver10\">\r\n"
                           "  <types>\r\n"
                           "    <mode><enum>auto</enum><enum>manual</enum></mode>\r\n"
                           "  </types>\r\n"
                           "  <!-- device comment -->\r\n"
                           "  <image>\r\n"
                           "    <bright default=\"50\" min=\"0\" max=\"100\">40</bright>\r\n"
                           "    <name><![CDATA[cam <one>]]></name>\r\n"
                           "    <item>a</item>\r\n"
                           "    <item>b</item>\r\n"
                           "    <empty/>\r\n"
                           "  </image>\r\n"
                           "</config>";

// One cursor scenario: a series of moves on kReply, then what the cursor reads.
struct CursorCase
{
    const char* name;
    std::function<bool(CMarkupSTL&)> moves; // result of the last move
    bool result;
    // Tag, data and child tag are read after the last move. An empty string means there is no such
    // position, or no text of its own, as for "config", which holds elements.
    const char* tag;
    const char* data;
    const char* childTag;
};

const CursorCase kCursorCases[] = {
    {"find root", [](CMarkupSTL& x) { return x.FindElem("config"); }, true, "config", "", ""},
    {"find missing keeps main", [](CMarkupSTL& x) { return x.FindElem("config") && x.FindElem("other"); },
     false, "config", "", ""},
    {"find any", [](CMarkupSTL& x) { return x.FindElem(); }, true, "config", "", ""},
    {"into and find",
     [](CMarkupSTL& x) {
         return x.FindElem("config") && x.IntoElem() && x.FindElem("image") && x.IntoElem()
                && x.FindElem("bright");
     },
     true, "bright", "40", ""},
    {"find after current skips earlier",
     [](CMarkupSTL& x) {
         // FindElem searches onward from the current main position. "types" stands before "image",
         // so it is not found, and the failed search leaves the main position on "image".
         x.FindElem("config");
         x.IntoElem();
         x.FindElem("image");
         return x.FindElem("types");
     },
     false, "image", "", ""},
    {"reset main then find among all",
     [](CMarkupSTL& x) {
         // ResetMainPos forgets the main position but keeps the level, so the next search starts
         // again at the first child of "config" and reaches "types".
         x.FindElem("config");
         x.IntoElem();
         x.FindElem("image");
         x.ResetMainPos();
         return x.FindElem("types");
     },
     true, "types", "", ""},
    {"second sibling of a name",
     [](CMarkupSTL& x) {
         // Repeating the same FindElem walks through siblings of that name: the first call stops
         // on the item holding "a", the second on the one holding "b".
         x.FindElem("config");
         x.IntoElem();
         x.FindElem("image");
         x.IntoElem();
         x.FindElem("item");
         return x.FindElem("item");
     },
     true, "item", "b", ""},
    {"child found",
     [](CMarkupSTL& x) {
         // A child search moves the child position alone; the main position stays on "image",
         // whose data reads empty because it holds elements.
         x.FindElem("config");
         x.IntoElem();
         x.FindElem("image");
         return x.FindChildElem("name");
     },
     true, "image", "", "name"},
    {"child lookup without main finds first element", [](CMarkupSTL& x) { return x.FindChildElem("image"); },
     true, "config", "", "image"},
    {"failed child lookup leaves no child",
     [](CMarkupSTL& x) {
         // Unlike a failed FindElem, which keeps the main position, a failed child search drops
         // the child found before it, so no child tag remains.
         x.FindElem("config");
         x.FindChildElem("types");
         return x.FindChildElem("nothing");
     },
     false, "config", "", ""},
    {"into from child then out",
     [](CMarkupSTL& x) {
         // OutOfElem makes the parent the main position again and leaves the element just left as
         // its child, so "image" can still be read without a new search.
         x.FindElem("config");
         x.FindChildElem("image");
         x.IntoElem();
         return x.OutOfElem();
     },
     true, "config", "", "image"},
    {"out of top level fails", [](CMarkupSTL& x) { return x.OutOfElem(); }, false, "", "", ""},
    {"into without main fails", [](CMarkupSTL& x) { return x.IntoElem(); }, false, "", "", ""},
    {"cdata data",
     [](CMarkupSTL& x) {
         // CDATA content comes back as plain text, so the "<one>" inside it is data and not an
         // element.
         x.FindElem("config");
         x.IntoElem();
         x.FindElem("image");
         x.IntoElem();
         return x.FindElem("name");
     },
     true, "name", "cam <one>", ""},
    {"deeper names are not found at this level",
     [](CMarkupSTL& x) {
         // IntoElem alone selects nothing on the new level, and FindElem does not descend.
         // "bright" lies inside "image", so the search fails and the main position stays empty.
         x.FindElem("config");
         x.IntoElem();
         return x.FindElem("bright");
     },
     false, "", "", ""},
};

class CursorTest : public ::testing::TestWithParam<CursorCase>
{};

TEST_P(CursorTest, MovesAndReads)
{
    const CursorCase& c = GetParam();
    CMarkupSTL x;
    ASSERT_TRUE(x.SetDoc(kReply));
    // The moves have to run before the reads below, since they change the cursor that those reads
    // report on.
    EXPECT_EQ(c.moves(x), c.result);
    EXPECT_EQ(x.GetTagName(), c.tag);
    EXPECT_EQ(x.GetData(), c.data);
    EXPECT_EQ(x.GetChildTagName(), c.childTag);
}

INSTANTIATE_TEST_SUITE_P(Table, CursorTest, ::testing::ValuesIn(kCursorCases),
                         [](const ::testing::TestParamInfo<CursorCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so "find root" becomes "find_root". Row names must stay
                             // distinct after this replacement. The cast matters because isalnum
                             // is undefined for negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(CMarkupSTLTest, AttributesReadEmptyWhenAbsentAndAreEscaped)
{
    CMarkupSTL x(kReply);
    ASSERT_TRUE(x.FindElem("config"));
    EXPECT_EQ(x.GetAttrib("version"), "1.7");
    EXPECT_EQ(x.GetAttrib("missing"), "");
    // No child is selected at this point, and the read gives an empty string instead of failing.
    EXPECT_EQ(x.GetChildAttrib("x"), "");

    CMarkupSTL b;
    ASSERT_TRUE(b.AddElem("searchSetIP"));
    ASSERT_TRUE(b.SetAttrib("password", "a\"b<c>&d'"));
    ASSERT_TRUE(b.SetAttrib("dataPort", 9008));
    // Inside an attribute the double quote, "<" and "&" are escaped, while ">" and the apostrophe
    // are written as they are. The document is then parsed again to show that the value survives.
    EXPECT_EQ(b.GetDoc(), "<searchSetIP password=\"a&quot;b&lt;c>&amp;d'\" dataPort=\"9008\"/>");
    CMarkupSTL back(b.GetDoc());
    ASSERT_TRUE(back.FindElem());
    EXPECT_EQ(back.GetAttrib("password"), "a\"b<c>&d'");
}

TEST(CMarkupSTLTest, CDataHoldingEndMarkerRoundTrips)
{
    CMarkupSTL x;
    ASSERT_TRUE(x.AddElem("ntpServer", "a]]>b", CMarkupSTL::MNF_WITHCDATA));
    const std::string text = x.GetDoc();
    // A CDATA section cannot contain its own end marker, so the marker is split: the first section
    // ends after "a]]" and the second begins with ">b". The reader joins both sections again.
    EXPECT_EQ(text, "<ntpServer><![CDATA[a]]]]><![CDATA[>b]]></ntpServer>");
    CMarkupSTL back;
    ASSERT_TRUE(back.SetDoc(text));
    ASSERT_TRUE(back.FindElem("ntpServer"));
    EXPECT_EQ(back.GetData(), "a]]>b");
}

TEST(CMarkupSTLTest, DataJoinsEveryTextPieceAndEscapes)
{
    CMarkupSTL x("<a>one<![CDATA[<two>]]>three&amp;</a>");
    ASSERT_TRUE(x.FindElem("a"));
    // Plain text, CDATA and the decoded entity are joined in document order. SetData then replaces
    // all these pieces with one escaped text.
    EXPECT_EQ(x.GetData(), "one<two>three&");
    ASSERT_TRUE(x.SetData("x<y&z"));
    EXPECT_EQ(x.GetDoc(), "<a>x&lt;y&amp;z</a>");
    ASSERT_TRUE(x.SetData(-42));
    EXPECT_EQ(x.GetData(), "-42");
}

TEST(CMarkupSTLTest, ElementsWithoutValueAreSelfClosing)
{
    CMarkupSTL x;
    ASSERT_TRUE(x.AddElem("config"));
    ASSERT_TRUE(x.AddChildElem("password", ""));
    ASSERT_TRUE(x.AddChildElem("userType"));
    // The child added last is the current child, so the attribute lands on "userType" and has to
    // be set before "count" is added.
    ASSERT_TRUE(x.SetChildAttrib("type", "userType"));
    ASSERT_TRUE(x.AddChildElem("count", 3));
    EXPECT_EQ(x.GetDoc(), "<config><password/><userType type=\"userType\"/><count>3</count></config>");
    // Setting empty data on an element that had some makes it self-closing again.
    ASSERT_TRUE(x.SetChildData(""));
    EXPECT_EQ(x.GetDoc(), "<config><password/><userType type=\"userType\"/><count/></config>");
}

TEST(CMarkupSTLTest, TextOfNothingButControlsIsWrittenSelfClosingAndReadsBackTheSame)
{
    CMarkupSTL x;
    // XML 1.0 forbids these control characters and the byte 0xFF cannot occur in UTF-8, so they
    // are dropped. Nothing remains of the text in "b", which is written as an empty element, and a
    // second parse and write changes nothing further.
    ASSERT_TRUE(x.SetDoc(std::string("<a><b>\x14\x14\xff</b><c>\x01x</c></a>")));
    const std::string written = x.GetDoc();
    EXPECT_EQ(written, "<a><b/><c>x</c></a>");
    CMarkupSTL again;
    ASSERT_TRUE(again.SetDoc(written));
    EXPECT_EQ(again.GetDoc(), written);
}

TEST(CMarkupSTLTest, DataOfElementWithChildrenIsRefused)
{
    CMarkupSTL x(kReply);
    ASSERT_TRUE(x.FindElem("config"));
    EXPECT_EQ(x.GetData(), "");
    // Setting text here would have to replace the child elements, so the call is refused.
    EXPECT_FALSE(x.SetData("flat"));
}

TEST(CMarkupSTLTest, KeepsEachPrologByteForByte)
{
    // The prologs differ in letter case, in the space before the closing mark and in the trailing
    // line break, all of which must come back unchanged.
    const char* const prologs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n",
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
    };
    for (const char* prolog : prologs) {
        SCOPED_TRACE(prolog);
        CMarkupSTL x;
        // A prolog with no element after it is accepted as the start of a new document, whereas a
        // lone comment is refused further down.
        ASSERT_TRUE(x.SetDoc(prolog));
        ASSERT_TRUE(x.AddElem("config"));
        ASSERT_TRUE(x.SetAttrib("version", "1.0"));
        ASSERT_TRUE(x.AddChildElem("userPassword"));
        EXPECT_EQ(x.GetDoc(), std::string(prolog) + "<config version=\"1.0\"><userPassword/></config>");
    }
}

TEST(CMarkupSTLTest, TwoTopLevelElements)
{
    CMarkupSTL x;
    ASSERT_TRUE(x.SetDoc("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    ASSERT_TRUE(x.AddElem("macInfo"));
    ASSERT_TRUE(x.AddChildElem("address", "00:11", CMarkupSTL::MNF_WITHCDATA));
    // The main position is still "macInfo", so the new element becomes its sibling at the top
    // level, and the next child goes into "checkInfo".
    ASSERT_TRUE(x.AddElem("checkInfo"));
    ASSERT_TRUE(x.AddChildElem("username", "admin", CMarkupSTL::MNF_WITHCDATA));
    const std::string text = x.GetDoc();
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                    "<macInfo><address><![CDATA[00:11]]></address></macInfo>"
                    "<checkInfo><username><![CDATA[admin]]></username></checkInfo>");

    // Two top-level elements are not well-formed XML by the standard, yet this class reads back
    // what it wrote.
    CMarkupSTL back(text);
    ASSERT_TRUE(back.FindElem("checkInfo"));
    ASSERT_TRUE(back.FindChildElem("username"));
    EXPECT_EQ(back.GetChildData(), "admin");
}

TEST(CMarkupSTLTest, ElementsAddedAfterMainPositionOrAtTheEnd)
{
    CMarkupSTL x("<r><a/><c/></r>");
    ASSERT_TRUE(x.FindElem("r"));
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.FindElem("a"));
    // With a main position the new element goes right after it, so "b" lands between "a" and "c".
    // After the reset there is no main position and "d" is appended as the last child.
    ASSERT_TRUE(x.AddElem("b"));
    x.ResetMainPos();
    ASSERT_TRUE(x.AddElem("d", 4));
    EXPECT_EQ(x.GetDoc(), "<r><a/><b/><c/><d>4</d></r>");
    EXPECT_FALSE(x.AddElem("bad name"));
    EXPECT_FALSE(x.AddElem(""));
}

TEST(CMarkupSTLTest, EditedReplyKeepsWhatWasNotTouched)
{
    CMarkupSTL x(kReply);
    EXPECT_EQ(x.GetDoc(), kReply);
    ASSERT_TRUE(x.FindElem("config"));
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.FindElem("image"));
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.FindElem("bright"));
    ASSERT_TRUE(x.SetData(70));
    std::string expected = kReply;
    // The search text includes the brackets so that just the element's value matches; everything
    // else, line breaks and comment included, has to stay identical.
    expected.replace(expected.find(">40<"), 4, ">70<");
    EXPECT_EQ(x.GetDoc(), expected);
}

TEST(CMarkupSTLTest, CopyCarriesDocumentAndPosition)
{
    CMarkupSTL x(kReply);
    x.FindElem("config");
    x.IntoElem();
    x.FindElem("image");
    x.FindChildElem("item");

    CMarkupSTL copy(x);
    EXPECT_EQ(copy.GetTagName(), "image");
    EXPECT_EQ(copy.GetChildData(), "a");
    // The copy took over the child position on the first item, so the same search moves on to the
    // second one in the copy.
    EXPECT_TRUE(copy.FindChildElem("item"));
    EXPECT_EQ(copy.GetChildData(), "b");
    ASSERT_TRUE(copy.OutOfElem());
    EXPECT_EQ(copy.GetTagName(), "config");

    // The copy is independent of the original.
    copy.ResetPos();
    copy.FindElem("config");
    copy.SetAttrib("version", "9");
    EXPECT_EQ(x.GetChildData(), "a");
    CMarkupSTL assigned;
    assigned = x;
    // Equality with the sample also proves that setting the version in the copy did not reach the
    // original.
    EXPECT_EQ(assigned.GetDoc(), kReply);
    EXPECT_EQ(assigned.GetChildTagName(), "item");
}

TEST(CMarkupSTLTest, BadInputGivesFailureAndEmptyDocument)
{
    const std::string nested(300, 'x');
    std::string deep;
    // Nesting goes ten levels beyond the limit. The tags are balanced, so depth is the reason for
    // refusal.
    for (int i = 0; i < CMarkupSTL::kMaxDepth + 10; ++i)
        deep += "<d>";
    for (int i = 0; i < CMarkupSTL::kMaxDepth + 10; ++i)
        deep += "</d>";
    // This element is well formed too, but its text alone takes 10 MiB.
    std::string large = "<a>" + std::string(10 * 1024 * 1024, 'x') + "</a>";

    const std::string bad[] = {
        "", "not xml", "<a><b></a>", "<a>", "<?xml version=\"1.0\"", "<!-- only a comment -->", deep, large,
    };
    for (const std::string& text : bad) {
        // The trace is cut to 40 characters because the deep and large texts would flood the
        // output of a failure.
        SCOPED_TRACE(text.substr(0, 40));
        CMarkupSTL x;
        EXPECT_FALSE(x.SetDoc(text));
        EXPECT_FALSE(x.IsWellFormed());
        EXPECT_FALSE(x.FindElem());
        EXPECT_EQ(x.GetDoc(), "");
    }
}

TEST(CMarkupSTLTest, NoEntityOrDtdIsExpanded)
{
    const std::string text = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
                             "<!ENTITY y \"expanded\">]><a>&x;&y;&lt;</a>";
    CMarkupSTL x;
    ASSERT_TRUE(x.SetDoc(text));
    ASSERT_TRUE(x.FindElem("a"));
    // Entities declared in the DOCTYPE stay as literal references: no file is read and "expanded"
    // does not appear. The predefined "&lt;" is still decoded.
    EXPECT_EQ(x.GetData(), "&x;&y;<");
}

} // namespace
