// devsim's recorder web interface, driven by the curl command in a private network namespace:
// the login handshake, the cookie and token checks, the network settings and the knobs.

#include "devsim/Fleet.h"
#include "devsim/Recorder.h"

#include "common/Digest.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <chrono>
#include <thread>

using devsim::test::runCurl;
using namespace std::chrono_literals;

namespace {

// recorderEnvelope puts this in front of each body. The bad-envelope test adds it by hand, so
// there the request element itself is what is wrong.
const std::string kRecorderDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Token and content are pasted in unescaped, so they must already be valid XML text. An empty
// token gives an empty token element, which is what reqLogin sends before any token has been
// issued.
std::string recorderEnvelope(const std::string& token, const std::string& content = "")
{
    return kRecorderDecl + "<request version=\"1.0\" systemType=\"MARLO-6000\" clientType=\"WEB\"><token>"
           + token + "</token>" + content + "</request>";
}

// CDATA keeps characters such as & in the user name or the digest from being read as markup.
std::string loginContent(const std::string& user, const std::string& digest)
{
    return "<content><userName><![CDATA[" + user + "]]></userName><password><![CDATA[" + digest
           + "]]></password></content>";
}

// One parsed answer, filled by post. The document stays next to the extracted texts because some
// tests look at attributes or at whether a node exists. An xml_document cannot be copied, so a
// Reply is handed around by reference.
struct Reply
{
    int http = 0;
    std::string status;
    std::string errorCode;
    pugi::xml_document doc;

    // The path starts below the content element and is split at slashes, as in nicConfigs/item/ip,
    // and the first match counts. pugixml answers a missing node with a null object, so a missing
    // element and an empty one both give "".
    std::string content(const char* path) const
    {
        return doc.child("response").child("content").first_element_by_path(path).text().get();
    }
};

// start has to run before post and login, because both use device 0 of the fleet. login leaves its
// token and cookie in the fixture for the requests that follow it in the same test.
class RecorderSimTest : public ::testing::Test
{
protected:
    // A further call replaces the fleet, but the assignment builds the new one before it destroys
    // the old one.
    void start(const std::vector<std::string>& types = {"Zyn_NVR"})
    {
        fleet = zyn::test::startFleet({.count = 1, .types = types});
    }

    // An out parameter can be reused: each call overwrites the status code, the document and both
    // texts. Elements missing from the new reply leave the texts empty rather than keeping the
    // earlier values.
    void post(const std::string& api, const std::string& body, Reply& out,
              const std::vector<std::string>& headers = {})
    {
        const devsim::DeviceState d = fleet->device(0);
        // --data-binary makes curl send a POST with the body unchanged, and --max-time ends a
        // request that gets no answer after 10 seconds.
        std::vector<std::string> args = {"--max-time", "10", "--data-binary", body};
        for (const std::string& h : headers)
            args.insert(args.end(), {"-H", h});
        args.push_back("http://" + d.loopback + ":" + std::to_string(d.httpPort) + "/" + api);
        const auto r = runCurl(args);
        out.http = r.httpStatus;
        out.doc.load_string(r.body.c_str());
        out.status = out.doc.child("response").child("status").text().get();
        out.errorCode = out.doc.child("response").child("errorCode").text().get();
    }

    // reqLogin and doLogin with the digest of the device's password; the cookie header used.
    std::string login(const std::string& cookieSeparator = ":")
    {
        Reply challenge;
        post("reqLogin", recorderEnvelope(""), challenge);
        EXPECT_EQ(challenge.status, "success");
        std::string id = challenge.content("sessionId");
        // The id may arrive in braces, but the cookie carries it bare: {AB} becomes AB. An id that
        // came without braces passes through unchanged.
        std::erase_if(id, [](char c) { return c == '{' || c == '}'; });
        token = challenge.content("token");
        const devsim::DeviceState d = fleet->device(0);
        // The digest's form depends on the version, so it is taken from the same challenge as the
        // nonce. That way login follows whatever setRecorderVersion has set.
        const std::string digest = devsim::recorderLoginDigest(d.password, challenge.content("nonce"),
                                                               challenge.content("softwareVersion"));
        cookie = "Cookie" + cookieSeparator + "sessionId=" + id;
        Reply done;
        post("doLogin", recorderEnvelope(token, loginContent(d.user, digest)), done, {cookie});
        EXPECT_EQ(done.http, 200);
        // This status is what tells a login from a refusal, since a refused doLogin also comes
        // with HTTP 200.
        EXPECT_EQ(done.status, "success") << done.errorCode;
        return cookie;
    }

    std::unique_ptr<devsim::Fleet> fleet;
    // Token and cookie belong to the latest login, and another call of login overwrites both.
    std::string token;
    std::string cookie;
};

} // namespace

