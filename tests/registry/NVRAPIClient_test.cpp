// The recorders' web-interface client: envelopes, replies, the login handshake and its digest,
// against a simulated recorder in a private network namespace.

#include "registry/NVRAPIClient.h"

#include "common/LogMask.h"
#include "devsim/Recorder.h"
#include "registry/RequestDocument.h"

#include "RecorderFixture.h"

#include "../support/NamedRows.h"

#include <algorithm>
#include <sstream>

using devsim::RecorderFault;
using zyn::NVRAPIClient;
using zyn::test::RecorderTest;

namespace {

// ---- envelopes and replies (no network) ------------------------------------------------------

TEST(NVRAPIClientEnvelope, DeclarationThenRequestAttributesInOrderThenTokenThenContent)
{
    // Only buildRequest is called on this client, so the test sets up neither a recorder nor a
    // private namespace.
    NVRAPIClient c("02:5A:00:00:00:01", "127.0.0.10", 80);
    const CMarkupSTL doc = c.buildRequest([](CMarkupSTL& xml) { xml.AddElem("content", "x"); });
    const std::string text = doc.GetDoc();
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test. The prefix stops at "<token" without the closing bracket, because only the place of
    // the token matters here and not how it is written.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<request version=\"1.0\" systemType=\"MARLO-6000\" clientType=\"WEB\"><token",
                         0),
              0u)
        << text;
    EXPECT_LT(text.find("<token"), text.find("<content>x</content>")) << text;
    // Empty braces pass no content writer; the envelope is then built without a content element.
    EXPECT_EQ(c.buildRequest({}).GetDoc().find("<content"), std::string::npos);
}

struct ReplyRow
{
    const char* name;
    std::string text;
    // The return value of parseResponse. It is independent of handlerRuns: a reply can fail by its
    // status and still hand its content over.
    bool success;
    bool handlerRuns;
};
// GoogleTest finds this overload by the type of the row and prints the name when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const ReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

// Has to stay above kReplyRows: objects of one source file are constructed in order, and the first
// row concatenates this string. The other rows leave the declaration out, so they also cover
// replies that start directly with an element.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const ReplyRow kReplyRows[] = {
    {"success", kDecl + "<response><status>success</status><content><a>1</a></content></response>", true,
     true},
    {"SUCCESS in capitals", "<response><status>SUCCESS</status><content><a>1</a></content></response>", true,
     true},
    {"ok is no success, the handler still runs",
     "<response><status>ok</status><content><a>1</a></content></response>", false, true},
    {"no status", "<response><content><a>1</a></content></response>", false, true},
    {"content before status", "<response><content><a>1</a></content><status>Success</status></response>",
     true, true},
    {"no content", "<response><status>success</status></response>", true, false},
    {"no response", "<answer><status>success</status><content><a>1</a></content></answer>", false, false},
    {"not XML", "success <response", false, false},
};

class ReplyTable : public ::testing::TestWithParam<ReplyRow>
{};

