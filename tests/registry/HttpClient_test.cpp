// The HTTP client: URL rules, and requests against simulated devices in a private network
// namespace.

#include "registry/HttpClient.h"

#include "common/IniFile.h"
#include "platform/IniProfile.h"
#include "common/StringUtil.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using zyn::HttpClient;
using zyn::HttpCurl;
using namespace std::chrono;

namespace {

using zyn::test::msSince;

// Checks the HTTP client from its URL building up to whole transfers with simulated devices. The
// URL and stall-setting tests need no device; the round-trip and upload tests start a fleet in a
// private namespace, point a client at a device and then read the fleet's journal or device state
// to see what arrived. Two results are kept apart throughout: the return value is the transfer's
// own code, 0 when a reply came, and the status argument is the HTTP status, -1 when the transfer
// failed.
HttpClient clientFor(const devsim::DeviceState& d, const std::string& password = zyn::test::kFleetPassword)
{
    HttpClient c;
    c.setHost(d.loopback);
    c.setPort(d.httpPort);
    c.setUserPassword(d.user, password);
    c.setTimeout(3000);
    return c;
}

} // namespace

// An explicit scheme wins over the port; with an empty scheme, port 443 selects https and the
// other ports here give http. Port 0 leaves the port out of the URL. In the last row 65536 + 8080
// = 73616, whose low 16 bits are 8080.
TEST(HttpUrl, BaseUrlTable)
{
    const struct
    {
        const char* scheme;
        const char* host;
        int port;
        const char* expect;
    } cases[] = {
        {"", "192.168.1.5", 80, "http://192.168.1.5:80/"},
        {"", "192.168.1.5", 443, "https://192.168.1.5:443/"},
        {"", "192.168.1.5", 0, "http://192.168.1.5/"},
        {"https", "10.0.0.1", 80, "https://10.0.0.1:80/"},
        {"http", "10.0.0.1", 443, "http://10.0.0.1:443/"},
        {"", "cam", 65536 + 8080, "http://cam:8080/"}, // stored as 16 bits
    };
    for (const auto& c : cases) {
        HttpClient client(c.scheme, c.host, c.port);
        EXPECT_EQ(client.baseUrl(), c.expect) << c.scheme << " " << c.host << " " << c.port;
    }
    HttpClient plain;
    plain.setHost("1.2.3.4");
    plain.setPort(8000);
    EXPECT_EQ(plain.url("GetDeviceInfo"), "http://1.2.3.4:8000/GetDeviceInfo");
    EXPECT_EQ(plain.url("GetImageConfigEx/1"), "http://1.2.3.4:8000/GetImageConfigEx/1");
}

