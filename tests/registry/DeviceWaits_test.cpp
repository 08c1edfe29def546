// The waits of an upgrade: until a device's second address no longer clashes with another
// device's, and until a device comes back after a reboot.
#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchLog.h"
#include "SearchedFleet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using zyn::test::msSince;

// Gives a MAC in another letter case than the record's. The lambda takes unsigned char because
// std::tolower is undefined for negative values other than EOF.
std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A registry of records put in by the test (no network).
class Ip2Wait : public zyn::test::ScratchLog
{
protected:
    void SetUp() override
    {
        // The base class's SetUp is hidden by this override and has to be called by name.
        ScratchLog::SetUp();
        zyn::test::clearProgramSettings();
    }

    // Both records get the same ip1, so the tests also show that only a shared second address
    // counts as a clash.
    void add(const std::string& mac, const std::string& ip2)
    {
        auto r = std::make_shared<zyn::DeviceInfo>(mac.c_str());
        r->ip1 = "127.0.0.2";
        r->ip2 = ip2;
        ASSERT_TRUE(registry.addDevice(r, false));
    }

    zyn::DeviceManager registry;
};

const char* const kA = "02:5A:00:00:00:0A";
const char* const kB = "02:5A:00:00:00:0B";

} // namespace

// Mend: records without a second address share nothing; the wait used to last its whole time-out.
struct NoIp2Row
{
    const char* name;
    const char* ip2;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the row type;
// without it a failure prints the row's raw bytes.
void PrintTo(const NoIp2Row& row, std::ostream* os)
{
    *os << row.name;
}

const NoIp2Row kNoIp2Rows[] = {{"empty", ""}, {"all zero", "0.0.0.0"}};

// Adds the row parameter to the existing fixture, so add() and the registry work as in the plain
// tests.
class Ip2WaitWithoutSecondAddress : public Ip2Wait, public ::testing::WithParamInterface<NoIp2Row>
{};

TEST_P(Ip2WaitWithoutSecondAddress, IsTrueAtOnce)
{
    add(kA, GetParam().ip2);
    add(kB, GetParam().ip2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(registry.waitDeviceIp2Change(kA, 60, {}));
    // The bound is far below the 60 s passed in, yet leaves room for a slow machine.
    EXPECT_LT(msSince(start), 5000) << "the 60 s default must not run";
}

INSTANTIATE_TEST_SUITE_P(Rows, Ip2WaitWithoutSecondAddress, ::testing::ValuesIn(kNoIp2Rows),
                         zyn::test::RowName());

TEST_F(Ip2Wait, ClashThatStaysIsFalseAfterTheSettingsTimeout)
{
    // The setting is in seconds and takes precedence over the caller's value: 600 is passed below,
    // and the log shows 1s.
    zyn::test::setProgramSetting("CONFIG", "WaitIp2ChangeTimeout", "1");
    add(kA, "127.0.0.9");
    add(kB, "127.0.0.9");
    // The MAC is given in lower case while the record has upper case; the log lines repeat the
    // caller's spelling.
    EXPECT_FALSE(registry.waitDeviceIp2Change("02:5a:00:00:00:0a", 600, {}));
    EXPECT_TRUE(logged("wait ip2 change, mac: 02:5a:00:00:00:0a, timeout: 1s"));
    EXPECT_TRUE(logged("duplicate ip2(127.0.0.9), mac: 02:5a:00:00:00:0a"));
}

TEST_F(Ip2Wait, OwnRecordInAnotherLetterCaseIsNoClash)
{
    add(kA, "127.0.0.9");
    add(kB, "127.0.0.8");
    // Comparing MACs as plain text would take the device's own record for another one with the
    // same ip2, and the wait would run out.
    EXPECT_TRUE(registry.waitDeviceIp2Change("02:5a:00:00:00:0a", 60, {}));
    EXPECT_TRUE(logged("no duplicate ip2(127.0.0.9), mac: 02:5a:00:00:00:0a"));
}

struct KeyRow
{
    const char* name;
    const char* value;
};

void PrintTo(const KeyRow& row, std::ostream* os)
{
    *os << row.name;
}

// Values that must not replace the caller's time-out. Taken as they stand, they would leave no
// time to wait at all.
const KeyRow kKeepCallerRows[] = {{"zero", "0"}, {"negative", "-5"}};

class Ip2WaitKeepsCallerTimeout : public Ip2Wait, public ::testing::WithParamInterface<KeyRow>
{};

TEST_P(Ip2WaitKeepsCallerTimeout, WhenTheSettingIsNotAboveZero)
{
    zyn::test::setProgramSetting("CONFIG", "WaitIp2ChangeTimeout", GetParam().value);
    add(kA, "127.0.0.9");
    add(kB, "127.0.0.9");
    const auto start = std::chrono::steady_clock::now();
    // The clash stays, so the wait ends false after the caller's 1 s; the log line below shows
    // which time-out was used.
    EXPECT_FALSE(registry.waitDeviceIp2Change(kA, 1, {}));
    EXPECT_LT(msSince(start), 10000);
    EXPECT_TRUE(logged("timeout: 1s"));
}

INSTANTIATE_TEST_SUITE_P(Rows, Ip2WaitKeepsCallerTimeout, ::testing::ValuesIn(kKeepCallerRows),
                         zyn::test::RowName());

// Three ways to get false without waiting out the 60 s, each told apart by its own log line.
TEST_F(Ip2Wait, UnknownOrEmptyMacAndCancelAreFalse)
{
    add(kA, "127.0.0.9");
    add(kB, "127.0.0.9");
    EXPECT_FALSE(registry.waitDeviceIp2Change("", 60, {}));
    EXPECT_TRUE(logged("invalid device info"));
    EXPECT_FALSE(registry.waitDeviceIp2Change("02:5A:00:00:00:FF", 60, {}));
    EXPECT_TRUE(logged("no device, mac: 02:5A:00:00:00:FF"));
    std::atomic<int> calls{0};
    // The callback is asked again and again during the wait. The third answer is true, and the
    // count of exactly 3 shows that it is not asked once more after that.
    EXPECT_FALSE(registry.waitDeviceIp2Change(kA, 60, [&] { return ++calls >= 3; }));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(logged("canceled, mac: 02:5A:00:00:00:0A"));
}

// The record goes 200 ms into a 2 s wait. Its last known address still clashes with the other
// record, so the result is false; treating the lost record as one without an address would give
// true.
TEST_F(Ip2Wait, RecordGoneDuringTheWaitKeepsTheLastAddressAndLogsRarely)
{
    zyn::test::setProgramSetting("CONFIG", "WaitIp2ChangeTimeout", "2");
    add(kA, "127.0.0.9");
    add(kB, "127.0.0.9");
    std::thread remove([&] {
        std::this_thread::sleep_for(200ms);
        registry.removeDevice(kA, false);
    });
    EXPECT_FALSE(registry.waitDeviceIp2Change(kA, 60, {}));
    // Joined before the ASSERT below, which can leave the test early: destroying a thread that is
    // still joinable ends the program.
    remove.join();
    const std::string text = logText();
    const std::string line = std::string("no device, mac: ") + kA;
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    // The wait goes on for well over a second after the removal, so a line logged at each check
    // would show up again.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "at most once in 5 s";
}

// ---- against the search ----------------------------------------------------------------------

namespace {

class SearchedWaits : public zyn::test::SearchedFleetTest
{
protected:
    // Sets device i's second address and waits until the registry's record shows it.
    void setIp2(int i, const std::string& ip2)
    {
        // Only the simulated device is changed here; the registry learns of it through the search,
        // hence the wait that follows.
        fleet->modify(i, [&](devsim::DeviceState& d) { d.ip2 = ip2; });
        const std::string m = mac(i);
        ASSERT_TRUE(zyn::test::eventually(
            [&] {
                // The record can be missing for a moment while the search runs, so the pointer is
                // tested before ip2 is read.
                const zyn::DeviceInfoPtr r = registry.getDevice(m);
                return r && r->ip2 == ip2;
            },
            15s));
    }

    // Looks for a reboot entry under exactly this text, so callers pass the canonical spelling.
    bool watching(const std::string& mac) const { return registry.rebootWatch().contains(mac); }
};

} // namespace

TEST_F(SearchedWaits, Ip2ClashThatClearsIsTrue)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(2);
    zyn::test::setProgramSetting("CONFIG", "WaitIp2ChangeTimeout", "30");
    // Both records must show the shared address before the wait starts, or it would find no clash
    // and return at once.
    setIp2(0, "127.0.1.9");
    setIp2(1, "127.0.1.9");
    std::thread change([&] {
        std::this_thread::sleep_for(700ms);
        // Changes the device alone, without setIp2, so the waiting call has to notice the new
        // address by way of the search.
        fleet->modify(1, [](devsim::DeviceState& d) { d.ip2 = "127.0.1.10"; });
    });
    const auto start = std::chrono::steady_clock::now();
    const bool unique = registry.waitDeviceIp2Change(mac(0), 60, {});
    const int64_t took = msSince(start);
    change.join();
    EXPECT_TRUE(unique);
    EXPECT_GE(took, 700) << "the clash held until the search reported the change";
    EXPECT_TRUE(logged("no duplicate ip2(127.0.1.9), mac: " + mac(0)));
}

TEST_F(SearchedWaits, RebootIsGoneThenFound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    const std::string upper = mac(0);
    // Longer than three search passes: the search reports the device gone, then found again.
    fleet->reboot(0, 5);
    bool sawEntry = false;
    // The cancel callback serves as a probe here: it runs while the wait is under way, notes
    // whether the entry exists, and returns false to let the wait go on.
    const bool back = registry.waitDeviceReboot(lowerCase(upper), 30, [&] {
        sawEntry = sawEntry || watching(upper);
        return false;
    });
    EXPECT_TRUE(back);
    EXPECT_TRUE(sawEntry) << "the entry is kept under the canonical MAC";
    // The entry lives only as long as the wait.
    EXPECT_FALSE(watching(upper));
    EXPECT_TRUE(logged("device reboot, mac: " + upper));
}

TEST_F(SearchedWaits, UpdateOnlyIsNoRebootAndSettingReplacesTheTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    zyn::test::setProgramSetting("CONFIG", "WaitRebootTimeout", "3");
    const std::string m = mac(0);
    // A changed name makes the search report an update for a device that never went away, and that
    // must not pass for a reboot.
    fleet->modify(0, [](devsim::DeviceState& d) { d.devName = "renamed"; });
    const auto start = std::chrono::steady_clock::now();
    // The setting's 3 s replaces the 600 s given here.
    EXPECT_FALSE(registry.waitDeviceReboot(m, 600, {}));
    EXPECT_LT(msSince(start), 15000);
    EXPECT_EQ(registry.getDevice(m)->devName, "renamed") << "the update reached the table during the wait";
    EXPECT_FALSE(watching(m));
    EXPECT_TRUE(logged("wait device reboot, mac: " + m + ", timeout: 3s"));
    EXPECT_TRUE(logged("device not reboot, mac: " + m));
}

TEST_F(SearchedWaits, CancelledRebootWaitLeavesNoEntry)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    // No search from here on: on a loaded machine a device missing its passes is dropped and, found
    // again, marks the wait as a reboot before the cancel is asked a third time.
    registry.stopSearch();
    const std::string m = mac(0);
    std::atomic<int> calls{0};
    EXPECT_FALSE(registry.waitDeviceReboot(m, 30, [&] { return ++calls >= 3; }));
    // Leaving by cancel must clean up the entry just as a finished wait does.
    EXPECT_FALSE(watching(m));
    EXPECT_TRUE(logged("cancelled, mac: " + m));
}

