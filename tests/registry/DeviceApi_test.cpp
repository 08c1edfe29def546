// The device interface client against simulated devices: address trial, request bodies decoded
// and checked by the devices, reply readers, and what reaches the log.

#include "registry/DeviceApi.h"
#include "registry/UserRequests.h"

#include "common/Base64.h"
#include "common/Digest.h"
#include "common/StringUtil.h"
#include "platform/Logger.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"
#include "OneShotServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

using zyn::test::kFleetPassword;
using namespace std::chrono;

namespace {

// Digest text in the form the simulated device stores and the request bodies carry, so rows can
// compare it directly.
std::string md5(const std::string& s)
{
    return zyn::md5HexOfString(s, false);
}

// Client for one simulated device: its loopback address is the only one in the list, and the HTTPS
// flag stays unset. Passing another password gives a client the device should refuse.
DeviceApi apiFor(const devsim::DeviceState& d, const std::string& password = kFleetPassword)
{
    DeviceApi api(d.mac, d.loopback, "", d.httpPort);
    api.setUser(d.user).setPassword(password).setTimeout(3000);
    return api;
}

void makeUnactivated(devsim::Fleet& fleet, int i)
{
    // The password is cleared together with the flag, so a password found on the device afterwards
    // can only have come from the activation request.
    fleet.modify(i, [](devsim::DeviceState& d) {
        d.activated = false;
        d.password.clear();
    });
}

// A GET with these credentials answers 200.
bool credentialsWork(const devsim::DeviceState& d, const std::string& password)
{
    // A new client is built for each question, so the credentials held by the caller's own client
    // play no part. A refusal and a missing answer both count as false.
    CMarkupSTL reply;
    return apiFor(d, password).GetDeviceInfo(reply) == 200;
}

} // namespace

TEST(DeviceApiAddresses, ListKeepsOnlyGivenAddresses)
{
    // The empty first address is dropped, not kept as a blank entry, so the second one becomes
    // entry 0.
    DeviceApi a("m", "", "127.0.9.2", 80);
    ASSERT_EQ(a.addresses().size(), 1u);
    EXPECT_EQ(a.addresses()[0], "127.0.9.2");
    // setAddresses replaces the list and does not add to it; two empty texts leave it empty.
    a.setAddresses("", "");
    EXPECT_TRUE(a.addresses().empty());
    std::string reply;
    // With no address to try, the result is -1, the same value as when no device answers.
    EXPECT_EQ(a.get("GetDeviceInfo", reply), -1);
    a.setAddresses("127.0.9.1", "127.0.9.2");
    EXPECT_EQ(a.get("", reply), -1); // no API name: nothing is sent
    // Comparing the addresses shows that the setters return the object itself; if one returned a
    // copy, the settings chained after it would be lost.
    EXPECT_EQ(&a.setUser("u").setPassword("p").setHttps(true).setTimeout(5), &a);
    EXPECT_EQ(a.timeout(), 5);
}

namespace {

// Below 5.1 by text comparison, case ignored; the name is the version text.
struct VersionRow
{
    const char* name;
    bool below;
};

// GoogleTest finds this by the namespace of its argument, so it has to stay in the namespace of
// the row type. The quotes keep the empty version visible in messages.
void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << '"' << row.name << '"';
}

// Characters are compared from the left. "5.0.9" is below because '0' sorts before '1' at the
// third character; "5.10" begins with "5.1" and is longer, so it is not below; "V5.2" is not below
// because a letter sorts after '5'. The empty text sorts before everything.
const VersionRow kVersionRows[] = {{"5.0.3", true}, {"5.0.9", true},  {"", true},      {"4.9", true},
                                   {"5.1", false},  {"5.1.0", false}, {"5.10", false}, {"V5.2", false},
                                   {"v5.0", false}, {"6", false}};

// Each table has a fixture class of its own, because the rows given to a suite run through every
// TEST_P of that suite.
class DeviceApiVersionTable : public ::testing::TestWithParam<VersionRow>
{};

} // namespace

TEST_P(DeviceApiVersionTable, TextComparisonIgnoringCase)
{
    EXPECT_EQ(DeviceApi::isBelowVersion51(GetParam().name), GetParam().below);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceApiVersionTable, ::testing::ValuesIn(kVersionRows),
                         zyn::test::RowName());

