// The registry's private-protocol connections against simulated devices: the connect and login
// loops of buildDevice, the SD-card format over the protocol, the QR-code text and its import.

#include "registry/DeviceManager.h"
#include "registry/QrCode.h"

#include "common/Digest.h"
#include "protocol/LoginRecords.h"
#include "protocol/NetDVSDevice.h"

#include "../support/Eventually.h"
#include "../support/Listener.h"
#include "../support/NamedRows.h"
#include "../support/PeerReads.h"
#include "../support/PrivateNetns.h"
#include "OperationsFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using zyn::test::kFleetPassword;
using zyn::test::steadyMs;

namespace {

// No test adds a record with this MAC, so each lookup of it in the registry fails.
constexpr const char* kUnknownMac = "02:5A:00:FF:FF:FF";
// The time-out handed to buildDevice in these tests. The time limits in kBuildRows depend on it:
// the unknown MAC is expected to take between 4500 and 7000 ms.
constexpr int kBuildMs = 5000;

// One QR-code completion as the test saw it.
struct QrDone
{
    zyn::DeviceInfoPtr device;
    int code = 0;
    std::string message;
};

class NetDeviceBuild : public zyn::test::OperationsTest
{
protected:
    // Starts the fleet and puts a record of each device, with its model and data port, into the
    // registry.
    void startDevices(int count = 1)
    {
        fleet = zyn::test::startFleet({.count = count});
        // An ASSERT returns from the function it stands in, which is why this helper returns void.
        for (int i = 0; i < fleet->count(); ++i)
            ASSERT_TRUE(registry.addDevice(record(i), false));
    }

    std::shared_ptr<zyn::DeviceInfo> record(int i) const
    {
        const devsim::DeviceState d = fleet->device(i);
        auto r = recordOf(d);
        // The port and the model are set on top of what recordOf gives: the private protocol
        // connects to the data port, and the QR-code text depends on the model. A later change to
        // the simulated device does not reach a record made before it.
        r->dataPort = d.dataPort;
        r->productModel = d.model;
        return r;
    }

    void setVersion(int i, uint32_t version)
    {
        // Reads the current profile and writes it back with one field changed, so the rest of the
        // device's hello stays as it was.
        devsim::HelloProfile p = fleet->helloProfile(i);
        p.version = version;
        fleet->setHelloProfile(i, p);
    }

    void setRefusal(int i, int deviceCode)
    {
        // Starts from default knobs, so a call describes the device's whole data behaviour and
        // does not add to an earlier call.
        devsim::DataKnobs k;
        k.refusal = deviceCode;
        fleet->setDataKnobs(i, k);
    }

    // Filters what the device itself journalled, in journal order, so it shows what arrived and
    // not what the client meant to send.
    std::vector<devsim::DataCommand> commands(int i, uint32_t code) const
    {
        std::vector<devsim::DataCommand> out;
        for (const devsim::DataCommand& c : devsim::dataCommands(fleet->journal(), i))
            if (c.code == code)
                out.push_back(c);
        return out;
    }

    // Counts login commands that reached the device, including those it refused; attempts that
    // failed to connect do not appear.
    size_t logins(int i) const { return commands(i, zyn::kCmdLogin).size(); }