// The return value and the run of the handler are checked apart. For the row with status "ok" the
// expected pair is false and "1": the status fails the reply, but the handler still gets the
// content.
TEST_P(ReplyTable, StatusAndHandler)
{
    const ReplyRow& row = GetParam();
    CMarkupSTL doc;
    doc.SetDoc(row.text);
    std::string seen;
    // Every row that expects the handler has the value 1 in the element "a", so `seen` tells
    // whether the handler ran and was given a document in which the content can be found.
    const bool ok = NVRAPIClient::parseResponse(doc, [&](CMarkupSTL& content) {
        if (zyn::findAmongAll(content, "a"))
            seen = content.GetData();
    });
    EXPECT_EQ(ok, row.success);
    EXPECT_EQ(seen, row.handlerRuns ? "1" : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyTable, ::testing::ValuesIn(kReplyRows), zyn::test::RowName());

// ---- the login digest --------------------------------------------------------------------------

struct DigestRow
{
    const char* name;
    std::string version;
    std::string expected; // of the password "Secret-1" and the nonce "0123456789ABCDEF"
};
void PrintTo(const DigestRow& row, std::ostream* os)
{
    *os << row.name;
}

// The two forms differ in letter case as well as in length: 40 upper-case hex digits here, 128
// lower-case ones for SHA-512. The comparison in KnownAnswer is exact, so the case is part of the
// expected result.
const std::string kSha1Form = "911D941FB105D8FEBF2C45E6CB22FE0B06F26A47";
const std::string kSha512Form = "0dda0d461b02a0c8b331ffa31acac89dd64d48dc25a2354fa078b2be69bc5cae7565061c0972"
                                "35bbddbb50124b0dd5bf2f24a10c5d82363854627a2c42873c2e";
// The version is compared as text, character by character. "1.10.0" and "1.4.5" first differ at
// the third character, where '1' sorts below '4', so 1.10.0 gets the SHA-1 form although 10 is
// more than 4. "2.0" is above at its first character.
const DigestRow kDigestRows[] = {
    {"1.4.4 below, SHA-1", "1.4.4", kSha1Form},
    {"1.4.5 SHA-512", "1.4.5", kSha512Form},
    {"1.10.0 below as text, SHA-1", "1.10.0", kSha1Form},
    {"2.0 SHA-512", "2.0", kSha512Form},
};

// RecorderTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in the Test base a second time.
class DigestTable : public RecorderTest, public ::testing::WithParamInterface<DigestRow>
{};

TEST_P(DigestTable, KnownAnswer)
{
    const DigestRow& row = GetParam();
    EXPECT_EQ(NVRAPIClient::loginDigest("Secret-1", "0123456789ABCDEF", row.version), row.expected);
}

// KnownAnswer pins the digest to fixed values; this test shows that the simulated recorder of the
// same version accepts it in a real login.
TEST_P(DigestTable, RecorderOfThatVersionAcceptsTheLogin)
{
    // Comes first, because a socket belongs to the network namespace it is created in: the
    // recorder and the client must both open theirs after the switch.
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    // Set before the login, since the client learns the version during the handshake and chooses
    // the digest form by it.
    fleet->setRecorderVersion(0, GetParam().version);
    auto c = client();
    ASSERT_EQ(c->login(), 0);
    EXPECT_TRUE(c->loggedIn());
    EXPECT_EQ(c->softwareVersion(), GetParam().version);
    const auto doLogin = sent("doLogin");
    // An ASSERT and not an EXPECT, because the lines below index element 0.
    ASSERT_EQ(doLogin.size(), 1u);
    // The expected digest is computed anew from the nonce this client received, so the check does
    // not depend on the nonce being a fixed one.
    EXPECT_EQ(textAt(doLogin[0].body, "request/content/password"),
              NVRAPIClient::loginDigest(zyn::test::kFleetPassword, c->nonce(), GetParam().version));
    EXPECT_EQ(textAt(doLogin[0].body, "request/content/userName"), recorder().user);
    // Looks at the raw body, because text read through the XML class no longer shows whether it
    // was written as CDATA.
    EXPECT_NE(doLogin[0].body.find("<password><![CDATA["), std::string::npos) << "written as CDATA";
}

INSTANTIATE_TEST_SUITE_P(Rows, DigestTable, ::testing::ValuesIn(kDigestRows), zyn::test::RowName());

// ---- login, cookie and token -------------------------------------------------------------------

std::string cookieOf(const devsim::JournalEntry& e)
{
    // Only the headers are filled in: the request object is borrowed for its header lookup. For an
    // entry without a cookie the result is expected to be empty, which the check before login
    // relies on.
    devsim::HttpRequest request;
    request.headers = e.headers;
    return request.header("Cookie");
}

TEST_F(RecorderTest, WrongPasswordFailsAndTheLogoutAfterItSendsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    auto c = client("not-the-password");
    EXPECT_EQ(c->login(), 1);
    EXPECT_FALSE(c->loggedIn());
    // A refused password is sent once; the login does not try again.
    EXPECT_EQ(sent("doLogin").size(), 1u);
    // Without a session the logout reports success and stays local, so callers can call it after a
    // failed login.
    EXPECT_EQ(c->logout(), 0);
    EXPECT_TRUE(sent("doLogout").empty());
}

TEST_F(RecorderTest, SessionIdInBracesIsTheCookieWithoutThemAndTheTokenRidesInEveryLaterEnvelope)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    for (const bool braces : {true, false}) {
        SCOPED_TRACE(braces ? "braces" : "no braces");
        fleet->setRecorderSessionBraces(0, braces);
        // The journal is emptied in each round so that the count and the indices below refer to
        // this round alone.
        fleet->clearJournal();
        auto c = client();
        ASSERT_EQ(c->login(), 0);
        const devsim::RecorderSession session = recorder().recorder;
        // The same expectation serves both rounds: whether or not the recorder sends braces, the
        // client ends up with the recorder's own id.
        EXPECT_EQ(c->sessionId(), session.sessionId);
        CMarkupSTL reply;
        EXPECT_EQ(c->queryNetCfg(reply), 0);
        EXPECT_EQ(c->queryNetCfg(reply, true), 0);
        EXPECT_EQ(c->logout(), 0);
        EXPECT_FALSE(c->loggedIn());

        const auto all = fleet->journal();
        // The five requests are reqLogin, doLogin, two of queryNetCfg and doLogout.
        ASSERT_EQ(all.size(), 5u);
        EXPECT_EQ(all[0].path, "reqLogin");
        EXPECT_EQ(textAt(all[0].body, "request/token"), "") << "no token before login";
        EXPECT_EQ(cookieOf(all[0]), "") << "no cookie before login";
        // Starts at 1, so doLogin is included: it must already carry the cookie and the token,
        // which the reply to reqLogin brought.
        for (size_t i = 1; i < all.size(); ++i) {
            SCOPED_TRACE(all[i].path);
            EXPECT_EQ(cookieOf(all[i]), "sessionId=" + session.sessionId);
            EXPECT_EQ(textAt(all[i].body, "request/token"), session.token);
        }
    }
}