TEST(DeviceApiTrial, SecondAddressAnswersWhenFirstRefuses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    const auto d = fleet->device(0);
    DeviceApi api(d.mac, "127.0.0.2", d.loopback, d.httpPort); // nothing listens on the first
    api.setUser(d.user).setPassword(kFleetPassword).setTimeout(2000);
    CMarkupSTL reply;
    EXPECT_EQ(api.GetDeviceInfo(reply), 200);
    EXPECT_TRUE(reply.FindElem("config"));

    // An empty first address costs no attempt: the second is the only entry. No time-out is set
    // here, so the client's default applies.
    DeviceApi onlySecond(d.mac, "", d.loopback, d.httpPort);
    onlySecond.setUser(d.user).setPassword(kFleetPassword);
    EXPECT_EQ(onlySecond.GetLoadInfo(reply), 200);
}

TEST(DeviceApiTrial, AnyAnswerEndsTheTrial)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    // The first device now refuses even the right password, while the second is left as it was.
    fleet->setWrongPassword(0, true);
    const auto first = fleet->device(0), second = fleet->device(1);
    // One port serves both addresses of a client, so the two simulated devices have to listen on
    // the same one.
    DeviceApi api(first.mac, first.loopback, second.loopback, first.httpPort);
    api.setUser("admin").setPassword(kFleetPassword).setTimeout(2000);
    CMarkupSTL reply;
    EXPECT_EQ(api.GetDeviceInfo(reply), 401); // the second would accept: never asked
    // Had the trial gone on after the 401, the second device would have left an entry with index 1
    // here.
    for (const auto& e : fleet->journal())
        EXPECT_EQ(e.device, 0);
    // An error answer still fills the reply document.
    EXPECT_TRUE(reply.FindElem("config"));
    // GetAttrib reads from the element that FindElem has just selected, so this depends on the
    // line above.
    EXPECT_EQ(reply.GetAttrib("errorCode"), "401");

    // Only the path with the channel number is made unknown. The 404 below therefore shows that
    // GetImageConfigEx(1) puts the channel into the path, and the 200 after it that GetImageConfig
    // does not.
    fleet->setNotFound(1, "GetImageConfigEx/1", true);
    DeviceApi two = apiFor(second);
    EXPECT_EQ(two.GetImageConfigEx(1, reply), 404);
    EXPECT_EQ(two.GetImageConfig(reply), 200);
    EXPECT_EQ(fleet->journal().back().path, "GetImageConfig");
}

TEST(DeviceApiTrial, HangingDeviceGivesMinusOneAfterItsTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet();
    fleet->setHang(0, true);
    fleet->setHang(1, true);
    const auto a = fleet->device(0), b = fleet->device(1);
    DeviceApi api(a.mac, a.loopback, b.loopback, a.httpPort);
    api.setUser("admin").setPassword(kFleetPassword).setTimeout(300);
    // The steady clock is used because a change of the system time during the wait would distort
    // the measurement.
    const auto start = steady_clock::now();
    std::string reply;
    EXPECT_EQ(api.post("SetNetBasicConfig", "<config/>", reply), -1);
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Two addresses at 300 ms each make 600 ms, and 550 leaves some room for timer rounding. A
    // time-out shared by both would end near 300 ms and fail here. The upper limit is wide to
    // allow for a busy machine.
    EXPECT_GE(ms, 550); // each address gets the whole time-out
    EXPECT_LT(ms, 2500);
}

TEST(DeviceApiTrial, Port443UsesHttpsWithoutTheFlag)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1, .https = true});
    const auto d = fleet->device(0);
    // setHttps is not called on this client: the port number alone has to select TLS.
    DeviceApi byPort(d.mac, d.loopback, "", 443);
    byPort.setUser(d.user).setPassword(kFleetPassword);
    CMarkupSTL reply;
    EXPECT_EQ(byPort.GetDeviceInfo(reply), 200);
    // The journal names the service that took the request, which confirms from the device's side
    // that it came in over HTTPS.
    EXPECT_EQ(fleet->journal().back().service, "https");
    DeviceApi plainPortWithFlag(d.mac, d.loopback, "", d.httpPort);
    // The flag forces TLS on a port other than 443 as well. No HTTP answer can come out of that
    // handshake, so the result is -1 and not a status; the short time-out limits the wait.
    plainPortWithFlag.setUser(d.user).setPassword(kFleetPassword).setHttps(true).setTimeout(1000);
    EXPECT_EQ(plainPortWithFlag.GetDeviceInfo(reply), -1); // TLS spoken to the plain listener
}