// ---- a manually probed device ----------------------------------------------------------------

namespace {

// Here no search reports the device gone or found; the wait has to ask the device itself, which is
// why it takes a user and password.
class ManualRebootWait : public zyn::test::OperationsTest
{
protected:
    // Device records in the manual table, which lookups use.
    void startManual(int count)
    {
        zyn::test::clearProgramSettings();
        fleet = zyn::test::startFleet({.count = count});
        // Switched on before the records are added, so that lookups by MAC use the table they go
        // into.
        registry.setManualMode(1);
        for (int i = 0; i < fleet->count(); ++i)
            ASSERT_TRUE(registry.addDevice(recordOf(fleet->device(i)), true));
    }
};

} // namespace

TEST_F(ManualRebootWait, RebootingDeviceIsBackOnceItAnswers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startManual(1);
    // The restart lasts 2 s, well inside the 30 s time-out.
    fleet->reboot(0, 2);
    EXPECT_TRUE(
        registry.waitManualDeviceReboot(lowerCase(mac(0)), "admin", zyn::test::kFleetPassword, 30, {}));
    EXPECT_FALSE(fleet->rebooting(0)) << "the wait ended once the device was back";
}

TEST_F(ManualRebootWait, DeviceThatStaysDownIsFalseAfterTheSettingsTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startManual(1);
    zyn::test::setProgramSetting("CONFIG", "WaitRebootTimeout", "1");
    // The device refuses connections to the end of the test, so only the 1 s setting, not the 300
    // s argument, can end the wait.
    refuse(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(registry.waitManualDeviceReboot(mac(0), "admin", zyn::test::kFleetPassword, 300, {}));
    EXPECT_LT(msSince(start), 15000);
    EXPECT_TRUE(logged("wait device reboot, mac: " + mac(0) + ", timeout: 1s"));
    EXPECT_TRUE(logged("device not reboot, mac: " + mac(0)));
}

TEST_F(ManualRebootWait, UnknownDeviceAndCancelAreFalse)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startManual(1);
    // Ends with its own log line, as there is no record to take an address from.
    EXPECT_FALSE(registry.waitManualDeviceReboot("02:5A:00:FF:FF:FF", "admin", "x", 30, {}));
    EXPECT_TRUE(logged("not found device, mac: 02:5A:00:FF:FF:FF"));
    // Needed for the cancel check: a device that answers would end this wait as back before the
    // callback was asked a third time.
    refuse(0);
    std::atomic<int> calls{0};
    EXPECT_FALSE(registry.waitManualDeviceReboot(mac(0), "admin", zyn::test::kFleetPassword, 30,
                                                 [&] { return ++calls >= 3; }));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(logged("cancelled, mac: " + mac(0)));
}