TEST_F(RecorderTest, QueryWithAuthenticationCarriesTheConditionAndTheDigest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    auto c = client();
    ASSERT_EQ(c->login(), 0);
    CMarkupSTL reply;
    ASSERT_EQ(c->queryNetCfg(reply, true), 0);
    const std::string body = sent("queryNetCfg").at(0).body;
    EXPECT_EQ(textAt(body, "request/condition/exceptNetworkConfigSwitch"), "0");
    EXPECT_EQ(textAt(body, "request/condition/exceptEncryptionConfigSwitch"), "0");
    EXPECT_EQ(textAt(body, "request/auth/userName"), recorder().user);
    // The authenticated query uses the same digest as the login, so the client has to keep its
    // nonce and the software version after logging in.
    EXPECT_EQ(textAt(body, "request/auth/password"),
              NVRAPIClient::loginDigest(zyn::test::kFleetPassword, c->nonce(), c->softwareVersion()));
}

// ---- statuses ----------------------------------------------------------------------------------

struct StatusRow
{
    const char* name;
    RecorderFault fault;
    int result;
    // Whether the content of the reply reaches a handler, which can be true even where the result
    // is 1.
    bool handlerRuns;
};
void PrintTo(const StatusRow& row, std::ostream* os)
{
    *os << row.name;
}

// Without a status element the query fails even though HTTP reports 200, yet its content stays
// readable. After HTTP 500 no content is found in the reply document.
const StatusRow kStatusRows[] = {
    {"SUCCESS counts", RecorderFault::UpperSuccess, 0, true},
    {"ok does not", RecorderFault::StatusOk, 1, true},
    {"no status with HTTP 200", RecorderFault::NoStatus, 1, true},
    {"HTTP 500", RecorderFault::ServerError, 1, false},
};

class StatusTable : public RecorderTest, public ::testing::WithParamInterface<StatusRow>
{};

TEST_P(StatusTable, QueryResultAndHandler)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    auto c = client();
    ASSERT_EQ(c->login(), 0);
    // Set after the login and for queryNetCfg alone, so the handshake itself runs undisturbed.
    fleet->setRecorderFault(0, "queryNetCfg", GetParam().fault);
    CMarkupSTL reply;
    EXPECT_EQ(c->queryNetCfg(reply), GetParam().result);
    std::string nic;
    // The caller's document is parsed a second time just to see whether the content got through.
    // The return value is ignored, as the result of the query was checked above.
    NVRAPIClient::parseResponse(reply, [&](CMarkupSTL& content) {
        if (zyn::findAmongAll(content, "defaultNic"))
            nic = content.GetData();
    });
    EXPECT_EQ(nic, GetParam().handlerRuns ? "eth0" : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusTable, ::testing::ValuesIn(kStatusRows), zyn::test::RowName());

// ---- malformed reqLogin replies ------------------------------------------------------------------