    // How many lines of the log hold the text.
    size_t logCount(const std::string& text) const
    {
        const std::string all = logText();
        size_t n = 0;
        // The search resumes one character after each hit, so this counts occurrences: a text that
        // stood twice in one line would count twice.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    zyn::DeviceManager::QrCodeCallback qrTo()
    {
        // The callback holds the fixture's address and may run on the registry's worker, so the
        // worker has to end before the fixture does.
        return [this](const zyn::DeviceInfoPtr& device, int code, const std::string& message) {
            qrDone.add({device, code, message});
        };
    }

    // Members of this class are destroyed before those of the base fixture, which holds the
    // registry. Tests that queue an import therefore reset m_registry themselves once the report
    // is in.
    zyn::test::Reports<QrDone> qrDone;
};

// ---- buildDevice, the MAC form with login --------------------------------------------------

// What a row does to device 0 before the call.
enum class Shape { None, Version4, LoginCode4, RefuseConnects, RefuseFor1500Ms };

// One call of buildDevice: the first fields set it up, those from `connected` on are what must
// come out of it.
struct BuildRow
{
    const char* name;
    Shape shape;
    bool unknownMac;
    const char* password;
    bool cancelAtOnce;
    bool connected;
    // What buildDevice must write through its error pointer: 0 when it connects, otherwise the
    // reason.
    int error;
    // Counted at the device, so 0 means that no login command arrived at all.
    size_t logins;
    int connectAttempts; // -1: at least two
    // The lower limit proves that the call really waited: 900 ms for three logins means pauses
    // between them, and 1400 ms that it outlasted the refusal.
    int64_t minMs;
    int64_t maxMs;
};
void PrintTo(const BuildRow& row, std::ostream* os)
{
    *os << row.name;
}

// The rows hold plain character pointers, so the password is spelled out a second time;
// MacFormWithLogin first checks that both still agree.
constexpr const char* kRight = "Pw-for-tests-1"; // kFleetPassword

// Some failures end the call and some are retried. Version 4 and a wrong password stop after one
// try, while device code 4 is answered with three logins over the same connection, hence 3 logins
// but 1 connect attempt. An unknown MAC makes no attempt and uses up the whole time-out.
const BuildRow kBuildRows[] = {
    {"logged in", Shape::None, false, kRight, false, true, 0, 1, 1, 0, 2000},
    {"unknown MAC waits out the time-out", Shape::None, true, kRight, false, false, -1, 0, 0, 4500, 7000},
    {"version 4 makes one attempt", Shape::Version4, false, kRight, false, false, 14, 0, 1, 0, 2000},
    {"wrong password logs in once", Shape::None, false, "not-it", false, false, 1, 1, 1, 0, 2000},
    {"device code 4 logs in three times", Shape::LoginCode4, false, kRight, false, false, 6, 3, 1, 900, 4000},
    // The cancel is asked while the hello is awaited too, so a login is never sent.
    {"cancel at once stops in the first hello", Shape::LoginCode4, false, kRight, true, false, 15, 0, 1, 0,
     2000},
    {"cancel at once stops after the first failed connect", Shape::RefuseConnects, false, kRight, true, false,
     15, 0, 1, 0, 2000},
    {"refused connects for 1.5 s, then connected", Shape::RefuseFor1500Ms, false, kRight, false, true, 0, 1,
     -1, 1400, 5000},
};

class BuildTable : public NetDeviceBuild, public ::testing::WithParamInterface<BuildRow>
{
protected:
    // Needs a running fleet, so it is called after startDevices. Both refusing shapes start alike;
    // the test body lifts the refusal for the timed one.
    void shape(Shape s)
    {
        switch (s) {
        case Shape::None: break;
        case Shape::Version4: setVersion(0, 4); break;
        case Shape::LoginCode4: setRefusal(0, 4); break;
        case Shape::RefuseConnects:
        case Shape::RefuseFor1500Ms: refuse(0); break;
        }
    }
};

TEST_P(BuildTable, MacFormWithLogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const BuildRow& row = GetParam();
    ASSERT_STREQ(kRight, kFleetPassword.c_str());
    startDevices();
    shape(row.shape);
    // The local variable hides the fixture's function of the same name, hence the explicit this.
    const std::string mac = row.unknownMac ? kUnknownMac : this->mac(0);
    std::thread lift;
    // Lifts the refusal while buildDevice is blocked in its connect loop on the main thread. It
    // touches only the fleet.
    if (row.shape == Shape::RefuseFor1500Ms)
        lift = std::thread([&] {
            std::this_thread::sleep_for(1500ms);
            fleet->setRefuse(0, false);
        });
    // Stays empty unless the row cancels, so the other rows also cover a call without a cancel
    // check.
    zyn::DeviceManager::CancelCheck cancel;
    if (row.cancelAtOnce)
        cancel = [](const std::string&) { return true; };

    // No row expects 99, so a call that forgets to write the error is noticed.
    int error = 99;
    const int64_t start = steadyMs();
    const zyn::NetDevicePtr device =
        registry.buildDevice(mac, "admin", row.password, &error, cancel, kBuildMs);
    // Taken before the join, so the sleep of the helper thread cannot lengthen the measured time.
    const int64_t took = steadyMs() - start;
    // Joined ahead of the checks, because destroying a thread that is still joinable ends the
    // program.
    if (lift.joinable())
        lift.join();

    EXPECT_EQ(device != nullptr, row.connected);
    EXPECT_EQ(error, row.error);
    if (device) {
        EXPECT_EQ(device->loginState(), kLoginStateLoggedIn);
    }
    EXPECT_EQ(logins(0), row.logins);
    // The comma right after "device" matters: the lines for success and cancel continue with
    // another word there, so only the attempts are counted.
    const size_t attempts = logCount("times build device, mac:");
    if (row.connectAttempts >= 0)
        EXPECT_EQ(attempts, static_cast<size_t>(row.connectAttempts));
    else
        EXPECT_GE(attempts, 2u);
    EXPECT_GE(took, row.minMs);
    EXPECT_LE(took, row.maxMs);
}

INSTANTIATE_TEST_SUITE_P(Rows, BuildTable, ::testing::ValuesIn(kBuildRows), zyn::test::RowName());

TEST_F(NetDeviceBuild, MacFormConnectOnlyLogsNothingIn)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    int error = 99;
    // The overload without a user name and password stops once the connection stands; the caller
    // gets a device that is still logged out.
    const zyn::NetDevicePtr device = registry.buildDevice(mac(0), &error, {}, kBuildMs);
    ASSERT_TRUE(device);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
    EXPECT_EQ(logins(0), 0u);
}

// The MAC is looked up on every pass: a record that arrives while the loop waits is connected.
TEST_F(NetDeviceBuild, MacFormFindsARecordAddedWhileItWaits)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The fleet is started directly and not through startDevices, so the device is running but the
    // registry has no record of it yet.
    fleet = zyn::test::startFleet({.count = 1});
    // The record arrives after 1200 ms, well inside the 5000 ms of kBuildMs, so the loop has
    // already gone through passes that found nothing.
    std::thread add([&] {
        std::this_thread::sleep_for(1200ms);
        registry.addDevice(record(0), false);
    });
    int error = 99;
    const zyn::NetDevicePtr device =
        registry.buildDevice(mac(0), "admin", kFleetPassword, &error, {}, kBuildMs);
    // Must come before the first ASSERT, which could otherwise leave the test with the thread
    // still joinable.
    add.join();
    ASSERT_TRUE(device);
    EXPECT_EQ(error, 0);
    // Passes that find no record are not counted as connect attempts, so the log holds a single
    // one.
    EXPECT_EQ(logCount("times build device, mac:"), 1u);
    EXPECT_TRUE(logged("times build device succeed, mac: " + mac(0)));
}