TEST_F(RecorderSimTest, ReqLoginGivesBracedSessionFreshNonceAndVersion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    fleet->setRecorderVersion(0, "1.4.4");
    Reply a;
    Reply b;
    post("reqLogin", recorderEnvelope(""), a);
    post("reqLogin", recorderEnvelope(""), b);
    ASSERT_EQ(a.http, 200);
    EXPECT_EQ(a.status, "success");
    EXPECT_EQ(a.content("sessionId").front(), '{');
    EXPECT_EQ(a.content("sessionId").back(), '}');
    EXPECT_FALSE(a.content("token").empty());
    EXPECT_NE(a.content("nonce"), b.content("nonce"));
    EXPECT_EQ(a.content("softwareVersion"), "1.4.4");
    // With the braces off, the reply must match the id in the device's state character for
    // character, so the state holds it bare.
    fleet->setRecorderSessionBraces(0, false);
    post("reqLogin", recorderEnvelope(""), a);
    EXPECT_EQ(a.content("sessionId"), fleet->device(0).recorder.sessionId);
}

TEST_F(RecorderSimTest, CookieWithOrWithoutBlankAndDigestOfEachVersion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // 1.10.0 is the telling version. Compared as text it sorts below 1.4.5, because '1' comes
    // before '4' after the first dot, so it gets the SHA-1 digest although its number is higher.
    for (const char* version : {"1.4.4", "1.4.5", "1.10.0"})
        for (const char* separator : {":", ": "}) {
            SCOPED_TRACE(std::string(version) + " '" + separator + "'");
            fleet->setRecorderVersion(0, version);
            login(separator);
            EXPECT_TRUE(fleet->device(0).recorder.loggedIn);
        }
    // The rule is the client's: SHA-1 below 1.4.5 as text, SHA-512 from it.
    const std::string h = zyn::md5HexOfString("pw", false);
    // Both forms start from the MD5 of the password. The SHA-1 form appends the nonce directly,
    // while the SHA-512 form puts a hash sign between them.
    EXPECT_EQ(devsim::recorderLoginDigest("pw", "N1", "1.10.0"), zyn::sha1Hex(h + "N1", false));
    EXPECT_EQ(devsim::recorderLoginDigest("pw", "N1", "1.4.5"), zyn::sha512Hex(h + "#N1", true));
}

TEST_F(RecorderSimTest, WrongDigestTokenOrCookieIsRefusedWithHttp200)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const devsim::DeviceState d = fleet->device(0);
    struct Case
    {
        const char* name;
        bool goodDigest;
        bool goodToken;
        // Each row spoils exactly one of the three parts, so a refusal can be put down to that
        // part.
        bool goodCookie;
    } cases[] = {{"digest", false, true, true}, {"token", true, false, true}, {"cookie", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply challenge;
        post("reqLogin", recorderEnvelope(""), challenge);
        // Nonce, token and session id come from the device's state after reqLogin, so they are the
        // current ones and a row can swap a single value.
        const devsim::RecorderSession s = fleet->device(0).recorder;
        // The version text 1.4.5 selects the SHA-512 form. The rows with a good digest count on
        // the device expecting that form, or they would be refused for the wrong reason.
        const std::string digest =
            devsim::recorderLoginDigest(c.goodDigest ? d.password : "wrong", s.nonce, "1.4.5");
        Reply done;
        post("doLogin", recorderEnvelope(c.goodToken ? s.token : "other", loginContent(d.user, digest)), done,
             {"Cookie: sessionId=" + (c.goodCookie ? s.sessionId : "X")});
        EXPECT_EQ(done.http, 200);
        EXPECT_EQ(done.status, "fail");
        EXPECT_FALSE(fleet->device(0).recorder.loggedIn);
    }
}

TEST_F(RecorderSimTest, LaterRequestsNeedCookieAndTokenAndLogoutEndsTheLogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    login();
    Reply r;
    post("queryNetCfg", recorderEnvelope(token), r, {cookie});
    EXPECT_EQ(r.status, "success");
    EXPECT_EQ(r.content("defaultNic"), "eth0");
    EXPECT_EQ(std::string(r.doc.child("response")
                              .child("content")
                              .child("nicConfigs")
                              .child("item")
                              .attribute("id")
                              .value()),
              "eth0");
    EXPECT_EQ(r.content("nicConfigs/item/ip"), fleet->device(0).loopback);
    post("queryNetCfg", recorderEnvelope(token), r);
    EXPECT_EQ(r.status, "fail") << "no cookie";
    post("queryNetCfg", recorderEnvelope("other"), r, {cookie});
    EXPECT_EQ(r.status, "fail") << "wrong token";
    // This success also shows that the two refusals before it did not end the session.
    post("doLogout", recorderEnvelope(token), r, {cookie});
    EXPECT_EQ(r.status, "success");
    // The same token and cookie that were served at the start, so the logout is the only
    // difference.
    post("queryNetCfg", recorderEnvelope(token), r, {cookie});
    EXPECT_EQ(r.status, "fail") << "logged out";
}