namespace {

// Each request body is decoded and checked by the device; the device's state afterwards shows
// what it understood. One row per request, version and encoding.
struct BodyRow
{
    const char* name;
    // Given to the fleet at start. Rows that pass another version to the client do so to provoke a
    // mismatch.
    const char* version; // of the one simulated device
    // False makes the test clear the device's password and send with an empty user and password.
    bool activated;
    // Gets the client and the device's state from before the request, and returns what the client
    // call returned.
    std::function<int(DeviceApi&, const devsim::DeviceState&)> send;
    // An HTTP status when the device answered; -1 when the client gave up before sending.
    int status;
    // Gets the state read again after the request, so it sees what the device stored and not what
    // the client meant to send.
    std::function<void(const devsim::DeviceState&)> check;
};

void PrintTo(const BodyRow& row, std::ostream* os)
{
    *os << row.name;
}

// Has to differ from kFleetPassword, or the rows could not tell a changed password from one left
// alone.
const std::string kNewPassword = "New-Pass.42";

// The version handed to the client call picks the encoding, while the device judges the body by
// its own version. Most rows keep the two equal; a device at 5.2.0 that is sent a "5.0" body
// answers 400 and keeps its state.
const BodyRow kBodyRows[] = {
    {"activate below 5.1: Base64, ONVIF too", "5.0.3", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("5.0.3", kNewPassword, true, ""); }, 200,
     [](const auto& d) {
         // Base64 can be reversed, so the device holds the clear password and both fields can be
         // compared with it.
         EXPECT_EQ(d.password, kNewPassword);
         EXPECT_EQ(d.onvifPassword, kNewPassword);
         EXPECT_TRUE(credentialsWork(d, kNewPassword));
     }},
    {"activate 5.1.0: MD5 only", "5.1.0", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("5.1.0", kNewPassword, false, ""); }, 200,
     [](const auto& d) {
         // A digest cannot be turned back, so the clear password stays empty, as makeUnactivated
         // left it, and only the digest is stored.
         EXPECT_TRUE(d.password.empty());
         EXPECT_EQ(d.passwordMd5, md5(kNewPassword));
         EXPECT_TRUE(credentialsWork(d, kNewPassword)); // Basic against the digest
     }},
    {"activate V5.2: MD5, ONVIF AES keyed by the ONVIF user", "V5.2", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("V5.2", kNewPassword, true, "admin"); }, 200,
     [](const auto& d) {
         // MD5 alone would leave this field empty, as in the row above. The AES copy sent for
         // ONVIF is what gives the device the clear password.
         EXPECT_EQ(d.password, kNewPassword); // the device decrypted it
         EXPECT_TRUE(d.activated);
     }},
    {"activate 5.10 counts as not below 5.1", "5.10", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("5.10", kNewPassword, false, ""); }, 200,
     [](const auto& d) { EXPECT_EQ(d.passwordMd5, md5(kNewPassword)); }},
    {"activation in the wrong encoding is refused", "5.2.0", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("5.0", kNewPassword, false, ""); }, 400,
     [](const auto& d) { EXPECT_FALSE(d.activated); }},
    {"activation with an empty password sends nothing", "5.2.0", false,
     [](DeviceApi& a, const auto&) { return a.activateDevice("5.2.0", "", false, ""); }, -1,
     [](const auto& d) { EXPECT_FALSE(d.activated); }},
    {"ModifyUser 5.0.9: Base64", "5.0.9", true,
     [](DeviceApi& a, const auto& d) {
         CMarkupSTL r;
         // The version comes from the device's own record, so the encoding chosen is the one this
         // device expects.
         return zyn::modifyUser(a, d.softwareVer, "admin", kFleetPassword, kNewPassword, true, r);
     },
     200,
     [](const auto& d) {
         EXPECT_EQ(d.password, kNewPassword);
         EXPECT_EQ(d.onvifPassword, kFleetPassword); // the login password, never the new one
     }},
    {"ModifyUser with an empty version: Base64", "", true,
     [](DeviceApi& a, const auto& d) {
         CMarkupSTL r;
         // An empty version sorts below "5.1", so it takes the same Base64 path as 5.0.9.
         return zyn::modifyUser(a, d.softwareVer, "admin", kFleetPassword, kNewPassword, false, r);
     },
     200, [](const auto& d) { EXPECT_EQ(d.password, kNewPassword); }},
    {"ModifyUser 5.1.0: MD5, ONVIF AES of the login password", "5.1.0", true,
     [](DeviceApi& a, const auto& d) {
         CMarkupSTL r;
         return zyn::modifyUser(a, d.softwareVer, "admin", kFleetPassword, kNewPassword, true, r);
     },
     200,
     [](const auto& d) {
         EXPECT_EQ(d.passwordMd5, md5(kNewPassword));
         EXPECT_EQ(d.onvifPassword, kFleetPassword);
         EXPECT_TRUE(credentialsWork(d, kNewPassword));
         // The old password has to fail as well: a device that accepted both would pass the line
         // above.
         EXPECT_FALSE(credentialsWork(d, kFleetPassword));
     }},
    {"ModifyUser below 5.1 with an empty new password sends nothing", "5.0.9", true,
     [](DeviceApi& a, const auto& d) {
         CMarkupSTL r;
         // The -1 shows that the client stopped by itself; a refusal by the device would have come
         // back as an HTTP status.
         return zyn::modifyUser(a, d.softwareVer, "admin", kFleetPassword, "", false, r);
     },
     -1, [](const auto& d) { EXPECT_EQ(d.password, kFleetPassword); }},
    {"ModifyUser in the wrong encoding is refused", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         return zyn::modifyUser(a, "5.0", "admin", kFleetPassword, kNewPassword, false, r);
     },
     400, [](const auto& d) { EXPECT_EQ(d.password, kFleetPassword); }},
    {"ModifyPassword: always Base64", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // There is no version argument to choose by: the body is Base64 even for a 5.2.0 device,
         // where modifyUser would send MD5.
         return zyn::modifyPassword(a, kFleetPassword, kNewPassword, r);
     },
     200, [](const auto& d) { EXPECT_TRUE(credentialsWork(d, kNewPassword)); }},
    {"ModifyPassword with a wrong login password", "5.0.1", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // The client itself logs in with the right password, so the 401 comes from the device
         // checking the old password inside the body.
         return zyn::modifyPassword(a, "other", kNewPassword, r);
     },
     401, [](const auto& d) { EXPECT_EQ(d.password, kFleetPassword); }},
    {"ModifyIntegrateUser: AES keyed by the user changed", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // The user name is both a value to store and the source of the AES key, so the device
         // recovers the password only if both sides derive the key from the same name.
         return zyn::modifyIntegrateUser(a, "onvifop", kNewPassword, r);
     },
     200,
     [](const auto& d) {
         EXPECT_EQ(d.onvifUser, "onvifop");
         EXPECT_EQ(d.onvifPassword, kNewPassword);
     }},
    {"ImportSetting: Base64 content and the MD5 password after config", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // The length has to be given: 3 characters, the zero byte, 5 characters and the line end
         // of 2 make 11. Without it the string would end at the zero byte and hold only "cfg", and
         // the test would not cover binary content.
         return a.importSetting(std::string("cfg\0bytes\r\n", 11), kFleetPassword, r);
     },
     200, [](const auto& d) { EXPECT_EQ(d.configFile, std::string("cfg\0bytes\r\n", 11)); }},
    {"ImportSetting with a wrong password", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // The empty configFile checked below shows that the device verifies the password before
         // it stores any content.
         return a.importSetting("x", "wrong", r);
     },
     401, [](const auto& d) { EXPECT_TRUE(d.configFile.empty()); }},
    {"RestoreFactorySettings: MD5 of the object's password", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // No password is passed here: the digest is made from the one apiFor put into the client.
         return a.restoreFactorySettings(r);
     },
     // The settings are restored; network, users, password and activation stay.
     200, [](const auto& d) { EXPECT_TRUE(d.activated); }},
    {"LoadDefault keeping items", "5.0.3", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // Gives the device a changed section to lose. Without it the check for empty sections
         // could pass although nothing had been reset.
         a.setIRCutMode("night");
         return a.loadDefaultKeepItems(r);
     },
     200,
     [](const auto& d) {
         EXPECT_TRUE(d.sections.empty());
         EXPECT_EQ(d.password, kFleetPassword);
     }},
    {"IPv6 static", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         return a.setIPV6Config(false, "fd00::5", 64, "fd00::1", r);
     },
     200,
     [](const auto& d) {
         EXPECT_FALSE(d.ipv6Dhcp);
         EXPECT_EQ(d.ipv6Address, "fd00::5");
         EXPECT_EQ(d.ipv6Prefix, 64);
         EXPECT_EQ(d.ipv6Gateway, "fd00::1");
     }},
    {"IPv6 bad address", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // "zz" is not a hexadecimal group, so the device refuses the whole request and its DHCP
         // switch stays on.
         return a.setIPV6Config(false, "fd00::zz", 64, "", r);
     },
     400, [](const auto& d) { EXPECT_TRUE(d.ipv6Dhcp); }},
    {"DoLogin: two top-level elements", "5.2.0", true,
     [](DeviceApi& a, const auto& d) {
         CMarkupSTL r;
         // The status is the whole check: 200 means the device accepted a body with two elements
         // side by side at the top.
         return a.doLogin(d.mac, "2024-05-01 10:00:00", "admin", r);
     },
     200, [](const auto&) {}},
    {"PC time", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         return a.setTimeConfig(r);
     },
     200,
     [](const auto& d) {
         // The offset can have either sign, hence the absolute value. Two seconds allow for
         // rounding to whole seconds and for the time the request takes.
         EXPECT_LE(std::llabs(d.clockOffset), 2);
         EXPECT_NE(d.sections.at("time").find("<type type=\"synchronizeType\">PC</type>"), std::string::npos);
     }},
    {"SD card format then pop-up", "5.2.0", true,
     [](DeviceApi& a, const auto&) {
         CMarkupSTL r;
         // The card's status after formatting is overwritten by the pop-up, so it has to be
         // checked here between the two requests; the row's check sees only the final state.
         const int s = a.formatSdCard(r);
         int64_t total = 0;
         std::string status;
         EXPECT_EQ(a.getSdCardStatus(total, status), 200);
         EXPECT_EQ(status, "formated");
         EXPECT_GT(total, 0);
         // If formatting failed, its status becomes the result of the row, and the pop-up is not
         // sent.
         return s == 200 ? a.popUpSdCard(r) : s;
     },
     200, [](const auto& d) { EXPECT_EQ(d.sdStatus, "popup"); }},
};

