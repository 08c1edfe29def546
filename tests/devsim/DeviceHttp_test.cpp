// devsim's XML-over-HTTP interface, driven by the curl command, in a private network namespace.

#include "devsim/Fleet.h"
#include "devsim/Http.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <chrono>
#include <thread>

using devsim::test::runCurl;
using namespace std::chrono_literals;

namespace {

using zyn::test::kFleetPassword;

// Each test gets its own fixture and starts its own fleet, so knobs left on and moved addresses do
// not reach the next test. The url helper works only once startFleet has run.
class DeviceHttpTest : public ::testing::Test
{
protected:
    // Starts a small fleet; call after ZYN_RUN_IN_PRIVATE_NETNS.
    void startFleet(bool https = false)
    {
        // Versions and types are dealt out by index: device 0 is a 5.2.0 camera type and device 1
        // a 5.0.3 recorder. The tests that follow rely on this order when they expect new or old
        // fields.
        fleet = zyn::test::startFleet(
            {.count = 4, .versions = {"5.2.0", "5.0.3"}, .https = https, .types = {"Zyn_IPC", "Zyn_NVR"}});
    }

    // The scheme selects which of the device's two ports is used. It is wrapped in a std::string
    // because comparing two char pointers would compare addresses and not text.
    std::string url(int i, const std::string& api, const char* scheme = "http")
    {
        const auto d = fleet->device(i);
        const unsigned port = std::string(scheme) == "https" ? d.httpsPort : d.httpPort;
        return std::string(scheme) + "://" + d.loopback + ":" + std::to_string(port) + "/" + api;
    }

    // The caller owns the document because the returned node only points into it: the node is
    // valid until doc is destroyed or loaded again. A missing path gives a null node, which tests
    // as false.
    static pugi::xml_node child(pugi::xml_document& doc, const std::string& body, const char* path)
    {
        doc.load_string(body.c_str());
        return doc.first_element_by_path(path);
    }

    std::unique_ptr<devsim::Fleet> fleet;
};

} // namespace