TEST_F(RecorderSimTest, LoginExpiresAfterItsLifetime)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    constexpr auto kLifetime = 3000ms;
    fleet->setRecorderLoginLifetime(0, static_cast<int>(kLifetime.count()));
    // Taken before the login, so the time measured from here is never shorter than the age of the
    // login.
    const auto loggingIn = std::chrono::steady_clock::now();
    login();
    Reply r;
    post("queryNetCfg", recorderEnvelope(token), r, {cookie});
    // A request answered inside the lifetime is served; on a machine so loaded that the login and
    // the request outlast it there is nothing to tell.
    if (std::chrono::steady_clock::now() - loggingIn < kLifetime) {
        EXPECT_EQ(r.status, "success");
    }
    // The first refusal past the lifetime says why; the session is gone after it, so a later one is
    // "unauthorized". When the first request already came too late, it is that one.
    if (r.status != "fail") {
        // Polling sends a request about every 100 ms for up to 30 s. It works because the lifetime
        // runs from the login: if each request renewed it, the 3 s would hardly ever pass. r is
        // left holding the first refusal.
        EXPECT_TRUE(zyn::test::eventually(
            [&] {
                post("queryNetCfg", recorderEnvelope(token), r, {cookie});
                return r.status == "fail";
            },
            10 * kLifetime, [] { std::this_thread::sleep_for(100ms); }));
    }
    EXPECT_EQ(r.errorCode, "sessionExpired");
}

TEST_F(RecorderSimTest, EditNetCfgRefusesBadBodiesAndChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    login();
    const devsim::DeviceState before = fleet->device(0);
    // Each row is a whole content element with the one defect its name tells. The first, for
    // example, lacks only the type attribute on nicConfigs.
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"no list type",
         "<content><nicConfigs><item id=\"eth0\"><dhcpSwitch>false</dhcpSwitch><ip>127.0.0.90</ip>"
         "<gateway>127.0.0.1</gateway><mask>255.0.0.0</mask></item></nicConfigs></content>"},
        {"other interface",
         "<content><nicConfigs type=\"list\"><item id=\"eth1\"><dhcpSwitch>false</dhcpSwitch>"
         "<ip>127.0.0.90</ip><gateway>127.0.0.1</gateway><mask>255.0.0.0</mask></item>"
         "</nicConfigs></content>"},
        {"bad address", "<content><nicConfigs type=\"list\"><item id=\"eth0\"><dhcpSwitch>false</dhcpSwitch>"
                        "<ip>127.0.0.900</ip><gateway>127.0.0.1</gateway><mask>255.0.0.0</mask></item>"
                        "</nicConfigs></content>"},
        {"IPv6 prefix 0",
         "<content><nicConfigs type=\"list\"><item id=\"eth0\"><dhcpSwitch>false</dhcpSwitch>"
         "<ipV6Switch>true</ipV6Switch><ipV6>fd00::9</ipV6><gatewayV6>fd00::1</gatewayV6>"
         "<subLengthV6>0</subLengthV6></item></nicConfigs></content>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r;
        post("editNetCfg", recorderEnvelope(token, c.content), r, {cookie});
        EXPECT_EQ(r.http, 200);
        EXPECT_EQ(r.status, "fail");
    }
    const devsim::DeviceState after = fleet->device(0);
    EXPECT_EQ(after.ip, before.ip);
    EXPECT_EQ(after.ipv6Address, before.ipv6Address);
}

TEST_F(RecorderSimTest, BadEnvelopeIsRefusedAndCamerasDoNotServeTheInterface)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    Reply r;
    // The version is there, but systemType and clientType are not. A bad envelope is refused by
    // the HTTP status, unlike a wrong token or cookie, which gets 200 and "fail".
    post("reqLogin", kRecorderDecl + "<request version=\"1.0\"><token/></request>", r);
    EXPECT_EQ(r.http, 400);
    post("reqLogin", "not xml", r);
    EXPECT_EQ(r.http, 400);
    // Without this the old fleet would still be running while start brings up the new one.
    fleet->stop();
    start({"Zyn_IPC"});
    post("reqLogin", recorderEnvelope(""), r);
    EXPECT_EQ(r.http, 404);
}

TEST_F(RecorderSimTest, FaultKnobsShapeTheReply)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    Reply r;
    fleet->setRecorderFault(0, "reqLogin", devsim::RecorderFault::NoToken);
    post("reqLogin", recorderEnvelope(""), r);
    EXPECT_EQ(r.status, "success");
    // A pugixml node tests false when it is absent. content() could not tell a missing token from
    // an empty one, so the nodes are checked directly.
    EXPECT_TRUE(r.doc.child("response").child("content").child("nonce"));
    EXPECT_FALSE(r.doc.child("response").child("content").child("token"));
    fleet->setRecorderFault(0, "reqLogin", devsim::RecorderFault::HugeToken);
    post("reqLogin", recorderEnvelope(""), r);
    EXPECT_EQ(r.content("token").size(), devsim::kRecorderHugeTokenBytes);
    // None brings back the usual token of 32 characters, so the faults before it leave nothing
    // behind.
    fleet->setRecorderFault(0, "reqLogin", devsim::RecorderFault::None);
    post("reqLogin", recorderEnvelope(""), r);
    EXPECT_EQ(r.content("token").size(), 32u);
}
