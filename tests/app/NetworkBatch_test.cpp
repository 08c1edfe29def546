// The network batch end to end: the window's workers set a simulated fleet (cameras, an ONVIF
// device, a recorder) in a private network namespace, and the devices' journals show what was
// sent. Addresses are payload from 198.18.0.0/15 and 2001:db8::/32: the devices go on serving on
// their loopback addresses.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AddressRules.h"
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/ThreadDispatcher.h"
#include "devsim/Services.h"
#include "registry/DeviceManager.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <QHostAddress>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace std::chrono_literals;

namespace {

// Text that does not parse yields a null QHostAddress, the same value the DHCP calls pass on
// purpose, so a mistyped literal fails quietly here and shows up later in a test's expectations.
QHostAddress address(const char* text)
{
    return QHostAddress(QString::fromLatin1(text));
}

// Devices 0, 1 and 2 cameras (1 not activated), 3 an ONVIF device, 4 a recorder.
devsim::FleetOptions mixedFleet()
{
    // The count matches the five entries of both lists below. Tests use the positions 0 to 4 as
    // fixed roles, so reordering an entry changes what they check.
    devsim::FleetOptions o = zyn::test::fleetOptions({.count = 5});
    // Device i starts at this address plus i, so device 4 is 127.0.0.14. The tests compare against
    // that to show that a device was left alone.
    o.base = "127.0.0.10";
    o.types = {"Zyn_IPC", "Zyn_IPC", "Zyn_IPC", "ONVIF", "Zyn_NVR"};
    o.activatedCycle = {true, false, true, true, true};
    return o;
}

// Holds the settings, the fleet and the window of one test. A test calls open() first: the helpers
// dereference m_fleet and m_window without a check. It then runs a worker, calls drainKeyOne() to
// wait for the batch, and reads the fleet's records, the journal and the rows.
class NetworkBatch : public ::testing::Test
{
protected:
    // The window on its search page, once the registry lists the whole fleet.
    MainWindow& open(const devsim::FleetOptions& options)
    {
        std::string error;
        m_fleet = zyn::test::startFleet(options, &error);
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that
        // yields a reference.
        EXPECT_TRUE(m_fleet) << error;
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        // The list outlives a single test, and tests compare it as a whole, so a text left by an
        // earlier test would count against this one.
        zyn::apptest::boxTexts().clear();
        m_window = std::make_unique<MainWindow>();
        // Falls back to 0 when the fleet did not start, so the wait below has a number to compare
        // and no null pointer to follow.
        const size_t count = m_fleet ? static_cast<size_t>(m_fleet->count()) : 0;
        // This covers the registry alone. The rows can follow later, so a test that reads or ticks
        // rows also waits for rowsListed().
        EXPECT_TRUE(zyn::apptest::waitFor(
            [count] { return zyn::DeviceManager::instance().getDeviceCount() == count; },
            zyn::apptest::kFleetListedLimit));
        return *m_window;
    }

    // The status text of the device's row ("" without a row).
    QString rowText(int device) const
    {
        // Looked up by MAC on each call, not kept, so a poll sees the row as it is at that moment
        // and a row that does not exist yet is no error.
        QTreeWidgetItem* item = m_window->findDeviceItem(QString::fromStdString(m_fleet->device(device).mac));
        return item ? item->text(MainWindow::ColStatusText) : QString();
    }

    // Waits until every device has its row (search results may be held back until a refresh tick).
    bool rowsListed() const
    {
        return zyn::apptest::waitFor(
            [this] {
                for (int i = 0; i < m_fleet->count(); ++i)
                    if (!m_window->findDeviceItem(QString::fromStdString(m_fleet->device(i).mac)))
                        return false;
                return true;
            },
            30s);
    }

    bool rowSays(int device, const char* key) const
    {
        // Polls for up to 5 s because the worker can be finished before its last status text has
        // reached the row. A text that differs at first is therefore not yet a failure.
        return zyn::apptest::waitFor([&] { return rowText(device) == zyn::translated(key); }, 5s);
    }