TEST(DevsimAddress, LoopbackAddressesCarryIntoHigherOctets)
{
    const struct
    {
        const char* base;
        uint32_t offset;
        const char* expect;
    } cases[] = {
        {"127.0.0.10", 0, "127.0.0.10"},
        {"127.0.0.10", 245, "127.0.0.255"},
        {"127.0.0.10", 246, "127.0.1.0"},
        {"127.0.0.10", 999, "127.0.3.241"},
        {"127.255.255.250", 5, "127.255.255.255"},
        {"127.255.255.250", 6, ""}, // would leave 127/8
        {"10.0.0.1", 0, ""},
        {"nonsense", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devsim::loopbackAddressAt(c.base, c.offset), c.expect) << c.base << " + " << c.offset;
}

TEST(DevsimAuth, DigestNeedsOurNonceTheRightUriAndPassword)
{
    // The authenticator is used on its own here, with hand-made requests and no server or
    // namespace.
    devsim::Authenticator auth;
    const auto challenge = auth.challenge(false);
    // By default Digest and Basic are both offered, with Digest first, which is why the nonce is
    // taken from entry 0. The Basic-only form checked at the end has a single entry.
    ASSERT_EQ(challenge.size(), 2u);
    const std::string& digest = challenge[0].second;
    // The 7 skips the length of nonce=" so that the value runs from there up to the next quote.
    const size_t at = digest.find("nonce=\"") + 7;
    const std::string nonce = digest.substr(at, digest.find('"', at) - at);

    // Computes the Digest response as a client would: MD5 over the hash of user, realm and
    // password, the nonce, count, client nonce and qop, and the hash of method and uri. The target
    // stays /GetDeviceInfo whatever uri is passed, so that the two can be made to disagree.
    auto request = [](const std::string& uri, const std::string& nonce, const std::string& password) {
        devsim::HttpRequest r;
        r.method = "GET";
        r.target = "/GetDeviceInfo";
        const std::string ha1 = devsim::md5Hex("admin:Zyn Device:" + password);
        const std::string ha2 = devsim::md5Hex("GET:" + uri);
        const std::string resp = devsim::md5Hex(ha1 + ":" + nonce + ":00000001:abc:auth:" + ha2);
        r.headers.emplace_back("Authorization", "Digest username=\"admin\", realm=\"Zyn Device\", nonce=\""
                                                    + nonce + "\", uri=\"" + uri + "\", response=\"" + resp
                                                    + "\", qop=auth, nc=00000001, cnonce=\"abc\"");
        return r;
    };
    EXPECT_TRUE(auth.check(request("/GetDeviceInfo", nonce, "pw"), "admin", "pw", false));
    EXPECT_FALSE(auth.check(request("/GetDeviceInfo", nonce, "other"), "admin", "pw", false));
    // The response is correct for the uri it names, so only a comparison with the request's own
    // target can refuse it.
    EXPECT_FALSE(auth.check(request("/GetLoadInfo", nonce, "pw"), "admin", "pw", false))
        << "uri of another request";
    // Changes one character, and always to a different one. The response is then computed from the
    // changed nonce and is consistent with it, so the refusal shows that the nonce itself is
    // checked.
    std::string forged = nonce;
    forged[20] = forged[20] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(auth.check(request("/GetDeviceInfo", forged, "pw"), "admin", "pw", false)) << "forged nonce";
    EXPECT_FALSE(auth.check(request("/GetDeviceInfo", nonce, "pw"), "admin", "pw", true))
        << "Basic-only device";
    // The hashes agree for an empty password as well, yet the check must fail.
    EXPECT_FALSE(auth.check(request("/GetDeviceInfo", nonce, ""), "admin", "", false)) << "no password set";
    EXPECT_EQ(auth.challenge(true).size(), 1u);
}

TEST_F(DeviceHttpTest, CurlDigestGetsOkWithTheRightPasswordAnd401WithAWrongOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    auto ok = runCurl({"--digest", "-u", "admin:" + kFleetPassword, url(0, "GetDeviceInfo")});
    EXPECT_EQ(ok.httpStatus, 200);
    pugi::xml_document doc;
    // Compares the answer with the fleet's own record. The call also loads doc, which the next
    // check reads.
    EXPECT_STREQ(child(doc, ok.body, "config/deviceInfo/mac").text().get(), fleet->device(0).mac.c_str());
    EXPECT_TRUE(doc.first_element_by_path("config/deviceInfo/UIStyle")) << "5.2.0 is new-protocol";

    EXPECT_EQ(runCurl({"--digest", "-u", "admin:wrong", url(0, "GetDeviceInfo")}).httpStatus, 401);
    // The password is right but the user name is not, and the device refuses that too.
    EXPECT_EQ(runCurl({"--digest", "-u", "root:" + kFleetPassword, url(0, "GetDeviceInfo")}).httpStatus, 401);
    EXPECT_EQ(runCurl({url(0, "GetDeviceInfo")}).httpStatus, 401) << "no credentials";
    // Without the Basic-only knob a device takes either scheme, each with the right password only.
    EXPECT_EQ(runCurl({"--basic", "-u", "admin:" + kFleetPassword, url(0, "GetNetBasicConfig")}).httpStatus,
              200);
    EXPECT_EQ(runCurl({"--basic", "-u", "admin:nope", url(0, "GetNetBasicConfig")}).httpStatus, 401);
}

TEST_F(DeviceHttpTest, RepliesCarryTheFieldsClientsRead)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // GetLoadInfo needs no credentials and accepts wrong ones.
    for (auto args : {std::vector<std::string>{url(1, "GetLoadInfo")},
                      std::vector<std::string>{"--digest", "-u", "admin:wrong", url(1, "GetLoadInfo")}}) {
        auto r = runCurl(args);
        ASSERT_EQ(r.httpStatus, 200);
        pugi::xml_document doc;
        pugi::xml_node info = child(doc, r.body, "config/loadInfo");
        ASSERT_TRUE(info);
        // These checks are about order, not just presence: netPort has to be the first child and
        // deviceActivated has to follow it directly.
        EXPECT_STREQ(info.first_child().name(), "netPort");
        EXPECT_EQ(info.child("netPort").text().as_int(), 9008);
        EXPECT_STREQ(info.child("netPort").next_sibling().name(), "deviceActivated");
        EXPECT_STREQ(info.child("deviceActivated").text().get(), "true");
    }
    // Device 1 is a recorder running an old version: recorder model prefix, no UIStyle.
    auto info = runCurl({"--digest", "-u", "admin:" + kFleetPassword, url(1, "GetDeviceInfo")});
    pugi::xml_document doc;
    pugi::xml_node di = child(doc, info.body, "config/deviceInfo");
    const std::string model = di.child("model").text().get();
    EXPECT_EQ(model.rfind(devsim::kRecorderModelPrefix, 0), 0u) << model;
    EXPECT_NE(model[3], '9');
    EXPECT_FALSE(di.child("UIStyle"));
    for (const char* name : {"deviceName", "softwareVersion", "softwareBuildDate", "hardwareVersion", "mac",
                             "kernelVersion", "passwordLevel", "updateType"})
        EXPECT_TRUE(di.child(name)) << name;

    auto net = runCurl({"--digest", "-u", "admin:" + kFleetPassword, url(1, "GetNetBasicConfig")});
    pugi::xml_node tcp = child(doc, net.body, "config/tcpIp");
    for (const char* name : {"ipSettingMode", "dnsFromDhcpSwitch", "staticIp", "staticIpMask",
                             "staticIpRoute", "dnsServer1", "dnsServer2"})
        EXPECT_TRUE(tcp.child(name)) << name;
    // Until its address is changed, a device reports the address it is served on.
    EXPECT_EQ(std::string(tcp.child("staticIp").text().get()), fleet->device(1).loopback);
}

