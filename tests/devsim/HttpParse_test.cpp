// devsim's HTTP request parser on the request lines and heads a client may send.

#include "devsim/Http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase
{
    const char* name;
    // What the client has sent so far; the test adds more bytes behind it.
    std::string bytes;
    devsim::ParseResult expect;
    // The three expected fields are compared only for a complete request, and the other rows leave
    // them empty.
    const char* method; // when complete
    const char* path;
    const char* body;
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(HttpParse, Request)
{
    const ParseCase& c = GetParam();
    // The extra bytes stand for the start of a following request. They must not change a row's
    // outcome: in BodyNotYetIn they bring the body to 3 + 4 = 7 bytes, still short of the 30
    // announced.
    std::string buffer = c.bytes + "NEXT";
    devsim::HttpRequest req;
    ASSERT_EQ(devsim::parseRequest(buffer, req), c.expect);
    // An incomplete request must stay in the buffer so that it can be parsed again once more bytes
    // are in; a bad one is left in place as well.
    if (c.expect != devsim::ParseResult::Complete) {
        EXPECT_EQ(buffer, c.bytes + "NEXT") << "nothing is taken";
        return;
    }
    EXPECT_EQ(buffer, "NEXT") << "exactly one request is taken";
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.path, c.path);
    EXPECT_EQ(req.body, c.body);
}

using R = devsim::ParseResult;
// The expected paths come without the leading slash and without the query. In the two length rows
// at the end, "3x" must not pass as 3, and 99999999999 is more than 32 bits can hold.
const ParseCase kParseCases[] = {
    {"Get", "GET /GetLoadInfo HTTP/1.1\r\nHost: x\r\n\r\n", R::Complete, "GET", "GetLoadInfo", ""},
    {"QueryLeftOut", "GET /GetImageConfigEx/2?x=1 HTTP/1.1\r\n\r\n", R::Complete, "GET", "GetImageConfigEx/2",
     ""},
    {"PostWithBody", "POST /DoLogin HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", R::Complete, "POST", "DoLogin",
     "abc"},
    {"BodyNotYetIn", "POST /DoLogin HTTP/1.1\r\nContent-Length: 30\r\n\r\nabc", R::Incomplete, "", "", ""},
    {"HeadNotYetIn", "GET /GetLoadInfo HTTP/1.1\r\nHost:", R::Incomplete, "", "", ""},
    {"NoMethod", " /GetLoadInfo HTTP/1.1\r\n\r\n", R::Bad, "", "", ""},
    {"NoVersion", "GET /GetLoadInfo\r\n\r\n", R::Bad, "", "", ""},
    {"OtherVersion", "GET /GetLoadInfo HTTP/2\r\n\r\n", R::Bad, "", "", ""},
    {"TargetNotAPath", "GET GetLoadInfo HTTP/1.1\r\n\r\n", R::Bad, "", "", ""},
    {"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost\r\n\r\n", R::Bad, "", "", ""},
    {"Chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", R::Bad, "", "", ""},
    {"LengthNotANumber", "POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", R::Bad, "", "", ""},
    {"LengthTooLarge", "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", R::Bad, "", "", ""},
};

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique,
// so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Devsim, HttpParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