// A reply code the login does not know leaves the connection logged out: a failed login (15),
// retried like any other.
TEST_F(NetDeviceBuild, LoginThatLeavesTheConnectionLoggedOutFails)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    devsim::DataKnobs k;
    k.unexpectedReply = 0x01000777;
    fleet->setDataKnobs(0, k);
    int error = 99;
    EXPECT_FALSE(registry.buildDevice(mac(0), "admin", kFleetPassword, &error, {}, kBuildMs));
    EXPECT_EQ(error, zyn::kLoginNotLoggedIn);
    // The same number of tries as for device code 4 in kBuildRows.
    EXPECT_EQ(logins(0), 3u);
}

// ---- the record forms ----------------------------------------------------------------------

TEST_F(NetDeviceBuild, NullRecordGivesMinusOneAndAWarning)
{
    int error = 99;
    // The record forms are static and give up on a null record before using the network, so this
    // test needs neither a fleet nor a namespace.
    EXPECT_FALSE(zyn::DeviceManager::buildDevice(zyn::DeviceInfoPtr(), &error, {}, kBuildMs));
    EXPECT_EQ(error, -1);
    // Set back to 99 so that the second overload has to write its own -1.
    error = 99;
    EXPECT_FALSE(
        zyn::DeviceManager::buildDevice(zyn::DeviceInfoPtr(), "admin", kFleetPassword, &error, {}, kBuildMs));
    EXPECT_EQ(error, -1);
    EXPECT_EQ(logCount("invalid device info"), 2u);
}

TEST_F(NetDeviceBuild, RecordWithUnsetSecondAddressIsReachedAtTheFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    auto r = record(0);
    r->ip2 = "0.0.0.0";
    int error = 99;
    const zyn::NetDevicePtr device =
        zyn::DeviceManager::buildDevice(zyn::DeviceInfoPtr(r), "admin", kFleetPassword, &error, {}, kBuildMs);
    ASSERT_TRUE(device);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedIn);
}