class DeviceApiBodyTable : public ::testing::TestWithParam<BodyRow>
{};

} // namespace

TEST_P(DeviceApiBodyTable, EncodingsPerRequestAndVersion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const BodyRow& row = GetParam();
    auto fleet = zyn::test::startFleet({.count = 1, .versions = {row.version}});
    if (!row.activated)
        makeUnactivated(*fleet, 0);
    // Taken after makeUnactivated, so the client and the row see the device as it is just before
    // the request.
    const auto before = fleet->device(0);
    DeviceApi api = apiFor(before, row.activated ? kFleetPassword : "");
    if (!row.activated)
        api.setUser("");
    // A wrong status does not stop the test, so the device's state is still checked and a failing
    // row reports both.
    EXPECT_EQ(row.send(api, before), row.status);
    row.check(fleet->device(0));
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceApiBodyTable, ::testing::ValuesIn(kBodyRows), zyn::test::RowName());

TEST(DeviceApiBodies, BuiltTexts)
{
    // This request has a body of name=value pairs and not an XML document.
    EXPECT_EQ(DeviceApi::buildBitRateListsBody(2, "1280x720", "h265"),
              "streamId=2&resolution=1280x720&encodeType=h265");
    EXPECT_EQ(DeviceApi::buildLoadDefaultKeepItemsBody(),
              std::string(DeviceApi::kXmlDeclaration) + "<LoadDefKeepItem/>");
    // The body is built without any request, and its digest comes from the password set on the
    // temporary client.
    const std::string restore = DeviceApi("m", "a", "", 80).setPassword("abc").buildRestoreFactoryBody();
    EXPECT_NE(restore.find("<password type=\"string\" encryptType=\"md5\"><![CDATA[" + md5("abc")
                           + "]]></password>"),
              std::string::npos)
        << restore;
    std::string body;
    ASSERT_TRUE(DeviceApi("m", "a", "", 80).buildActivationBody("5.2", "pw", true, "", body));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the body and that the config element follows the declaration directly.
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><config", 0), 0u) << body;
    const std::string import = DeviceApi::buildImportSettingBody("abc", "pw");
    // The size counts the Base64 text and not the file: the 3 bytes of "abc" become 4 characters.
    EXPECT_NE(import.find("<file-size>4</file-size>"), std::string::npos) << import;
    EXPECT_NE(import.find("</config>"), std::string::npos);
    EXPECT_LT(import.find("</config>"),
              import.find("<password encryptType=\"md5\" type=\"string\" maxLen=\"63\">"));

    // ModifyPassword: an empty new password is an empty element; a password too long for the
    // 63-character field is refused.
    ASSERT_TRUE(zyn::buildModifyPasswordBody("old", "", body));
    EXPECT_NE(body.find("<password/>"), std::string::npos) << body;
    // Base64 turns each started group of 3 bytes into 4 characters: 45 bytes give 60, which fits
    // into 63, while 46 bytes give 16 groups or 64 characters, one too many.
    EXPECT_TRUE(zyn::buildModifyPasswordBody(std::string(45, 'x'), "n", body));
    EXPECT_FALSE(zyn::buildModifyPasswordBody(std::string(46, 'x'), "n", body));

    ASSERT_TRUE(zyn::buildModifyUserBody("5.1.0", "admin", "old", "new", false, body));
    EXPECT_NE(
        body.find("<oldPassword encryptType=\"md5\" type=\"string\" maxLen=\"63\"><![CDATA[" + md5("old")),
        std::string::npos)
        << body;
    // Without the ONVIF choice the element is left out altogether, not sent empty.
    EXPECT_EQ(body.find("onvifPassword"), std::string::npos);
    const std::string integrate = zyn::buildModifyIntegrateUserBody("op", "pw");
    EXPECT_NE(integrate.find("<password type=\"string\" maxLen=\"63\" encryptType=\"aes\">"),
              std::string::npos);
}