    QStringList macs() const
    {
        QStringList list;
        for (int i = 0; i < m_fleet->count(); ++i)
            list << QString::fromStdString(m_fleet->device(i).mac);
        return list;
    }

    // Waits until every closure posted to key 1 so far (the worker) has run.
    static bool drainKeyOne()
    {
        // Shared by the posted closure and the wait. If the wait gives up after 60 s, a closure
        // that runs later still writes to a live flag and not to a stack variable that is gone.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Relies on closures of one key running in the order they were posted: the flag is set
        // after the batch that was posted before it. Work posted later, or under another key, is
        // not waited for.
        ThreadDispatcher::instance().post(1, [done] { done->store(true); });
        return zyn::apptest::waitFor([done] { return done->load(); }, 60s);
    }

    // The path must match exactly. Cameras are set through SetNetBasicConfig and the recorder
    // through editNetCfg, so a test has to ask for the name that fits the device.
    std::vector<devsim::JournalEntry> sent(int device, const std::string& api) const
    {
        return zyn::test::requestsOf(*m_fleet, device,
                                     [&api](const devsim::JournalEntry& e) { return e.path == api; });
    }

    void TearDown() override
    {
        // The window goes first, while the devices still serve, so its workers do not lose their
        // peers during shutdown. If a test has already closed the window, this reset does nothing.
        m_window.reset();
        m_fleet.reset();
    }