// Exactly one slash ends up between base and path, however many either side brings. A path that
// starts with "http:" or "https:" in either letter case replaces the base, even without slashes
// after the colon; "httpx/y" has no colon there and is joined like other paths. An empty base
// gives the path alone.
TEST(HttpUrl, JoinUrlTable)
{
    const struct
    {
        const char* base;
        const char* path;
        const char* expect;
    } cases[] = {
        {"http://h:80", "api", "http://h:80/api"},
        {"http://h:80", "/api", "http://h:80/api"},
        {"http://h:80", "///api", "http://h:80/api"},
        {"http://h:80/", "api", "http://h:80/api"},
        {"http://h:80/", "//api", "http://h:80/api"},
        {"http://h:80/", "HTTPS://other/x", "HTTPS://other/x"},
        {"http://h:80/", "Http:relative", "Http:relative"},
        {"http://h:80/", "httpx/y", "http://h:80/httpx/y"},
        {"", "api", "api"},
        {"", "", ""},
        {"http://h/", "", "http://h/"},
        {"http://h", "/", "http://h/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpClient::joinUrl(c.base, c.path), c.expect) << c.base << " + " << c.path;
}

TEST(HttpUrl, AbsoluteAndHttpsTests)
{
    EXPECT_TRUE(HttpClient::isAbsoluteUrl("http:x"));
    EXPECT_TRUE(HttpClient::isAbsoluteUrl("hTTpS://x"));
    EXPECT_FALSE(HttpClient::isAbsoluteUrl(""));
    EXPECT_FALSE(HttpClient::isAbsoluteUrl("ftp://x"));
    // The colon is part of the test, so a bare "http" is a relative path.
    EXPECT_FALSE(HttpClient::isAbsoluteUrl("http"));
    // The HTTPS test is a case-sensitive substring test of the whole URL.
    EXPECT_TRUE(HttpCurl::isHttpsUrl("https://1.2.3.4/"));
    EXPECT_TRUE(HttpCurl::isHttpsUrl("http://my-https-cam:80/"));
    EXPECT_FALSE(HttpCurl::isHttpsUrl("HTTPS://1.2.3.4/"));
    EXPECT_FALSE(HttpCurl::isHttpsUrl("http://1.2.3.4:443/"));
}

TEST(HttpUrl, EscapeAndUnescapeRoundTrip)
{
    // The length is given because the text holds a zero byte: 8 ASCII characters, 3 bytes of one
    // UTF-8 character, the zero and the z make 13. Without it the string would end before the
    // zero.
    const std::string raw("a b&c=d/\xE4\xB8\xAD\0z", 13);
    const std::string escaped = HttpClient::escape(raw);
    EXPECT_EQ(escaped, "a%20b%26c%3Dd%2F%E4%B8%AD%00z");
    EXPECT_EQ(HttpClient::unescape(escaped), raw); // the zero byte survives
    // A percent sign without two hex digits after it is kept as it stands.
    EXPECT_EQ(HttpClient::unescape("100%"), "100%");
}

// A missing key gives the default, and a value below the floor is raised to it: 30 and 0 both
// become 120, while 600 is kept. So 0 does not switch the limit off.
TEST(HttpStall, SettingHasAFloorOf120Seconds)
{
    zyn::test::ScratchDir scratch("zyn_stall");
    const std::string path = scratch.path("p.ini");
    const struct
    {
        const char* content;
        int expect;
    } cases[] = {
        {"", zyn::kHttpStallDefaultSeconds},
        {"[CONFIG]\nHttpStallTimeout=30\n", 120},
        {"[CONFIG]\nHttpStallTimeout=0\n", 120},
        {"[CONFIG]\nHttpStallTimeout=600\n", 600},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the whole content is on
        // disk before the cache is cleared and the file is read.
        std::ofstream(path) << c.content;
        zyn::platform::clearProfileCache(); // written behind the store's back
        IniFile ini(path);
        EXPECT_EQ(zyn::httpStallLimitSetting(ini), c.expect) << c.content;
    }
    // The client holds its limit in milliseconds, the setting is in seconds.
    EXPECT_GE(HttpClient().stallLimit(), 120 * 1000);
}

TEST(HttpClientRoundTrip, DigestBasicAndWrongPassword)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    // Device 0 keeps Digest and device 1 offers only Basic, so the same loop covers both schemes.
    fleet->setBasicOnly(1, true);
    for (int i = 0; i < 2; ++i) {
        HttpClient c = clientFor(fleet->device(i));
        std::string body;
        int status = 0;
        EXPECT_EQ(c.get("GetDeviceInfo", &body, &status), 0);
        EXPECT_EQ(status, 200) << "device " << i;
        EXPECT_NE(body.find("<deviceInfo>"), std::string::npos);
    }
    const auto journal = fleet->journal();
    bool sawDigest = false, sawBasic = false;
    // One matching entry per device is enough, since a request sent before the challenge may carry
    // no Authorization header.
    for (const auto& e : journal)
        for (const auto& [k, v] : e.headers)
            if (k == "Authorization") {
                sawDigest |= e.device == 0 && v.rfind("Digest ", 0) == 0;
                sawBasic |= e.device == 1 && v.rfind("Basic ", 0) == 0;
            }
    EXPECT_TRUE(sawDigest);
    EXPECT_TRUE(sawBasic);

    HttpClient wrong = clientFor(fleet->device(0), "not-it");
    std::string body = "kept:";
    int status = 0;
    // A rejected password is still a completed transfer: the call returns 0 and only the status
    // tells of the 401.
    EXPECT_EQ(wrong.get("GetDeviceInfo", &body, &status), 0);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(body.rfind("kept:", 0), 0u); // appended, never cleared
    EXPECT_EQ(wrong.post("SetNetBasicConfig", "<config/>", nullptr, &status), 0);
    EXPECT_EQ(status, 401);
}

TEST(HttpClientRoundTrip, TransportFailuresLeaveStatusMinusOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    fleet->setHang(0, true);
    fleet->setRefuse(1, true);
    HttpClient hung = clientFor(fleet->device(0));
    hung.setTimeout(400);
    int status = 0;
    auto start = steady_clock::now();
    EXPECT_EQ(hung.get("GetDeviceInfo", nullptr, &status), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(status, -1);
    EXPECT_LT(msSince(start), 2500);
    // Reset so that the -1 below must come from the post and not from the get before it.
    status = 0;
    EXPECT_EQ(hung.post("SetNetBasicConfig", "<config/>", nullptr, &status), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(status, -1);

    // A GET without a time-out is held to 3 seconds.
    hung.setTimeout(0);
    start = steady_clock::now();
    EXPECT_EQ(hung.get("GetDeviceInfo", nullptr, &status), CURLE_OPERATION_TIMEDOUT);
    // The lower bound leaves 200 ms for timer differences; the upper one shows that a time-out of
    // 0 does not mean waiting without end.
    EXPECT_GE(msSince(start), 2800);
    EXPECT_LT(msSince(start), 5000);

    // Wait until the refusing device's listener is gone.
    HttpClient refused = clientFor(fleet->device(1));
    int rc = 0;
    // Each try overwrites rc and status, so the checks after the wait see the last attempt.
    zyn::test::eventually(
        [&] {
            rc = refused.get("GetDeviceInfo", nullptr, &status);
            return rc == CURLE_COULDNT_CONNECT;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(rc, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(status, -1);
}

TEST(HttpClientRoundTrip, MethodsBodiesAndHeaders)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    const auto d = fleet->device(0);
    HttpCurl c;
    c.setHost(d.loopback);
    c.setPort(d.httpPort);
    c.setHeader("X-One", "first");
    // Setting a header again replaces its value. The headers stay with the client, so each request
    // in the loop below must carry them, with X-One exactly once.
    c.setHeader("X-One", "second");
    c.setHeader("Cookie", "a=b");
    const struct
    {
        const char* method;
        const char* body;
        const char* sentMethod;
    } cases[] = {
        {"put", "", "PUT"},        {"", "x=1", "POST"},      {"", "", "GET"},
        {"get", "payload", "GET"}, {"Delete", "", "DELETE"},
    };
    // An empty method becomes POST when there is a body and GET when there is none, and a given
    // method is sent in upper case. A GET with a body keeps both its method and its body.
    for (const auto& k : cases) {
        fleet->clearJournal();
        int status = 0;
        EXPECT_EQ(c.request("Probe", k.method, k.body, nullptr, &status), 0);
        // The device does not know "Probe", which does not matter here: the journal records the
        // request all the same.
        EXPECT_EQ(status, 404);
        const auto j = fleet->journal();
        ASSERT_EQ(j.size(), 1u) << k.method;
        EXPECT_EQ(j[0].method, k.sentMethod);
        EXPECT_EQ(j[0].body, k.body);
        int ones = 0;
        std::string one, cookie;
        for (const auto& [name, value] : j[0].headers) {
            if (name == "X-One") {
                ++ones;
                one = value;
            }
            if (name == "Cookie")
                cookie = value;
        }
        EXPECT_EQ(ones, 1);
        EXPECT_EQ(one, "second");
        EXPECT_EQ(cookie, "a=b");
    }
}

TEST(HttpClientRoundTrip, EmptyUserWithPasswordStillAuthenticates)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    fleet->setBasicOnly(0, true);
    HttpClient c = clientFor(fleet->device(0));
    c.setUserPassword("", "secret");
    int status = 0;
    EXPECT_EQ(c.get("GetDeviceInfo", nullptr, &status), 0);
    EXPECT_EQ(status, 401);
    const auto j = fleet->journal();
    // The first request is challenged and the second carries the credentials. They are wrong, so
    // the 401 stands, and the count shows that no third try follows. An empty user must not be
    // taken for having no credentials.
    ASSERT_EQ(j.size(), 2u);
    bool sent = false;
    for (const auto& [name, value] : j[1].headers)
        sent |= name == "Authorization" && value == "Basic OnNlY3JldA=="; // ":secret"
    EXPECT_TRUE(sent);
}

TEST(HttpClientRoundTrip, HttpsByPortOrScheme)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1, .https = true});
    const auto d = fleet->device(0);
    // The client picks https from the port number alone, so the device has to listen on 443
    // itself.
    ASSERT_EQ(d.httpsPort, 443);
    HttpClient byPort = clientFor(d);
    byPort.setPort(443);
    EXPECT_EQ(byPort.baseUrl().rfind("https://", 0), 0u);
    int status = 0;
    EXPECT_EQ(byPort.get("GetDeviceInfo", nullptr, &status), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(
        byPort.post("GetBitRateLists", "streamId=1&resolution=1920x1080&encodeType=h264", nullptr, &status),
        0);
    EXPECT_EQ(status, 200);
    const auto j = fleet->journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back().service, "https");
}

TEST(HttpClientUpload, EmptyPathLeavesStatusAlone)
{
    HttpClient c("http", "127.0.0.1", 9);
    int status = 77;
    // An empty path is turned down before a transfer starts, so the caller's 77 survives; an
    // unreadable file, by contrast, sets the status to -1.
    EXPECT_EQ(c.upload("ImportSetting", std::wstring(), nullptr, &status), -1);
    EXPECT_EQ(status, 77);
}

TEST(HttpClientUpload, FiledataArrivesWholeUnderItsName)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    zyn::test::ScratchDir scratch("zyn_upload");
    // The space and the non-ASCII characters check that the name survives the conversion to a wide
    // path and the upload form.
    const std::string path = scratch.path("cfg \xE9\x85\x8D\xE7\xBD\xAE.bin");
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content += static_cast<char>((i * 7919) & 0xFF); // binary, zero bytes and CR LF included
    ASSERT_TRUE(scratch.write("cfg \xE9\x85\x8D\xE7\xBD\xAE.bin", content));

    HttpClient c = clientFor(fleet->device(0));
    std::string reply;
    int status = 0;
    EXPECT_EQ(c.upload("ImportSetting", zyn::utf8ToWide(path), &reply, &status), 0);
    EXPECT_EQ(status, 200);
    EXPECT_NE(reply.find("The import completed"), std::string::npos);
    // Fetched after the upload, because a copy taken earlier would not show the stored file.
    auto d = fleet->device(0);
    EXPECT_EQ(d.configFile, content);
    EXPECT_EQ(d.uploadedFileName, "cfg \xE9\x85\x8D\xE7\xBD\xAE.bin");

    // The overload with a name sends that name in place of the one taken from the path.
    EXPECT_EQ(c.upload("ImportSetting", zyn::utf8ToWide(path), L"named.cfg", nullptr, &status), 0);
    EXPECT_EQ(fleet->device(0).uploadedFileName, "named.cfg");

    // A file that cannot be read fails inside the transfer.
    EXPECT_NE(c.upload("ImportSetting", zyn::utf8ToWide(scratch.path("missing")), nullptr, &status), 0);
    EXPECT_EQ(status, -1);
}