TEST(DeviceApiOps, SettingsRoundTripThroughTheDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    // A copy from before any change; the later checks compare with it to see which values stayed.
    const auto d = fleet->device(0);
    DeviceApi api = apiFor(d);
    CMarkupSTL reply;

    // IPv4 with DHCP: only the two switches change.
    ASSERT_EQ(api.setNetBasicConfig(true, reply, "127.0.0.99", "255.255.0.0", "", "", ""), 200);
    auto after = fleet->device(0);
    EXPECT_TRUE(after.dhcp);
    EXPECT_TRUE(after.dnsFromDhcp);
    // The address and mask passed with DHCP on differ from the device's own, so equality here
    // shows that they were not applied.
    EXPECT_EQ(after.ip, d.ip);
    EXPECT_EQ(after.mask, d.mask);
    // Static: the given values; an empty one leaves the device's value.
    ASSERT_EQ(api.setNetBasicConfig(false, reply, d.ip, "255.255.0.0", "", "127.0.0.54", ""), 200);
    after = fleet->device(0);
    EXPECT_FALSE(after.dhcp);
    EXPECT_EQ(after.mask, "255.255.0.0");
    EXPECT_EQ(after.dns1, "127.0.0.54");
    EXPECT_EQ(after.gateway, d.gateway);

    // Illumination and IR-cut bodies have a config without attributes and a cfgFile.
    EXPECT_EQ(api.setIRCutMode("night"), 200);
    EXPECT_EQ(api.setIllumination("manual"), 200);
    // The client passes the unknown mode on and the device refuses it. The earlier mode stays in
    // force, which is why the read-back below still finds "night".
    EXPECT_EQ(api.setIRCutMode("sideways"), 400);
    ASSERT_EQ(api.GetImageConfigEx(1, reply), 200);
    // Searches in the document go on from the current position, so it is set back to the start
    // first.
    reply.ResetPos();
    // The order matters: FindElem selects an element at the current level and IntoElem steps
    // inside it. The chain stops at the first failure, and the assertion ends the test before a
    // value is read from the wrong place.
    ASSERT_TRUE(reply.FindElem("config") && reply.IntoElem() && reply.FindElem("image") && reply.IntoElem());
    ASSERT_TRUE(reply.FindElem("IRCutMode"));
    EXPECT_EQ(reply.GetData(), "night");

    ASSERT_EQ(api.getBitRateLists(1, "1920x1080", "h264", reply), 200);
    reply.ResetPos();
    ASSERT_TRUE(reply.FindElem("config") && reply.IntoElem() && reply.FindElem("bitRateLists"));
    EXPECT_TRUE(reply.FindChildElem("item"));
    // The same resolution was accepted for stream 1, so the refusal shows that the stream number
    // reaches the device.
    EXPECT_EQ(api.getBitRateLists(2, "1920x1080", "h264", reply), 400); // not offered on stream 2

    std::string status;
    EXPECT_EQ(api.getHardwareResetStatus(status), 200);
    EXPECT_EQ(status, "normal");
    // The starting values differ from the expected ones, so a call that left an output untouched
    // would be noticed.
    int run = -1, boot = -1;
    std::string s0 = "x", s1 = "y";
    EXPECT_EQ(api.getDualSystemCtlStatus(run, boot, s0, s1), 200);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(boot, 1);
    EXPECT_EQ(s0, DeviceApi::DUAL_NORMAL);
    EXPECT_EQ(s1, DeviceApi::DUAL_RUN_OBSERVE);

    // Export of a new-protocol device is Base64 of the configuration.
    std::string exported;
    EXPECT_EQ(api.exportSetting(exported), 200);
    std::string decoded;
    zyn::base64Decode(exported.data(), static_cast<int>(exported.size()), decoded);
    // Tests only the beginning of the decoded text; an export that was not Base64 would not decode
    // to it.
    EXPECT_EQ(decoded.rfind("devsim configuration", 0), 0u);
}