    // Declared first and so destroyed last, after the window and the fleet.
    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(NetworkBatch, StaticAddressesAreConsecutiveAndSkipRefusedDevices)
{
    // Comes before open(), so that the fleet is started inside the private namespace.
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    ASSERT_TRUE(rowsListed());
    // A name other than eth0, the fallback, so that finding eth1 in the request proves it was
    // taken from the recorder.
    m_fleet->setRecorderDefaultNic(4, "eth1");
    // The false asks for static addresses; the four addresses are the range's first and last, the
    // mask and the gateway. The range is far larger than needed, so running out cannot affect the
    // result.
    w.setIPv4Worker(macs(), "admin", zyn::test::kFleetPassword, false, address("198.18.0.1"),
                    address("198.18.0.255"), address("255.255.255.0"), address("198.18.0.254"));
    ASSERT_TRUE(drainKeyOne());

    EXPECT_EQ(m_fleet->device(0).ip, "198.18.0.1");
    EXPECT_EQ(m_fleet->device(2).ip, "198.18.0.2") << "the device not activated used up no address";
    EXPECT_EQ(m_fleet->device(4).ip, "198.18.0.3") << "nor did the ONVIF device";
    EXPECT_EQ(m_fleet->device(0).gateway, "198.18.0.254");
    EXPECT_EQ(m_fleet->device(0).mask, "255.255.255.0");
    EXPECT_TRUE(sent(1, "SetNetBasicConfig").empty());
    EXPECT_TRUE(sent(3, "SetNetBasicConfig").empty());
    const auto edits = sent(4, "editNetCfg");
    // Fatal, since the next line reads edits[0].
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_NE(edits[0].body.find("<item id=\"eth1\">"), std::string::npos) << edits[0].body;
    EXPECT_TRUE(sent(4, "doLogout").empty()) << "no logout after success";
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << "requests were sent: no end-of-batch box";
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET")) << rowText(0).toStdString();
    EXPECT_TRUE(rowSays(1, "IDCS_DEVICE_NOT_ACTIVATED")) << rowText(1).toStdString();
    EXPECT_TRUE(rowSays(3, "IDCS_UNSUPPORTED_DEVICETYPE")) << rowText(3).toStdString();
    EXPECT_TRUE(rowSays(4, "IDCS_SUCCESS_SET")) << rowText(4).toStdString();

    // The devices still serve on, and report, their loopback addresses.
    EXPECT_EQ(devsim::reportedAddress(m_fleet->device(0)), "127.0.0.10");
    EXPECT_NE(devsim::searchResultXml(m_fleet->device(0)).find(">127.0.0.10<"), std::string::npos);
    EXPECT_EQ(devsim::searchResultXml(m_fleet->device(0)).find("198.18.0.1"), std::string::npos);
}

TEST_F(NetworkBatch, ARecorderWithoutDefaultNicGetsEth0)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    m_fleet->setRecorderDefaultNic(4, "");
    // First and last address are equal: a range of one is enough for one device.
    w.setIPv4Worker(QStringList{QString::fromStdString(m_fleet->device(4).mac)}, "admin",
                    zyn::test::kFleetPassword, false, address("198.18.0.7"), address("198.18.0.7"),
                    address("255.255.255.0"), address("198.18.0.254"));
    ASSERT_TRUE(drainKeyOne());
    const auto edits = sent(4, "editNetCfg");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_NE(edits[0].body.find("<item id=\"eth0\">"), std::string::npos) << edits[0].body;
    EXPECT_EQ(m_fleet->device(4).ip, "198.18.0.7");
}

TEST_F(NetworkBatch, AWrongPasswordFailsTheCameraAndTheRecorderInTheirRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    ASSERT_TRUE(rowsListed());
    m_fleet->setWrongPassword(0, true);
    m_fleet->setWrongPassword(4, true);
    const QStringList both{QString::fromStdString(m_fleet->device(0).mac),
                           QString::fromStdString(m_fleet->device(4).mac)};
    w.setIPv4Worker(both, "admin", "wrong-1", false, address("198.18.0.1"), address("198.18.0.9"),
                    address("255.255.255.0"), address("198.18.0.254"));
    ASSERT_TRUE(drainKeyOne());
    EXPECT_EQ(m_fleet->device(0).ip, "127.0.0.10");
    EXPECT_EQ(m_fleet->device(4).ip, "127.0.0.14");
    EXPECT_TRUE(sent(4, "editNetCfg").empty());
    EXPECT_TRUE(rowSays(0, "IDCS_USERPWD_ERROR")) << rowText(0).toStdString();
    EXPECT_TRUE(rowSays(4, "IDCS_CONFIG_SET_FAIL")) << "a recorder does not tell a wrong password apart";
}

TEST_F(NetworkBatch, DhcpSwitchesEveryAdmittedDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    // With DHCP the range, mask and gateway are null addresses, and the batch must run without
    // them.
    w.setIPv4Worker(macs(), "admin", zyn::test::kFleetPassword, true, QHostAddress(), QHostAddress(),
                    QHostAddress(), QHostAddress());
    ASSERT_TRUE(drainKeyOne());
    EXPECT_TRUE(m_fleet->device(0).dhcp);
    EXPECT_FALSE(m_fleet->device(1).dhcp);
    EXPECT_TRUE(m_fleet->device(2).dhcp);
    EXPECT_TRUE(m_fleet->device(4).dhcp);
    EXPECT_EQ(m_fleet->device(0).ip, "127.0.0.10") << "DHCP keeps the record's own address";
}

// The window's shutdown waits for its workers only so long: a batch held by a slow device outlives
// the window, and when the answer comes it must neither read the window nor hop to it (under
// AddressSanitizer a use of the freed window ends the test).
TEST_F(NetworkBatch, AWindowClosedWhileADeviceIsSlowIsNeverReachedByTheBatch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.base = "127.0.0.10";
    MainWindow& w = open(options);
    ASSERT_TRUE(rowsListed());
    // Longer than the window's stop limit by 1.5 s, so the window gives up waiting while the
    // request is still open. A delay below the limit would let the batch finish inside the
    // window's lifetime and test nothing.
    const std::chrono::milliseconds slow(ThreadDispatcher::kStopLimitMs + 1500);
    m_fleet->setSlow(0, static_cast<int>(slow.count()));
    w.setIPv4Worker(macs(), "admin", zyn::test::kFleetPassword, true, QHostAddress(), QHostAddress(),
                    QHostAddress(), QHostAddress());
    // An entry without an Authorization header does not count, so the wait goes on until the
    // request that carries the credentials is in the journal.
    const auto answered = [this] {
        for (const devsim::JournalEntry& e : sent(0, "SetNetBasicConfig"))
            for (const auto& header : e.headers)
                if (header.first == "Authorization")
                    return true;
        return false;
    };
    ASSERT_TRUE(zyn::apptest::waitFor(answered, 60s)) << "the request with credentials is under way";
    // Taken before the reset, which can itself block up to the stop limit. The request was sent
    // earlier still, so at `slow` plus 2 s from here the answer has been out for at least 2 s.
    const auto closed = std::chrono::steady_clock::now();
    m_window.reset();
    // The answer leaves the device `slow` after the request; then the batch goes on.
    zyn::apptest::waitFor([&] { return std::chrono::steady_clock::now() - closed > slow + 2s; }, slow + 5s);
    // Device 1 comes second in the list. A request to it would mean that the batch went on after
    // device 0 answered.
    EXPECT_TRUE(sent(1, "SetNetBasicConfig").empty()) << "the batch ended with the window";
}

TEST_F(NetworkBatch, Ipv6StaticAddressesCountInTheLastFourBytes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 3});
    options.base = "127.0.0.10";
    MainWindow& w = open(options);
    // Three addresses for three devices, so the last one gets the range's end. The upper-case
    // letters are deliberate: the records below are expected in lower case, whatever the spelling
    // of the input.
    w.setIPv6Worker(macs(), "admin", zyn::test::kFleetPassword, false, address("2001:DB8::1"),
                    address("2001:db8::3"), 64, address("2001:DB8::FE"));
    ASSERT_TRUE(drainKeyOne());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_fleet->device(i).ipv6Address, "2001:db8::" + std::to_string(i + 1)) << i;
        EXPECT_EQ(m_fleet->device(i).ipv6Gateway, "2001:db8::fe") << i;
        EXPECT_EQ(m_fleet->device(i).ipv6Prefix, 64) << i;
        EXPECT_FALSE(m_fleet->device(i).ipv6Dhcp) << i;
    }
}