TEST_F(NetDeviceBuild, RecordFormCancelStopsAfterTheFirstFailedAttempt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    refuse(0);
    int cancelAsked = 0;
    // Returns true only for a non-null record, so the test also shows that the cancel check is
    // given the record being connected.
    const zyn::DeviceManager::RecordCancel cancel = [&](const zyn::DeviceInfoPtr& device) {
        ++cancelAsked;
        return device != nullptr;
    };
    int error = 99;
    const int64_t start = steadyMs();
    EXPECT_FALSE(zyn::DeviceManager::buildDevice(zyn::DeviceInfoPtr(record(0)), &error, cancel, kBuildMs));
    // Far below the 5000 ms time-out: the call ended through the cancel and not by running out of
    // time.
    EXPECT_LT(steadyMs() - start, 2000);
    EXPECT_EQ(error, 15);
    EXPECT_GE(cancelAsked, 1);
    EXPECT_EQ(logCount("times build device, mac:"), 1u);
    EXPECT_EQ(logCount("1 times build device cancelled, mac: " + mac(0)), 1u);
}

// A cancel that comes while the connection is made sends no login: here it comes the moment the
// connection is made (the protocol layer's line for it is written after the connect's own last
// look at the cancel). The device's end reads nothing but the close.
TEST_F(NetDeviceBuild, ACancelThatComesWhileTheConnectionIsMadeSendsNoLogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Port 0 lets the system pick a free port; the record below takes the one that was assigned.
    const zyn::test::Listening listening = zyn::test::listenTcp("127.0.0.1", 0);
    ASSERT_TRUE(listening.fd);
    // If no connection is ever made, this text stays and the check for zero received bytes fails,
    // so a missing connection cannot pass for a silent one.
    std::string received = "(no connection)";
    std::thread device([&] {
        pollfd p{listening.fd.get(), POLLIN, 0};
        // Waits at most 10 s, so the thread ends and the join below returns even if nobody
        // connects.
        if (poll(&p, 1, 10000) != 1)
            return;
        const zyn::platform::UniqueFd peer(accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        zyn::HelloBytes hello{};
        // The rest of the hello stays zero. Version 3 is one the client goes on with; with version
        // 4 it would give up by itself and the cancel would not be tested.
        zyn::writeWord(hello.data() + 12, 3); // the protocol version spoken
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test program.
        if (!peer || send(peer.get(), hello.data(), hello.size(), MSG_NOSIGNAL) != zyn::kHelloSize)
            return;
        received = zyn::test::readFor(peer.get(), 64 * 1024, 10000); // until the connection closes
    });
    auto r = std::make_shared<zyn::DeviceInfo>();
    r->mac = "02:5A:00:00:00:66";
    // Only the second address is filled in, so the client reaches the listener through ip2.
    r->ip2 = "127.0.0.1";
    r->dataPort = listening.port;
    const std::string made = "connect succeed, mac: " + r->mac;
    // The cancel check turns true as soon as the log holds the line for the finished connect. That
    // places the cancel between the connect and the login without any sleep.
    const zyn::DeviceManager::RecordCancel cancel = [&](const zyn::DeviceInfoPtr&) { return logged(made); };
    int error = 99;
    const zyn::NetDevicePtr connection = zyn::DeviceManager::buildDevice(
        zyn::DeviceInfoPtr(r), "admin", kFleetPassword, &error, cancel, kBuildMs);
    // After the join the text in `received` is complete and may be read without a lock.
    device.join();
    EXPECT_FALSE(connection);
    EXPECT_EQ(error, kNetNoReply);
    EXPECT_EQ(received.size(), 0u) << "the device got " << received.size() << " bytes: a login went out";
    EXPECT_EQ(logCount("1 times login cancelled, mac: " + r->mac), 1u);
    // The attempt line for a login is absent, which agrees with the zero bytes read at the
    // device's end.
    EXPECT_EQ(logCount("times login, mac: "), 0u);
}

// ---- SD-card format over the protocol ------------------------------------------------------

struct FormatRow
{
    const char* name;
    int formatResult; // the device's result of the format
    uint32_t version; // of the device's hello
    // The device's own result is passed through unchanged, 3 in the second row. When no connection
    // is made it is the connect error instead, 14 for version 4 as in kBuildRows.
    int expected;
    bool formatSent;
};
void PrintTo(const FormatRow& row, std::ostream* os)
{
    *os << row.name;
}
const FormatRow kFormatRows[] = {
    {"formatted", 0, 3, 0, true},
    {"device result", 3, 3, 3, true},
    {"no connection to a version 4 device", 0, 4, 14, false},
};

class FormatByNetDevice : public NetDeviceBuild, public ::testing::WithParamInterface<FormatRow>
{
protected:
    // Sets the result and the version together, before the call; the version takes effect in the
    // hello and the result only if the format command arrives.
    void shape(const FormatRow& row)
    {
        devsim::DataKnobs k;
        k.formatResult = row.formatResult;
        fleet->setDataKnobs(0, k);
        setVersion(0, row.version);
    }
};

TEST_P(FormatByNetDevice, Synchronous)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const FormatRow& row = GetParam();
    startDevices();
    shape(row);
    EXPECT_EQ(registry.formatSDCardByNetDevice(mac(0), "admin", kFleetPassword), row.expected);
    // 0x504 is the command code under which the format reaches the device. For the version 4 row
    // it must not arrive at all.
    EXPECT_EQ(commands(0, 0x504).size(), row.formatSent ? 1u : 0u);
}

