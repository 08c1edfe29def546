// A simulated device's logins after its password changes, as the tool's password batch changes it
// on a new-protocol device (upper-case MD5 of both passwords): it goes on offering the schemes it
// offered, and the password it now holds opens every road (HTTP Digest and Basic, the data port,
// RTSP on a dome camera) while the one before opens none.
#include "devsim/DataProtocol.h"
#include "devsim/Fleet.h"
#include "devsim/Http.h"
#include "devsim/Rtsp.h"

#include "CurlRunner.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PeerReads.h"
#include "../support/PrivateNetns.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

namespace zyn::test::password_change {
namespace {

using devsim::test::runCurl;

const std::string kSecondPassword = "Second-Pass.77";
const std::string kUnseenPassword = "Never-Plain.31";

std::string httpUrl(const devsim::DeviceState& d, const std::string& api)
{
    return "http://" + d.loopback + ":" + std::to_string(d.httpPort) + "/" + api;
}

// The schemes of the WWW-Authenticate headers of an answer to a request without credentials.
std::string offeredSchemes(const devsim::DeviceState& d)
{
    const auto r = runCurl({"-D", "-", "-o", "/dev/null", httpUrl(d, "GetDeviceInfo")});
    std::string schemes;
    size_t at = 0;
    const std::string header = "WWW-Authenticate: ";
    while ((at = r.body.find(header, at)) != std::string::npos) {
        at += header.size();
        schemes += (schemes.empty() ? "" : ",") + r.body.substr(at, r.body.find(' ', at) - at);
    }
    return schemes;
}

bool httpLogin(const devsim::DeviceState& d, const char* scheme, const std::string& password)
{
    return runCurl({scheme, "-u", "admin:" + password, httpUrl(d, "GetDeviceInfo")}).httpStatus == 200;
}

std::string wordLe(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

platform::UniqueFd connectTcp(const std::string& address, uint16_t port)
{
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        fd.reset();
    return fd;
}

// The private protocol's login (the hello read, the 116-byte record sent): true when answered
// with success.
bool dataLogin(const devsim::Fleet& fleet, const std::string& password)
{
    const devsim::DeviceState d = fleet.device(0);
    const platform::UniqueFd fd = connectTcp(d.loopback, d.dataPort);
    if (!fd || readFor(fd.get(), 64).size() != 64)
        return false;
    const auto [user, secret] = devsim::expectedLoginFields("admin", password, fleet.helloProfile(0), false);
    std::string record = wordLe(0) + user + secret;
    record.resize(116, '\0');
    const std::string body = wordLe(0x101) + wordLe(0) + wordLe(0) + wordLe(116) + record;
    const std::string packet = "1111" + wordLe(static_cast<uint32_t>(body.size())) + body;
    if (!platform::writeAll(fd.get(), packet.data(), packet.size()))
        return false;
    const std::string reply = readFor(fd.get(), 8 + 16 + 4);
    return reply.size() == 8 + 16 + 4 && devsim::wordAt(reply, 8) == 0x01000101u;
}

// An RTSP request and the head of its answer ("" when none came whole).
std::string rtspAsk(int fd, int cseq, const std::string& url, const std::string& lines = "")
{
    const std::string text =
        "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + lines + "\r\n";
    if (!platform::writeAll(fd, text.data(), text.size()))
        return "";
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::string more = readFor(fd, 1);
        if (more.empty())
            return "";
        head += more;
    }
    return head;
}

// The value of `key="..."` in an answer.
std::string quotedValue(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=\"");
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find('"', from) - from);
}

// A DESCRIBE of the live stream: the challenge, then the Digest answer to it.
bool rtspLogin(const devsim::Fleet& fleet, const std::string& password)
{
    const std::string address = fleet.device(0).loopback;
    const std::string url = "rtsp://" + address + ":" + std::to_string(fleet.rtspPortOf(0)) + "/profile1";
    const platform::UniqueFd fd = connectTcp(address, fleet.rtspPortOf(0));
    const std::string challenge = fd ? rtspAsk(fd.get(), 1, url) : "";
    const std::string realm = quotedValue(challenge, "realm");
    const std::string nonce = quotedValue(challenge, "nonce");
    if (challenge.rfind("RTSP/1.0 401", 0) != 0 || nonce.empty())
        return false;
    const std::string answer = "Authorization: Digest username=\"admin\", realm=\"" + realm + "\", nonce=\""
                               + nonce + "\", uri=\"" + url + "\", response=\""
                               + devsim::rtspDigestResponse("DESCRIBE", "admin", password, realm, nonce, url)
                               + "\"\r\n";
    return rtspAsk(fd.get(), 2, url, answer).rfind("RTSP/1.0 200", 0) == 0;
}