TEST_F(DeviceHttpTest, SetNetBasicConfigMovesTheDeviceAndAProtectedRequestWithoutCredentialsChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    auto net = runCurl({"--digest", "-u", "admin:" + kFleetPassword, url(2, "GetNetBasicConfig")});
    pugi::xml_document doc;
    doc.load_string(net.body.c_str());
    pugi::xml_node tcp = doc.first_element_by_path("config/tcpIp");
    // The text is a child node of the element, so the new value is set on that child. Setting it
    // on the element itself would change nothing.
    tcp.child("staticIp").first_child().set_value("127.0.9.9");
    tcp.child("dnsServer2").first_child().set_value("127.0.0.54");
    // Collects the saved document in memory. pugixml may hand over its output in several chunks,
    // so write appends instead of replacing.
    struct W : pugi::xml_writer
    {
        std::string s;
        void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
    } w;
    doc.save(w);
    // Taken before the move, because url() would give the new address afterwards.
    const std::string oldUrl = url(2, "SetNetBasicConfig");

    auto denied = runCurl({"-X", "POST", "--data-binary", w.s, oldUrl});
    EXPECT_EQ(denied.httpStatus, 401);
    EXPECT_EQ(fleet->device(2).ip, "127.0.0.12");

    // The request goes to the old address and its answer still arrives there, although the device
    // moves because of it.
    auto set = runCurl({"--digest", "-u", "admin:" + kFleetPassword, "--data-binary", w.s, oldUrl});
    EXPECT_EQ(set.httpStatus, 200);
    EXPECT_NE(set.body.find("errorCode=\"200\""), std::string::npos);
    EXPECT_EQ(fleet->device(2).ip, "127.0.9.9");
    EXPECT_EQ(fleet->device(2).dns2, "127.0.0.54");
    // The listeners may move slightly after the answer has been sent, so the test gives them a
    // moment before it tries both addresses.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runCurl({"http://127.0.9.9/GetLoadInfo"}).httpStatus, 200) << "listeners follow the address";
    // Exit code 7 is curl's failure to connect, which shows that nothing listens there any more
    // and not just that an error came back.
    EXPECT_EQ(runCurl({"http://127.0.0.12/GetLoadInfo"}).exitCode, 7) << "old address refused";

    // An address outside 127/8 is kept as payload; the device goes on serving on loopback.
    tcp.child("staticIp").first_child().set_value("192.168.77.5");
    // The writer only appends, so without this the new document would follow the previous one in
    // the body.
    w.s.clear();
    doc.save(w);
    EXPECT_EQ(runCurl({"--digest", "-u", "admin:" + kFleetPassword, "--data-binary", w.s,
                       "http://127.0.9.9/SetNetBasicConfig"})
                  .httpStatus,
              200);
    EXPECT_EQ(fleet->device(2).ip, "192.168.77.5");
    // The two fields part ways here: ip is what the device reports as its setting, loopback is
    // where it can be reached.
    EXPECT_EQ(fleet->device(2).loopback, "127.0.9.9");
    EXPECT_EQ(runCurl({"http://127.0.9.9/GetLoadInfo"}).httpStatus, 200);

    // A body that is not a valid network setting changes nothing.
    EXPECT_EQ(runCurl({"--digest", "-u", "admin:" + kFleetPassword, "--data-binary",
                       "<config><tcpIp><staticIp>300.1.1.1</staticIp></tcpIp></config>",
                       "http://127.0.9.9/SetNetBasicConfig"})
                  .httpStatus,
              400);
    EXPECT_EQ(fleet->device(2).ip, "192.168.77.5");
}