TEST_P(FormatByNetDevice, OnTheWorker)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const FormatRow& row = GetParam();
    startDevices();
    shape(row);
    zyn::test::Reports<std::pair<std::string, int>> done;
    registry.formatSDCardByNetDevice(mac(0), "admin", kFleetPassword, [&](const std::string& m, int status) {
        done.add({m, status});
    });
    // The limit of 30 s only bounds a failing run, as the wait ends with the first report.
    ASSERT_TRUE(done.waitFor([](const auto& all) { return !all.empty(); }, 30s));
    m_registry.reset(); // the worker ends before `done` goes
    const auto all = done.all();
    // Read after the worker has ended, so a second report for the same format would be counted
    // here.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, mac(0));
    EXPECT_EQ(all[0].second, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatByNetDevice, ::testing::ValuesIn(kFormatRows), zyn::test::RowName());

// ---- QR codes ------------------------------------------------------------------------------

struct QrTextRow
{
    const char* name;
    const char* mac;
    const char* model;
    const char* expected;
};
void PrintTo(const QrTextRow& row, std::ostream* os)
{
    *os << row.name;
}
// MD5("02:5A:00:00:00:01") = C8280C28E5AE8CC9AAF196B675C02C5B; of the lower-case text it differs.
const QrTextRow kQrTextRows[] = {
    {"first model", "02:5A:00:00:00:01", "ZC-2200", "SPT012C8280C28E5AE"},
    {"last model in lower case", "02:5A:00:00:00:01", "zc-2220", "SPT032C8280C28E5AE"},
    {"mixed case model", "02:5A:00:00:00:01", "Zc-2210", "SPT022C8280C28E5AE"},
    {"unknown model", "02:5A:00:00:00:01", "ZC-2221", ""},
    {"empty model", "02:5A:00:00:00:01", "", ""},
    {"model with a blank", "02:5A:00:00:00:01", "ZC-2200 ", ""},
};

class QrText : public ::testing::TestWithParam<QrTextRow>
{};