// On a watch made before, an answer counts only once the device was seen gone since: the probe
// answers at once from a device that has not restarted (a manual record carries no boot time).
// Gone takes a silence as a restart gives (failed probes spanning the watch's kGoneSilenceMs): a
// device that refuses connects for a moment while it still writes its flash has not restarted.
struct ManualWatchRow
{
    const char* name;
    int rebootSeconds; // 0: no restart
    int refuseMs; // 0: no refusal; else connects refused this long from the wait's start
    // Expected both as the result of the wait and as the watch's seenGone().
    bool back;
};

void PrintTo(const ManualWatchRow& row, std::ostream* os)
{
    *os << row.name;
}

// The second row refuses for 1 s of a 3 s wait, so the device answers again before the time-out;
// that answer must still not count.
const ManualWatchRow kManualWatchRows[] = {
    {"still_up", 0, 0, false},
    {"refuses_for_a_moment", 0, 1000, false},
    {"restarts", 4, 0, true},
};

class ManualRebootWaitOnAWatch : public ManualRebootWait, public ::testing::WithParamInterface<ManualWatchRow>
{};

TEST_P(ManualRebootWaitOnAWatch, CountsAnAnswerOnceTheDeviceWasSeenGone)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startManual(1);
    // The rows expected to fail run their full time-out, so it is kept at 3 s; the restart takes 4
    // s and needs the longer one.
    zyn::test::setProgramSetting("CONFIG", "WaitRebootTimeout", GetParam().back ? "30" : "3");
    // Made before the restart is triggered, so that the silence falls within the watch.
    zyn::DeviceManager::RebootWatch watch(registry, mac(0));
    if (GetParam().rebootSeconds > 0)
        fleet->reboot(0, GetParam().rebootSeconds);
    if (GetParam().refuseMs > 0)
        refuse(0);
    // Runs beside the wait, which blocks this thread. In rows without a refusal it ends at once.
    std::thread answerAgain([&] {
        if (GetParam().refuseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().refuseMs));
            fleet->setRefuse(0, false);
        }
    });
    EXPECT_EQ(registry.waitManualDeviceReboot(watch, "admin", zyn::test::kFleetPassword, 300, {}),
              GetParam().back);
    // Joined before the ends of the fleet and the fixture, which the thread's lambda uses by
    // reference.
    answerAgain.join();
    // The flag has to agree with the result: a brief refusal must not set it, a restart must.
    EXPECT_EQ(watch.seenGone(), GetParam().back);
    EXPECT_FALSE(fleet->rebooting(0));
    if (!GetParam().back) {
        // The log tells this failure, a device that kept answering, from one that never came back.
        EXPECT_TRUE(logged("device still up, not yet seen gone, mac: " + mac(0)));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ManualRebootWaitOnAWatch, ::testing::ValuesIn(kManualWatchRows),
                         zyn::test::RowName());