TEST_F(DeviceHttpTest, KnobsChangeHowADeviceAnswers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    const std::vector<std::string> auth = {"--digest", "-u", "admin:" + kFleetPassword};
    // Works on a copy of the login options, so that extra options for one call do not leak into
    // the next.
    auto with = [&](std::vector<std::string> extra, const std::string& u) {
        std::vector<std::string> a = auth;
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(u);
        return runCurl(a);
    };

    // Only the named request disappears; the device's other requests go on working.
    fleet->setNotFound(0, "GetDeviceInfo", true);
    EXPECT_EQ(with({}, url(0, "GetDeviceInfo")).httpStatus, 404);
    EXPECT_EQ(with({}, url(0, "GetNetBasicConfig")).httpStatus, 200);
    EXPECT_EQ(with({}, url(0, "NoSuchApi")).httpStatus, 404);

    // The login used here is the right one, so the 401 comes from the knob.
    fleet->setWrongPassword(1, true);
    EXPECT_EQ(with({}, url(1, "GetDeviceInfo")).httpStatus, 401);

    fleet->setHang(2, true);
    // A hanging device takes the connection but does not answer, so curl needs a limit of its own.
    // Exit code 28 is its time-out, unlike the 7 of a refused connection below.
    auto hung = with({"--max-time", "1"}, url(2, "GetDeviceInfo"));
    EXPECT_EQ(hung.exitCode, 28) << "time-out";
    fleet->setHang(2, false);

    fleet->setRefuse(3, true);
    EXPECT_EQ(with({}, url(3, "GetLoadInfo")).exitCode, 7) << "refused";
    fleet->setRefuse(3, false);
    EXPECT_EQ(with({}, url(3, "GetLoadInfo")).httpStatus, 200);

    fleet->setSlow(3, 400);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(with({}, url(3, "GetLoadInfo")).httpStatus, 200);
    // Only a lower bound is checked, since a busy machine can make the request slower but not
    // faster than the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    fleet->setSlow(3, 0);

    fleet->setBasicOnly(3, true);
    // "-D -" writes the response headers to standard output, so they end up in the captured body,
    // where the offered schemes can be searched.
    auto basicOnly = runCurl({"-D", "-", url(3, "GetDeviceInfo")});
    EXPECT_EQ(basicOnly.httpStatus, 401);
    EXPECT_EQ(basicOnly.body.find("Digest"), std::string::npos);
    EXPECT_EQ(with({}, url(3, "GetDeviceInfo")).httpStatus, 401) << "Digest refused";
    EXPECT_EQ(runCurl({"--basic", "-u", "admin:" + kFleetPassword, url(3, "GetDeviceInfo")}).httpStatus, 200);

    // Read before the reboot, so that the last check can show that the device really started anew.
    const auto bootBefore = fleet->device(0).bootTime;
    fleet->reboot(0, 2);
    EXPECT_TRUE(fleet->rebooting(0));
    // Judged only when the request surely fell inside the reboot: on a loaded machine the client
    // process may start after the device is back.
    const int duringReboot = with({}, url(0, "GetLoadInfo")).exitCode;
    if (fleet->rebooting(0)) {
        EXPECT_EQ(duringReboot, 7);
    }
    // Polls instead of sleeping for a fixed time, with a generous limit for slow machines.
    EXPECT_TRUE(zyn::test::eventually([&] { return !fleet->rebooting(0); }, 30s));
    EXPECT_EQ(with({}, url(0, "GetLoadInfo")).httpStatus, 200);
    EXPECT_GT(fleet->device(0).bootTime, bootBefore);
}