// Every device refused: nothing was sent, so the last refusal is also told in a box.
TEST_F(NetworkBatch, OnlyRefusedDevicesEndWithTheLastRefusalInABox)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    // The ONVIF device comes first and the one not activated second, which decides the text
    // expected in the box. Swapping them would make the unsupported type the last refusal.
    const QStringList refused{QString::fromStdString(m_fleet->device(3).mac),
                              QString::fromStdString(m_fleet->device(1).mac)};
    w.setIPv4Worker(refused, "admin", zyn::test::kFleetPassword, true, QHostAddress(), QHostAddress(),
                    QHostAddress(), QHostAddress());
    ASSERT_TRUE(drainKeyOne());
    // The box can appear after the worker has finished, so draining the key is not enough. The
    // comparison that follows takes the whole list: two refusals, one box.
    ASSERT_TRUE(zyn::apptest::waitFor([] { return !zyn::apptest::boxTexts().isEmpty(); }, 5s));
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated("IDCS_DEVICE_NOT_ACTIVATED")});
    EXPECT_TRUE(sent(1, "SetNetBasicConfig").empty());
    EXPECT_TRUE(sent(3, "SetNetBasicConfig").empty());
}

} // namespace

namespace {

// An address equal to the gateway is refused in its row and still uses up its place in the range.
TEST_F(NetworkBatch, AnAddressEqualToTheGatewayIsRefusedAndUsedUp)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    const QStringList two{QString::fromStdString(m_fleet->device(0).mac),
                          QString::fromStdString(m_fleet->device(2).mac)};
    w.setIPv4Worker(two, "admin", zyn::test::kFleetPassword, false, address("198.18.0.254"),
                    address("198.18.0.255"), address("255.255.0.0"), address("198.18.0.254"));
    ASSERT_TRUE(drainKeyOne());
    EXPECT_TRUE(sent(0, "SetNetBasicConfig").empty());
    EXPECT_EQ(m_fleet->device(0).ip, "127.0.0.10");
    EXPECT_EQ(m_fleet->device(2).ip, "198.18.0.255");
}