TEST_P(QrText, Text)
{
    const QrTextRow& row = GetParam();
    // For the MAC of the first row the MD5 starts with C8280C28E5AE. The model ZC-2200 gives the
    // front part SPT012, and together they are SPT012C8280C28E5AE; ZC-2210 and ZC-2220 change the
    // front part to SPT022 and SPT032.
    const std::string text = zyn::qrCodeText(row.mac, row.model);
    EXPECT_EQ(text, row.expected);
    if (!text.empty()) {
        // 6 characters chosen by the model and 12 hex digits of the digest. A model outside the
        // list gives an empty text, not a shorter one.
        EXPECT_EQ(text.size(), 18u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QrText, ::testing::ValuesIn(kQrTextRows), zyn::test::RowName());

TEST(QrTextMac, TheMacTextIsDigestedAsGiven)
{
    // The letter case of a model is ignored, but that of the MAC is not: a lower-case MAC gives
    // another digest and so another QR code.
    EXPECT_NE(zyn::qrCodeText("02:5a:00:00:00:01", "ZC-2200"),
              zyn::qrCodeText("02:5A:00:00:00:01", "ZC-2200"));
    EXPECT_EQ(zyn::qrCodeText("02:5a:00:00:00:01", "ZC-2200"),
              "SPT012" + zyn::md5HexOfString("02:5a:00:00:00:01", false).substr(0, 12));
}

TEST_F(NetDeviceBuild, ImportQrCodeQueuesOnlyExactMacs)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    // The registry holds the MAC as the fleet writes it, with upper-case letters, so the
    // lower-case form must not match.
    std::string lower = mac(0);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(registry.importQrCode({}, "admin", kFleetPassword, qrTo()), 0);
    EXPECT_EQ(registry.importQrCode({lower, kUnknownMac}, "admin", kFleetPassword, qrTo()), 0);
    // Nothing is expected to happen, so there is no event to wait for; the pause gives a wrongly
    // queued import time to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(qrDone.all().empty());
    EXPECT_TRUE(commands(0, 0x212).empty());
}

TEST_F(NetDeviceBuild, ImportQrCodeReachesTheDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The second device is there to show, at the end of the test, that the command goes to the
    // chosen device alone.
    startDevices(2);
    ASSERT_EQ(fleet->device(0).model, "ZC-2200");
    // The return value is the number of imports queued; how each one went arrives later through
    // the callback.
    EXPECT_EQ(registry.importQrCode({mac(0)}, "admin", kFleetPassword, qrTo()), 1);
    ASSERT_TRUE(qrDone.waitFor([](const auto& all) { return !all.empty(); }, 20s));
    m_registry.reset();

    const auto all = qrDone.all();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(all[0].device);
    EXPECT_EQ(all[0].device->mac, mac(0));
    EXPECT_EQ(all[0].code, 0);
    EXPECT_EQ(all[0].message, "");
    const auto sent = commands(0, 0x212);
    ASSERT_EQ(sent.size(), 1u);
    std::string expected = zyn::qrCodeText(mac(0), "ZC-2200");
    // The 18 characters are sent in a body of fixed size, filled up with zero bytes to 64.
    expected.resize(64, '\0');
    EXPECT_EQ(sent[0].body, expected);
    EXPECT_TRUE(logged("set qrcode succeed 7, qrcode: " + zyn::qrCodeText(mac(0), "ZC-2200")));
    EXPECT_TRUE(commands(1, 0x212).empty());
}

TEST_F(NetDeviceBuild, ImportQrCodeToAModelOutsideTheList)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = zyn::test::startFleet({.count = 1});
    // The model has to change before record(0) is taken, because the record copies it.
    fleet->modify(0, [](devsim::DeviceState& d) { d.model = "ZC-2300"; });
    ASSERT_TRUE(registry.addDevice(record(0), false));
    // Still counted as queued: the model is checked when the import runs, so an unsupported one is
    // reported through the callback.
    EXPECT_EQ(registry.importQrCode({mac(0)}, "admin", kFleetPassword, qrTo()), 1);
    ASSERT_TRUE(qrDone.waitFor([](const auto& all) { return !all.empty(); }, 10s));
    m_registry.reset();

    const auto all = qrDone.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].code, -1);
    EXPECT_EQ(all[0].message, "Device model not supported!");
    // The list covers commands of any code, so it also shows that no login was made for a model
    // that cannot get a QR code.
    EXPECT_TRUE(devsim::dataCommands(fleet->journal(), 0).empty());
}

TEST_F(NetDeviceBuild, ImportQrCodeWithoutAConnection)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    refuse(0);
    QrDone seen;
    // Called directly instead of through the queue, so the callback has run by the time the call
    // returns and `seen` can be read at once.
    registry._importQrCode(record(0), "admin", kFleetPassword,
                           [&](const zyn::DeviceInfoPtr& d, int code, const std::string& message) {
                               seen = {d, code, message};
                           });
    // QrDone starts with code 0, so the -1 must have come from the callback.
    EXPECT_EQ(seen.code, -1);
    EXPECT_EQ(seen.message, "");
    int calls = 0;
    // A null record is reported as well: the callback runs exactly once with -1, so a caller
    // waiting for it is not left hanging.
    registry._importQrCode(zyn::DeviceInfoPtr(), "admin", kFleetPassword,
                           [&](const zyn::DeviceInfoPtr&, int code, const std::string&) {
                               ++calls;
                               EXPECT_EQ(code, -1);
                           });
    EXPECT_EQ(calls, 1);
}

} // namespace