namespace {

// An upload of a configuration file counts as done only when the page says so.
struct ImportRow
{
    const char* name;
    const char* answer; // the page the server answers with
    int expect;
};

void PrintTo(const ImportRow& row, std::ostream* os)
{
    *os << row.name;
}

// The translated phrase is given as byte escapes, so the comparison does not depend on the
// encoding of the source file.
const ImportRow kImportRows[] = {
    {"completion phrase", "<p>The import completed</p>", 200},
    {"translated completion phrase", "\xE5\xAF\xBC\xE5\x85\xA5\xE6\x88\x90\xE5\x8A\x9F", 200},
    {"failure page", "<p>Import failed</p>", -1},
};

class DeviceApiImportTable : public ::testing::TestWithParam<ImportRow>
{};

} // namespace

TEST_P(DeviceApiImportTable, ImportConfigNeedsTheCompletionPhrase)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::ScratchDir scratch("zyn_import");
    ASSERT_TRUE(scratch.write("c.cfg", "configuration"));
    // The server has to be listening before the import starts, and every row gets a new one with
    // its own page.
    zyn::test::FixedReplyServer server("127.0.0.3", 8080, GetParam().answer);
    ASSERT_TRUE(server.ok());
    DeviceApi api("m", "127.0.0.3", "", 8080);
    std::string reply;
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(scratch.path("c.cfg")), reply), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceApiImportTable, ::testing::ValuesIn(kImportRows), zyn::test::RowName());