// Mend: only the range's two ends are checked before a batch, so a range across a subnet's edge
// (the different-segment question answered Yes) handed the devices the subnet's network and
// broadcast addresses. They are passed over now; a device the range then cannot serve is told so
// in its row and sent nothing.
TEST_F(NetworkBatch, ARangeAcrossASubnetEdgePassesOverItsNetworkAndBroadcastAddresses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // One device more than the range can serve, so that the last one shows what happens when it
    // runs out.
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 11});
    options.base = "127.0.0.10";
    options.types = std::vector<std::string>(11, "Zyn_IPC");
    options.activatedCycle = {true};
    MainWindow& w = open(options);
    w.setIPv4Worker(macs(), "admin", zyn::test::kFleetPassword, false, address("198.18.0.250"),
                    address("198.18.1.5"), address("255.255.255.0"), address("198.18.0.1"));
    ASSERT_TRUE(drainKeyOne());

    const char* const expected[] = {"198.18.0.250", "198.18.0.251", "198.18.0.252", "198.18.0.253",
                                    "198.18.0.254", "198.18.1.1",   "198.18.1.2",   "198.18.1.3",
                                    "198.18.1.4",   "198.18.1.5"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m_fleet->device(i).ip, expected[i]) << "device " << i;
    // Searches the requests of the whole fleet, because a device's record shows just its latest
    // address. A forbidden one that was sent and then replaced would be missed above.
    for (const devsim::JournalEntry& e : m_fleet->journal()) {
        if (e.path != "SetNetBasicConfig")
            continue;
        EXPECT_EQ(e.body.find("198.18.0.255"), std::string::npos) << e.body;
        EXPECT_EQ(e.body.find("198.18.1.0<"), std::string::npos) << e.body;
    }
    EXPECT_TRUE(sent(10, "SetNetBasicConfig").empty());
    EXPECT_TRUE(rowSays(10, "IDCS_IP_RANGE_OVER"));
    EXPECT_EQ(m_fleet->device(10).ip, "127.0.0.20");
}

} // namespace

// ---- the page's slots: checks before anything is sent ----

namespace {

// Drives the window's slots, which check the input and the ticked rows before a batch starts,
// where the base fixture's tests call the workers directly. The PC's own address is replaced by a
// fixed one, so the conflict check does not depend on the machine.
class NetworkSlots : public NetworkBatch
{
protected:
    // Ticks the rows of the listed devices (only those).
    void tick(std::initializer_list<int> devices)
    {
        // The row is used without a null check, so rowsListed() must have succeeded first.
        for (const int i : devices)
            m_window->findDeviceItem(QString::fromStdString(m_fleet->device(i).mac))
                ->setCheckState(MainWindow::ColCheck, Qt::Checked);
    }

    bool nothingSent() const
    {
        // rfind with position 0 is a starts-with test: it catches SetNetBasicConfig and
        // SetIPV6Config alike, while other requests, such as reads, are allowed. It covers the
        // journal since the fleet started, so it is of use until a test's first successful change.
        for (const devsim::JournalEntry& e : m_fleet->journal())
            if (e.path.rfind("Set", 0) == 0 || e.path == "editNetCfg")
                return false;
        return true;
    }