// Each road, in an order that leaves a device that learns from a Basic login for last.
std::string roadsOpenedBy(const devsim::Fleet& fleet, bool dome, const std::string& password)
{
    const devsim::DeviceState d = fleet.device(0);
    std::string roads;
    const auto add = [&](const char* road, bool opened) {
        if (opened)
            roads += std::string(roads.empty() ? "" : ",") + road;
    };
    add("Digest", httpLogin(d, "--digest", password));
    add("data", dataLogin(fleet, password));
    if (dome)
        add("RTSP", rtspLogin(fleet, password));
    add("Basic", httpLogin(d, "--basic", password));
    return roads;
}

// The request bodies of the tool's password batch for a device from version 5.1 on.
std::string userItem(const std::string& fields)
{
    return "<config><types><userType><enum>administrator</enum><enum>advance</enum><enum>normal</enum>"
           "</userType></types><user type=\"list\"><itemType/><item><userName>admin</userName>"
           + fields + "</item></user></config>";
}

std::string modifyUserBody(const std::string& from, const std::string& to, bool onvif)
{
    std::string fields = "<oldPassword encryptType=\"md5\">" + devsim::md5HexUpper(from)
                         + "</oldPassword><password encryptType=\"md5\">" + devsim::md5HexUpper(to)
                         + "</password>";
    if (onvif)
        fields +=
            "<onvifPassword encryptType=\"aes\">" + devsim::aesEncryptHex("admin", from) + "</onvifPassword>";
    return userItem(fields);
}

std::string modifyIntegrateUserBody(const std::string& to)
{
    return userItem("<password encryptType=\"aes\">" + devsim::aesEncryptHex("admin", to) + "</password>");
}

int post(const devsim::DeviceState& d, const std::string& api, const std::string& login,
         const std::string& body)
{
    return runCurl({"--digest", "-u", "admin:" + login, "--data-binary", body, httpUrl(d, api)}).httpStatus;
}

// The batch: with the ONVIF password following, ModifyIntegrateUser first.
void changePassword(const devsim::Fleet& fleet, const std::string& from, const std::string& to, bool onvif)
{
    const devsim::DeviceState d = fleet.device(0);
    if (onvif) {
        ASSERT_EQ(post(d, "ModifyIntegrateUser", from, modifyIntegrateUserBody(to)), 200);
    }
    ASSERT_EQ(post(d, "ModifyUser", from, modifyUserBody(from, to, onvif)), 200);
}

std::unique_ptr<devsim::Fleet> fleetOf(bool dome)
{
    auto fleet = startFleet({.count = 1});
    if (dome)
        fleet->modify(0, [](devsim::DeviceState& d) { d.manufacturer = "ZE_DIVU"; });
    return fleet;
}

struct DeviceRow
{
    const char* name;
    bool dome;
};

void PrintTo(const DeviceRow& row, std::ostream* os)
{
    *os << row.name;
}

const DeviceRow kDeviceRows[] = {{"camera", false}, {"dome", true}};

class PasswordChange : public ::testing::TestWithParam<DeviceRow>
{};

} // namespace