TEST_F(DeviceHttpTest, JournalRecordsEveryRequest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // Drops earlier entries, so that the count below covers this one command.
    fleet->clearJournal();
    runCurl({"--digest", "-u", "admin:" + kFleetPassword, "-H", "X-Probe: 7", "--data-binary", "<config/>",
             url(1, "SetNetBasicConfig")});
    const auto j = fleet->journal();
    ASSERT_EQ(j.size(), 2u) << "curl sends once without credentials, then again after the 401";
    // Both attempts must be recorded alike, the refused one included, with the path stored without
    // its leading slash.
    for (const auto& e : j) {
        EXPECT_EQ(e.device, 1);
        EXPECT_EQ(e.service, "http");
        EXPECT_EQ(e.method, "POST");
        EXPECT_EQ(e.path, "SetNetBasicConfig");
        bool probe = false;
        for (const auto& [k, v] : e.headers)
            probe |= k == "X-Probe" && v == "7";
        EXPECT_TRUE(probe);
    }
    // curl holds the body back until it has the challenge.
    EXPECT_EQ(j[0].body, "");
    EXPECT_EQ(j[1].body, "<config/>");
    // Only the second attempt is searched for credentials, as the first was sent before curl had a
    // nonce to answer with.
    bool authorized = false;
    for (const auto& [k, v] : j[1].headers)
        authorized |= k == "Authorization" && v.rfind("Digest ", 0) == 0;
    EXPECT_TRUE(authorized);
}

TEST_F(DeviceHttpTest, HttpsWithTheCertificateMadeAtStart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet(true);
    ASSERT_NE(fleet->certificatePem().find("BEGIN CERTIFICATE"), std::string::npos);
    // Without -k curl checks the certificate and gives up before any HTTP exchange, so the exit
    // code is tested and not a status.
    EXPECT_NE(runCurl({url(0, "GetLoadInfo", "https")}).exitCode, 0) << "self-signed: refused unless trusted";
    zyn::test::ScratchDir scratch("devsim_cert");
    ASSERT_TRUE(scratch.write("cert.pem", fleet->certificatePem()));
    const std::string path = scratch.path("cert.pem");
    // -k turns certificate checks off, so this shows that TLS and the Digest login work together
    // but says nothing about the certificate.
    auto r = runCurl({"-k", "--digest", "-u", "admin:" + kFleetPassword, url(0, "GetDeviceInfo", "https")});
    EXPECT_EQ(r.httpStatus, 200);
    auto pinned = runCurl({"--cacert", path, "--resolve", "devsim:443:127.0.0.10", "--digest", "-u",
                           "admin:" + kFleetPassword, "https://devsim/GetDeviceInfo"});
    EXPECT_EQ(pinned.httpStatus, 200) << "the certificate verifies under its own name";
    EXPECT_EQ(runCurl({"-k", "--digest", "-u", "admin:bad", url(0, "GetDeviceInfo", "https")}).httpStatus,
              401);
    // The last journal entry belongs to the request just above, which is logged even though its
    // password was wrong.
    EXPECT_EQ(fleet->journal().back().service, "https");
}

// A double click on a device's row opens its web page: the device answers "/" with a page of its
// own naming it, its name escaped.
TEST_F(DeviceHttpTest, RootAnswersAPageNamingTheDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // The name contains all five characters that need escaping in HTML: <, >, &, and both kinds of
    // quote.
    fleet->modify(0, [](devsim::DeviceState& d) { d.devName = "Lobby <b>&\"cam\"'s"; });
    const auto d = fleet->device(0);
    // -i puts the response headers in front of the page, so the content type can be searched in
    // the same text. No credentials are sent: the page is open to anyone who can reach the device.
    const auto page = runCurl({"-i", url(0, "")});
    EXPECT_EQ(page.httpStatus, 200);
    EXPECT_NE(page.body.find("Content-Type: text/html; charset=UTF-8"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("Lobby &lt;b&gt;&amp;&quot;cam&quot;&#39;s"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("<b>"), std::string::npos) << "the name is text, not markup";
    for (const std::string& shown : {d.model, d.ip, d.softwareVer})
        EXPECT_NE(page.body.find(shown), std::string::npos) << shown << " missing from " << page.body;
    EXPECT_EQ(runCurl({url(0, "nothing-here")}).httpStatus, 404) << "other unknown paths stay unknown";
}