    void SetUp() override
    {
        // The probe is global to the process, hence the reset in TearDown().
        zyn::setAdapterIpProbe([](std::string& ip) {
            ip = "198.18.0.5";
            return true;
        });
    }
    void TearDown() override
    {
        // The window is destroyed before the probe is cleared, so nothing in it can still ask for
        // the PC's address and get the real one.
        NetworkBatch::TearDown();
        zyn::setAdapterIpProbe({});
    }
};

TEST_F(NetworkSlots, TheIpv4SlotChecksTheRangeAndThePcsAddressThenSetsTheTickedDevices)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    ASSERT_TRUE(rowsListed());
    w.slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(zyn::test::kFleetPassword));
    zyn::apptest::confirmCredentialsFromNowOn(w);
    tick({0, 2});
    const QHostAddress mask = address("255.255.255.0");
    const QHostAddress gateway = address("198.18.0.254");

    w.slot_setIPv4(false, address("198.18.0.1"), address("198.18.0.1"), mask, gateway);
    w.slot_setIPv4(false, address("198.18.0.1"), address("198.18.0.9"), mask, gateway);
    w.slot_setIPv4(false, address("198.18.0.1"), address("198.18.0.3"), mask, address("0.0.0.0"));
    QString conflict = zyn::translated("IDS_ConflictWithLocalIP");
    conflict.replace(QStringLiteral("%1"), QStringLiteral("198.18.0.5"));
    EXPECT_EQ(zyn::apptest::boxTexts(),
              (QStringList{zyn::translated("IDCS_IP_RANGE_OVER"), conflict,
                           QStringLiteral("0") + zyn::translated("IDCS_ERROR_IP_ROUTE_INVALID")}));
    // Drained before looking, so that a batch started by mistake would have sent its requests by
    // now.
    ASSERT_TRUE(drainKeyOne());
    EXPECT_TRUE(nothingSent());

    zyn::apptest::boxTexts().clear();
    // Starts right after the PC's .5 and holds exactly as many addresses as there are ticked
    // devices, so it passes the same checks at their edge.
    w.slot_setIPv4(false, address("198.18.0.6"), address("198.18.0.7"), mask, gateway);
    ASSERT_TRUE(drainKeyOne());
    // Consecutive addresses in the tree's order (new rows go to the top).
    EXPECT_EQ((std::set<std::string>{m_fleet->device(0).ip, m_fleet->device(2).ip}),
              (std::set<std::string>{"198.18.0.6", "198.18.0.7"}));
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << zyn::apptest::boxTexts().join('|').toStdString();
    // Polled, because the window may learn of the batch's end a little after the worker's closure
    // has run.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return !w.isBatchBusy(); }, 5s));
}

TEST_F(NetworkSlots, Ipv6PrefixLengthsOutside1To128SendNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    ASSERT_TRUE(rowsListed());
    w.slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(zyn::test::kFleetPassword));
    // Devices are ticked and credentials given, so a refusal below comes from the values passed
    // and not from a missing choice.
    tick({0, 2});
    // The nearest values outside the valid range on either side. Each call shows its own box,
    // which is why the text is expected twice.
    for (const int prefix : {0, 129})
        w.slot_setIPv6(false, address("2001:db8::1"), address("2001:db8::3"), prefix,
                       address("2001:db8::fe"));
    // The prefix is valid here and the first address is IPv4, so the address check has to answer.
    w.slot_setIPv6(false, address("198.18.0.1"), address("2001:db8::3"), 64, address("2001:db8::fe"));
    EXPECT_EQ(zyn::apptest::boxTexts(), (QStringList{zyn::translated("IDS_InvalidSubnetPrefixLength"),
                                                     zyn::translated("IDS_InvalidSubnetPrefixLength"),
                                                     zyn::translated("IDS_InvalidIPv6")}));
    ASSERT_TRUE(drainKeyOne());
    EXPECT_TRUE(nothingSent());
    EXPECT_TRUE(sent(0, "SetIPV6Config").empty());
}

TEST_F(NetworkSlots, NoTickedDeviceIsSaidAndNothingSent)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(mixedFleet());
    ASSERT_TRUE(rowsListed());
    // DHCP needs no addresses, so the null ones cannot be the reason for the refusal; the missing
    // tick is.
    w.slot_setIPv4(true, QHostAddress(), QHostAddress(), QHostAddress(), QHostAddress());
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated("IDCS_CHOOSE_DEVICE")});
    ASSERT_TRUE(drainKeyOne());
    EXPECT_TRUE(nothingSent());
}

} // namespace