struct MalformedRow
{
    const char* name;
    RecorderFault fault;
    int result;
    // Whether the handshake got as far as its second request. A login that fails on the reqLogin
    // reply must not send a digest.
    bool doLoginSent;
};
void PrintTo(const MalformedRow& row, std::ostream* os)
{
    *os << row.name;
}

// Here a missing status ends the handshake before doLogin. Size alone is no failure: the 1 MiB
// token is accepted and has to come back in the later requests, while the 9 MiB reply fails as a
// whole.
const MalformedRow kMalformedRows[] = {
    {"not XML", RecorderFault::NotXml, 1, false},
    {"no response", RecorderFault::NoResponse, 1, false},
    {"no status", RecorderFault::NoStatus, 1, false},
    {"no content", RecorderFault::NoContent, 1, false},
    {"no token", RecorderFault::NoToken, 1, false},
    {"HTTP 500", RecorderFault::ServerError, 1, false},
    {"9 MiB reply refused by the XML class", RecorderFault::HugeReply, 1, false},
    {"1 MiB token carried and escaped", RecorderFault::HugeToken, 0, true},
};

class MalformedTable : public RecorderTest, public ::testing::WithParamInterface<MalformedRow>
{};

TEST_P(MalformedTable, LoginResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    fleet->setRecorderFault(0, "reqLogin", GetParam().fault);
    auto c = client();
    EXPECT_EQ(c->login(), GetParam().result);
    EXPECT_EQ(c->loggedIn(), GetParam().result == 0);
    EXPECT_EQ(sent("doLogin").size(), GetParam().doLoginSent ? 1u : 0u);
    if (GetParam().result == 0) {
        CMarkupSTL reply;
        EXPECT_EQ(c->queryNetCfg(reply), 0) << "the token rides on";
    }
    // Every logged body and reply is cut, however large the token or the reply.
    std::istringstream log(logText());
    size_t longest = 0;
    for (std::string line; std::getline(log, line);)
        longest = std::max(longest, line.size());
    // The bound is twice the cut length, which leaves room for the rest of the line around the cut
    // text. An uncut 1 MiB token in a single line would show up here.
    EXPECT_LT(longest, 2 * NVRAPIClient::kLoggedTextLength);
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedTable, ::testing::ValuesIn(kMalformedRows), zyn::test::RowName());

TEST_F(RecorderTest, NoAnswerGivesMinusOneFromPostAndOneFromRequest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    fleet->setRefuse(0, true);
    auto c = client();
    // Starts with a text so that the check below proves post empties the reply when it fails,
    // instead of leaving the old one for the caller to parse.
    std::string text = "old";
    EXPECT_EQ(c->post("reqLogin", c->buildRequest({}).GetDoc(), text), -1);
    EXPECT_EQ(text, "");
    // The same refused connection that post reports as -1 comes out of login as 1, the value for
    // any failed request in these tests.
    EXPECT_EQ(c->login(), 1);
    EXPECT_TRUE(logged("post failed 7, api: reqLogin, httpStatus: -1"));
}

// ---- the log -----------------------------------------------------------------------------------

TEST_F(RecorderTest, LogHoldsNoPasswordDigestTokenOrSessionId)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startRecorder();
    auto c = client();
    ASSERT_EQ(c->login(), 0);
    // Copied before the logout, so that the token and the id searched for below are those of the
    // session that was logged.
    const devsim::RecorderSession session = recorder().recorder;
    CMarkupSTL reply;
    // The authenticated form puts the digest into a second kind of request, whose log lines are
    // then covered too.
    ASSERT_EQ(c->queryNetCfg(reply, true), 0);
    ASSERT_EQ(c->logout(), 0);
    const std::string log = logText();
    const std::string digest =
        NVRAPIClient::loginDigest(zyn::test::kFleetPassword, session.nonce, c->softwareVersion());
    for (const std::string& secret : {zyn::test::kFleetPassword, digest, session.token, session.sessionId})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // These positive checks show that the log was written and captured; with an empty log the
    // searches for secrets would pass without proving anything.
    EXPECT_NE(log.find("post succeed, api: doLogin, httpStatus: 200"), std::string::npos);
    EXPECT_NE(log.find(session.nonce), std::string::npos) << "the nonce is no secret";
    EXPECT_NE(log.find("<token>" + std::string(zyn::kLogMask) + "</token>"), std::string::npos);
    // The cookie header is left out of the log altogether, not masked like the token.
    EXPECT_EQ(log.find("Cookie"), std::string::npos);
}

} // namespace
