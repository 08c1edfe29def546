// Signed set commands of the search protocol: the device's checks one by one (a table over
// applySetConfig), and the whole road from the search library to a devsim fleet inside a private
// network namespace: a fresh command is accepted, a replayed or altered datagram is refused.

#include "devsim/Fleet.h"
#include "devsim/Services.h"
#include "platform/PindleSearch.h"

#include "../support/PrivateNetns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The rows of kSignedCases spell this password out again, so a change here has to be made there
// too.
const std::string kSignedPassword = "Pw-for-tests-3";
// setIp() holds the same address as bytes; the replies are compared with this text, so the two
// have to agree.
const std::string kMac = "02:5A:00:00:00:01";

// ---- the device's checks ----

struct SignedCase
{
    const char* name;
    // Changes the command after it was signed, or the device before it checks.
    void (*tamper)(pugi::xml_node element, devsim::DeviceState& d);
    const char* password; // the key the command is signed with
    // Result text of applySetConfig; "ok" also makes the test expect a changed address and a
    // used-up challenge.
    const char* expect;
};

void PrintTo(const SignedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds a set-IP command, signs it with `password`, then lets the case tamper with it. The test
// passes one object as both `d` and `device`: the MAC and challenge are read before the tampering,
// so a change to the device does not reach the message.
std::string signedCommand(const devsim::DeviceState& d, const std::string& password, const SignedCase& c,
                          devsim::DeviceState& device)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("searchCommand");
    root.append_attribute("command") = "setConfig";
    root.append_attribute("mac") = d.mac.c_str();
    pugi::xml_node el = root.append_child("searchSetIP");
    el.append_attribute("ipAddr") = "127.0.7.7";
    el.append_attribute("dhcpSwitch") = "false";
    el.append_attribute("challenge") = d.searchChallenge.c_str();
    el.append_attribute("nonce") = "00112233445566778899aabbccddeeff";
    zyn::platform::SearchAttributes attributes;
    // Collected before passwordDigest is appended, because the digest cannot cover itself.
    for (pugi::xml_attribute a : el.attributes())
        attributes.emplace_back(a.name(), a.value());
    el.append_attribute("passwordDigest") =
        zyn::platform::searchCommandDigest(password, "setConfig", d.mac, "searchSetIP", attributes).c_str();
    // Runs after signing, so an edited element still carries the digest of the unedited one.
    c.tamper(el, device);
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

class SignedCommandCheck : public ::testing::TestWithParam<SignedCase>
{};

// The challenge is issued at 1000 and checked at 2000, an age of 1000 ms. The ChallengeExpired row
// moves the issue time back by the whole lifetime, which puts the age 1000 ms beyond it.
TEST_P(SignedCommandCheck, DeviceAnswers)
{
    const SignedCase& c = GetParam();
    devsim::DeviceState d;
    d.mac = kMac;
    d.password = kSignedPassword;
    d.ip = d.loopback = "127.0.0.10";
    devsim::issueChallenge(d, 1000);
    const std::string xml = signedCommand(d, c.password, c, d);
    bool changed = false;
    // Taken after signedCommand, so it includes whatever the case did to the device and shows only
    // what applySetConfig changes.
    const devsim::DeviceState before = d;
    EXPECT_EQ(devsim::applySetConfig(d, devsim::Knobs{}, xml, 2000, &changed), c.expect) << xml;
    const bool ok = std::string(c.expect) == "ok";
    EXPECT_EQ(d.ip, ok ? "127.0.7.7" : before.ip);
    // A refusal must leave the challenge in place, otherwise one bad datagram would spoil the next
    // properly signed command.
    EXPECT_EQ(d.searchChallenge.empty(), ok) << "only an accepted command takes the challenge";
}

// The rows also fix the order of the checks. Removing the challenge breaks the digest as well, yet
// NoChallenge expects "challengeError", so the challenge is judged before the digest.
// AttributeTwice puts a second ipAddr ahead of the signed one, where a lookup by name would find
// it first, and expects "badRequest" rather than a digest error.
const SignedCase kSignedCases[] = {
    {"Fresh", [](pugi::xml_node, devsim::DeviceState&) {}, "Pw-for-tests-3", "ok"},
    {"WrongPassword", [](pugi::xml_node, devsim::DeviceState&) {}, "not-the-password", "passwordError"},
    {"AlteredAddress", [](pugi::xml_node el, devsim::DeviceState&) { el.attribute("ipAddr") = "127.0.9.9"; },
     "Pw-for-tests-3", "passwordError"},
    {"AddedAttribute",
     [](pugi::xml_node el, devsim::DeviceState&) { el.append_attribute("httpPort") = "81"; },
     "Pw-for-tests-3", "passwordError"},
    {"RemovedAttribute", [](pugi::xml_node el, devsim::DeviceState&) { el.remove_attribute("dhcpSwitch"); },
     "Pw-for-tests-3", "passwordError"},
    {"OtherNonce",
     [](pugi::xml_node el, devsim::DeviceState&) {
         // Keeps the length and the hex form of the signed nonce, so that only the digest can give
         // the change away.
         el.attribute("nonce") = "ffeeddccbbaa99887766554433221100";
     },
     "Pw-for-tests-3", "passwordError"},
    {"ChallengeAlreadyTaken",
     [](pugi::xml_node, devsim::DeviceState& d) { d.searchChallenge = "0123456789abcdef0123456789abcdef"; },
     "Pw-for-tests-3", "challengeError"},
    {"ChallengeExpired",
     [](pugi::xml_node, devsim::DeviceState& d) { d.challengeIssuedMs -= devsim::kChallengeLifetimeMs; },
     "Pw-for-tests-3", "challengeError"},
    {"NoChallenge", [](pugi::xml_node el, devsim::DeviceState&) { el.remove_attribute("challenge"); },
     "Pw-for-tests-3", "challengeError"},
    {"AttributeTwice",
     [](pugi::xml_node el, devsim::DeviceState&) { el.prepend_attribute("ipAddr") = "127.0.9.9"; },
     "Pw-for-tests-3", "badRequest"},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Devsim, SignedCommandCheck, ::testing::ValuesIn(kSignedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignedCommandDigest, EveryFieldCountsAndOrderOfAttributesDoesNot)
{
    using zyn::platform::searchCommandDigest;
    const zyn::platform::SearchAttributes attrs = {
        {"ipAddr", "127.0.0.5"}, {"challenge", "ab"}, {"nonce", "cd"}, {"dns1", ""}};
    const std::string base = searchCommandDigest("pw", "setConfig", kMac, "searchSetIP", attrs);
    EXPECT_EQ(base.size(), 64u);
    // The same pairs in reverse; an equal digest means that signer and device need not agree on
    // attribute order.
    zyn::platform::SearchAttributes reordered(attrs.rbegin(), attrs.rend());
    EXPECT_EQ(searchCommandDigest("pw", "setConfig", kMac, "searchSetIP", reordered), base);
    EXPECT_EQ(searchCommandDigest("pw", "setConfig", "02:5a:00:00:00:01", "searchSetIP", attrs), base)
        << "the MAC is taken in upper case";
    // From here one input at a time differs from the base call: the command, the MAC, then the
    // password.
    EXPECT_NE(searchCommandDigest("pw", "setTelnet", kMac, "searchSetIP", attrs), base);
    EXPECT_NE(searchCommandDigest("pw", "setConfig", "02:5A:00:00:00:02", "searchSetIP", attrs), base);
    EXPECT_NE(searchCommandDigest("pw2", "setConfig", kMac, "searchSetIP", attrs), base);
    // Moving text between a name and a value, or between two values, changes the message.
    EXPECT_NE(searchCommandDigest("pw", "setConfig", kMac, "searchSetIP",
                                  {{"ipAddr", "127.0.0.5dns1"}, {"challenge", "ab"}, {"nonce", "cd"}}),
              base);
    // Challenge and nonce read "abcd" together in both calls, split as "ab" and "cd" or as "abc"
    // and "d"; the digest has to depend on where one value ends.
    EXPECT_NE(
        searchCommandDigest("pw", "setConfig", kMac, "searchSetIP",
                            {{"ipAddr", "127.0.0.5"}, {"challenge", "abc"}, {"nonce", "d"}, {"dns1", ""}}),
        base);
}

// ---- the whole road, in a private namespace ----

// Listens to the search group like a device, to capture the library's datagrams.
class GroupTap
{
public:
    GroupTap()
    {
        const auto s = zyn::platform::searchSettings();
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // The devices listen on the same group and port, so the address has to be shareable, and
        // the option only helps when set before bind.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_group.sin_family = AF_INET;
        m_group.sin_port = htons(s.port);
        inet_pton(AF_INET, s.group.c_str(), &m_group.sin_addr);
        // Binding to the group address instead of the wildcard keeps out datagrams sent to the
        // same port at other addresses.
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&m_group), sizeof m_group), 0);
        ip_mreqn mreq{};
        mreq.imr_multiaddr = m_group.sin_addr;
        mreq.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        EXPECT_EQ(setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq), 0);
        // A second socket with its own port, so that replies to injected datagrams arrive here and
        // do not mix with the group traffic on m_fd.
        m_send = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
        EXPECT_EQ(bind(m_send, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ip_mreqn out{};
        out.imr_ifindex = mreq.imr_ifindex;
        setsockopt(m_send, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    }
    ~GroupTap()
    {
        close(m_fd);
        close(m_send);
    }

    // The next "searchCommand" datagram within `limit`, or "".
    std::string nextCommand(std::chrono::milliseconds limit)
    {
        // Datagrams queue in the socket from the moment the tap is built, so a command sent before
        // this call is still found. Other messages are read and dropped on the way. Datagrams from
        // inject() loop back into this queue too, so a call made after an injection can return the
        // injected text first.
        const auto end = std::chrono::steady_clock::now() + limit;
        char buf[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
            if (text.find("<searchCommand") != std::string::npos)
                return text;
        }
        return "";
    }

    // Sends a datagram to the group, as anyone on the link could, and returns the `result` of the
    // device's reply ("" when none came).
    std::string inject(const std::string& text)
    {
        sendto(m_send, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&m_group),
               sizeof m_group);
        // The first datagram to arrive counts as the reply, so one that comes after this wait
        // would be taken for the answer to the next injection.
        pollfd p{m_send, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return "";
        char buf[65536];
        const ssize_t n = recv(m_send, buf, sizeof buf, 0);
        pugi::xml_document doc;
        // A failed receive is parsed as an empty buffer; pugixml then gives a null element, whose
        // attribute value reads as "".
        doc.load_buffer(buf, n > 0 ? static_cast<size_t>(n) : 0);
        return doc.document_element().attribute("result").value();
    }

private:
    int m_fd = -1;
    int m_send = -1;
    sockaddr_in m_group{};
};

class SignedSetIpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from the current settings, so the group and port that GroupTap also reads stay as
        // they are.
        auto s = zyn::platform::searchSettings();
        s.interfaces = {"lo"};
        s.spreadMs = 50;
        zyn::platform::setSearchSettings(s);
    }

    void TearDown() override
    {
        // Ends the library first, while the fleet and the members that callback() writes to still
        // exist. `fleet` is null when a test stopped before startFleet().
        PINDLE_SEARCH_Quit();
        if (fleet)
            fleet->stop();
    }

    void startFleet()
    {
        devsim::FleetOptions o;
        o.count = 2;
        o.password = kSignedPassword;
        fleet = std::make_unique<devsim::Fleet>(o);
        std::string error;
        ASSERT_TRUE(fleet->start(&error)) << error;
        // The devices' clocks run ten years ahead of this computer's.
        for (int i = 0; i < 2; ++i)
            fleet->modify(i, [](devsim::DeviceState& d) { d.clockOffset = 10LL * 365 * 24 * 3600; });
        // Passes the fixture as the user pointer, which callback() casts back to reach the result
        // queue.
        PINDLE_SEARCH_Initial(&SignedSetIpTest::callback, this, 32);
    }

    static void callback(const char* mac, int type, const char* xml, void* user)
    {
        auto* self = static_cast<SignedSetIpTest*>(user);
        if (type != PINDLE_REPORT_SETIP_REPLY)
            return;
        pugi::xml_document doc;
        doc.load_string(xml);
        // Guards the queue shared with nextResult(), since the callback may run on another thread
        // than the test.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(std::string(mac) + " " + doc.document_element().attribute("result").value());
        self->cv.notify_all();
    }

    // The next set-IP reply ("MAC result"), or "" after `limit`.
    std::string nextResult(std::chrono::milliseconds limit = 2s)
    {
        // The predicate is tested before waiting, so a reply that came in before the call is
        // returned at once. Replies leave in order of arrival, one per call, so a test has to take
        // each one or the next check sees an old result.
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, limit, [&] { return !results.empty(); }))
            return "";
        std::string r = results.front();
        results.erase(results.begin());
        return r;
    }

    // Asks the library to readdress device 0. True does not mean that the device accepted: the
    // silent-device test gets true while the device is offline. The outcome comes through
    // nextResult().
    static bool setIp(const std::string& ip)
    {
        const unsigned char mac[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};
        const std::string xml =
            "<searchSetIP password=\"" + kSignedPassword + "\" ipAddr=\"" + ip + "\" dhcpSwitch=\"false\"/>";
        return PINDLE_SET_CONFIG(mac, xml.c_str());
    }

    std::unique_ptr<devsim::Fleet> fleet;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> results;
};

} // namespace