TEST(DeviceApiLog, PostBodiesAndSecretsStayOutOfTheLog)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::ScratchDir scratch("zyn_apilog");
    Logger* log = GetLogInstance();
    // The directory is set before the first request, so that the records end up in the file read
    // back below.
    log->setDirectory(scratch.path());
    log->setLevel(0);
    auto fleet = zyn::test::startFleet({.count = 1, .versions = {"5.0.2"}});
    DeviceApi api = apiFor(fleet->device(0));
    CMarkupSTL reply;
    const std::string secret = "Very-Secret-77";
    EXPECT_EQ(zyn::modifyPassword(api, kFleetPassword, secret, reply), 200);
    // The password change above has succeeded, but the client still logs in with the old one, so
    // the device answers 401. The body has been built with the secret all the same, which is what
    // the log check needs.
    EXPECT_EQ(api.importSetting("payload-bytes", secret, reply), 401);
    // Records still held by the logger would be missing from the file, so they are written out
    // before it is read.
    log->flush();
    std::ifstream in(log->filePath());
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // These two records show that logging worked; with an empty log the searches for the secret
    // would pass without proving anything.
    EXPECT_NE(text.find("post api: ModifyPassword"), std::string::npos);
    EXPECT_NE(text.find("post succeed, api: ModifyPassword, httpStatus: 200"), std::string::npos);
    std::string b64;
    zyn::base64Encode(secret.data(), static_cast<int>(secret.size()), b64);
    // The secret is looked for in clear, as Base64 and as MD5, since the two requests carry it
    // encoded and a search for the clear text alone would miss that.
    for (const std::string& s : {secret, b64, md5(secret), std::string("cGR5pU5xBQ5hjGVmve==")})
        EXPECT_EQ(text.find(s), std::string::npos) << s;
}