// To a new password (the ONVIF password following, which gives the device its plain text) and
// back (MD5 alone, of the password it had).
TEST_P(PasswordChange, KeepsTheSchemesAndTheNewPasswordOpensEveryRoad)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const bool dome = GetParam().dome;
    auto fleet = fleetOf(dome);
    const std::string everyRoad = dome ? "Digest,data,RTSP,Basic" : "Digest,data,Basic";
    const std::string schemes = offeredSchemes(fleet->device(0));
    ASSERT_EQ(schemes, "Digest,Basic");
    ASSERT_EQ(roadsOpenedBy(*fleet, dome, kFleetPassword), everyRoad);

    const struct
    {
        const char* name;
        std::string from;
        std::string to;
        bool onvif;
    } steps[] = {{"to a new password", kFleetPassword, kSecondPassword, true},
                 {"and back", kSecondPassword, kFleetPassword, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        changePassword(*fleet, step.from, step.to, step.onvif);
        EXPECT_EQ(offeredSchemes(fleet->device(0)), schemes);
        EXPECT_EQ(roadsOpenedBy(*fleet, dome, step.to), everyRoad);
        EXPECT_EQ(roadsOpenedBy(*fleet, dome, step.from), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordChange, ::testing::ValuesIn(kDeviceRows), RowName());

// A password the device was only ever given as its digest: Basic alone until a Basic login shows
// it the plain text, then every road again.
TEST(PasswordChangeUnseen, ABasicLoginGivesTheDeviceItsPasswordBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = fleetOf(true);
    changePassword(*fleet, kFleetPassword, kUnseenPassword, false);
    EXPECT_EQ(offeredSchemes(fleet->device(0)), "Basic");
    EXPECT_FALSE(httpLogin(fleet->device(0), "--digest", kUnseenPassword));
    EXPECT_FALSE(httpLogin(fleet->device(0), "--basic", kFleetPassword));
    EXPECT_TRUE(httpLogin(fleet->device(0), "--basic", kUnseenPassword));
    EXPECT_EQ(offeredSchemes(fleet->device(0)), "Digest,Basic");
    EXPECT_EQ(roadsOpenedBy(*fleet, true, kUnseenPassword), "Digest,data,RTSP,Basic");
}

// The first login after a change, by MD5 alone, to a password the device never saw in plain, on
// each road: the device takes it where it can check it against the digest, and learns the plain
// text from it; RTSP Digest (an MD5 over user, realm and password) and the data port's SHA-1
// digest mode cannot be checked, and leave the device as it was: Basic offered alone.
namespace {

enum class Road { Http, Data, Rtsp };

struct FirstLoginRow
{
    const char* name;
    Road road;
    uint32_t encryptType; // the data port's hello profile
    uint8_t digestMode;
    bool opens;
    const char* roadsAfter;
};

void PrintTo(const FirstLoginRow& row, std::ostream* os)
{
    *os << row.name;
}

constexpr const char* kEveryRoad = "Digest,data,RTSP,Basic";

const FirstLoginRow kFirstLoginRows[] = {
    {"HTTP, by the scheme offered", Road::Http, 0, 0, true, kEveryRoad},
    {"data port, password in clear", Road::Data, 0, 0, true, kEveryRoad},
    {"data port, password XOR-ciphered", Road::Data, devsim::kDataEncryptXor, 0, true, kEveryRoad},
    {"data port, password as SHA-1 digest", Road::Data, 0, 1, false, "Basic"},
    // Refused; the data-port login that comes next (roadsOpenedBy's order) opens RTSP too.
    {"RTSP Digest", Road::Rtsp, 0, 0, false, "data,RTSP,Basic"},
};

class FirstLoginAfterDigestChange : public ::testing::TestWithParam<FirstLoginRow>
{};

// A login with the password, by the scheme the device offers (as the tool's HTTP client does).
bool firstLogin(const devsim::Fleet& fleet, Road road, const std::string& password)
{
    switch (road) {
    case Road::Http: return httpLogin(fleet.device(0), "--anyauth", password);
    case Road::Data: return dataLogin(fleet, password);
    case Road::Rtsp: return rtspLogin(fleet, password);
    }
    return false;
}

} // namespace

TEST_P(FirstLoginAfterDigestChange, OpensWhatTheDigestChecksAndTeachesThePassword)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const FirstLoginRow& row = GetParam();
    auto fleet = fleetOf(true);
    devsim::HelloProfile profile = fleet->helloProfile(0);
    profile.encryptType = row.encryptType;
    profile.digestMode = row.digestMode;
    fleet->setHelloProfile(0, profile);
    changePassword(*fleet, kFleetPassword, kUnseenPassword, false);
    ASSERT_EQ(offeredSchemes(fleet->device(0)), "Basic");

    EXPECT_FALSE(firstLogin(*fleet, row.road, kFleetPassword));
    EXPECT_EQ(firstLogin(*fleet, row.road, kUnseenPassword), row.opens);
    EXPECT_EQ(offeredSchemes(fleet->device(0)), row.opens ? "Digest,Basic" : "Basic");
    EXPECT_EQ(roadsOpenedBy(*fleet, true, kUnseenPassword), row.roadsAfter);
    EXPECT_EQ(roadsOpenedBy(*fleet, true, kFleetPassword), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstLoginAfterDigestChange, ::testing::ValuesIn(kFirstLoginRows), RowName());

} // namespace zyn::test::password_change