TEST_F(SignedSetIpTest, AReplayedOrAlteredSetIpIsRefusedAndAFreshOneAccepted)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Built before the fleet and before any command, so that no datagram is missed.
    GroupTap tap;
    startFleet();

    // No search ran: the library first asks the device for its challenge, then signs.
    ASSERT_TRUE(setIp("127.0.7.1"));
    const std::string first = tap.nextCommand(2s);
    ASSERT_FALSE(first.empty());
    // The library was handed the password in its XML, and it must not travel in the datagram.
    EXPECT_EQ(first.find(kSignedPassword), std::string::npos);
    EXPECT_EQ(nextResult(), kMac + " ok");
    EXPECT_EQ(fleet->device(0).ip, "127.0.7.1");

    // A second fresh command, then the first one replayed: refused, the address stays.
    ASSERT_TRUE(setIp("127.0.7.2"));
    const std::string second = tap.nextCommand(2s);
    EXPECT_EQ(nextResult(), kMac + " ok");
    ASSERT_EQ(fleet->device(0).ip, "127.0.7.2");
    // The challenge in `first` was used up when that command was accepted, so the replay fails
    // although its digest is still right. The same holds for `second` below.
    EXPECT_EQ(tap.inject(first), "challengeError");
    EXPECT_EQ(fleet->device(0).ip, "127.0.7.2");
    EXPECT_EQ(tap.inject(second), "challengeError");

    // The last command altered to another address, with the device's current challenge: the
    // digest no longer matches.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(second.c_str()));
    pugi::xml_node el = doc.document_element().child("searchSetIP");
    el.attribute("ipAddr") = "127.0.7.66";
    // Without the current challenge the device would answer "challengeError", as it did for the
    // plain replay, and the digest would go untested.
    el.attribute("challenge") = fleet->device(0).searchChallenge.c_str();
    std::ostringstream altered;
    doc.save(altered, "", pugi::format_raw);
    EXPECT_EQ(tap.inject(altered.str()), "passwordError");
    EXPECT_EQ(fleet->device(0).ip, "127.0.7.2");

    // The library's next command is fresh again, and the other device never acted.
    ASSERT_TRUE(setIp("127.0.7.3"));
    EXPECT_EQ(nextResult(), kMac + " ok");
    EXPECT_EQ(fleet->device(0).ip, "127.0.7.3");
    EXPECT_EQ(fleet->device(1).ip, "127.0.0.11");
}

TEST_F(SignedSetIpTest, ACommandForASilentDeviceWaitsForItsChallengeThenGoesOutWithNone)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    GroupTap tap;
    startFleet();
    fleet->setOffline(0, true);
    // Taken before setIp(), because the wait for the challenge happens inside that call.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(setIp("127.0.7.9"));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms) << "it waited for a challenge";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(tap.nextCommand(2s).c_str()));
    // pugixml gives "" for an empty attribute and for a missing one, so either form passes.
    EXPECT_STREQ(doc.document_element().child("searchSetIP").attribute("challenge").value(), "");
    fleet->setOffline(0, false);
    // Back online, the device still has its starting address: the command sent while it was
    // offline had no effect.
    EXPECT_EQ(fleet->device(0).ip, "127.0.0.10");
}
