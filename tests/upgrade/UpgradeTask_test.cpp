// One device upgraded end to end against a simulated device: the blocks it receives, the states,
// progress values and result codes the task reports, and how each failure of the device ends.
// Every upgrade that reaches the reboot waits for the device's 10 s of silence (unless the search
// sees it back first), so the cases are separate tests that run side by side.
#include "UpgradeTaskFixture.h"

#include "common/Digest.h"
#include "common/IniFile.h"
#include "upgrade/UpgradeManager.h"

#include "../support/Listener.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

constexpr uint32_t kLogin = 0x101;
constexpr uint32_t kSoftwareBlock = 0xA02;
constexpr uint32_t kKernelBlock = 0x801;
constexpr std::size_t kPayload = 1050; // a first block of 60 bytes, then 99 of 10

uint32_t blockNumber(const devsim::DataCommand& c)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < c.body.size(); ++i)
        v |= uint32_t(static_cast<uint8_t>(c.body[i])) << (8 * i);
    return v;
}

} // namespace

TEST_F(UpgradeTaskRun, SoftwareUpgradeSendsHundredBlocksAndEndsUpgraded)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    const std::string package = makePackage(kPayload, PackageSoftware);
    auto task = makeTask(0, package);
    std::atomic<bool> markedDuring{false};
    std::thread watch([&] {
        while (task->state() != UpgradeTask::ResultUpgraded && reports.finished().empty()) {
            markedDuring = markedDuring || registry().isUpgrading(mac(0));
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_FALSE(registry().isUpgrading(mac(0)));
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    watch.join();

    EXPECT_TRUE(markedDuring.load());
    EXPECT_FALSE(registry().isUpgrading(mac(0))) << "unmarked at the end";
    EXPECT_EQ(reports.states(), (std::vector<int>{3, 12, 0}));
    EXPECT_EQ(reports.finished(), std::vector<int>{0});
    std::vector<int> rising;
    for (int p = 0; p <= 99; ++p)
        rising.push_back(p);
    EXPECT_EQ(reports.progress(), rising);

    const auto blocks = commands(0, kSoftwareBlock);
    ASSERT_EQ(blocks.size(), 100u);
    for (uint32_t k = 0; k < 100; ++k)
        EXPECT_EQ(blockNumber(blocks[k]), k + 1);
    EXPECT_EQ(blocks[0].body.size(), 4u + 60u);
    EXPECT_EQ(blocks[99].body.size(), 4u + 10u);
    EXPECT_EQ(receivedMd5(0), md5Hex(package.data(), kPayload, true)) << "the trailer is not sent";
    EXPECT_EQ(registry().getDevice(mac(0))->softwareVer, "5.2.0.1");
    const auto read = reports.read();
    ASSERT_EQ(read.size(), 1u) << "the version read is reported";
    EXPECT_EQ(read[0]->softwareVer, "5.2.0.1");
}

TEST_F(UpgradeTaskRun, KernelKindUses801AndComparesTheKernelVersion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    auto task = makeTask(0, makePackage(kPayload, PackageKernel), PackageKernel);
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    EXPECT_EQ(commands(0, kKernelBlock).size(), 100u);
    EXPECT_TRUE(commands(0, kSoftwareBlock).empty());
    const DeviceInfoPtr now = registry().getDevice(mac(0));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->kernelVer, "4.9.37.1");
    EXPECT_TRUE(logged("kernel version changed, version: 4.9.37.1"));
    const auto read = reports.read();
    ASSERT_EQ(read.size(), 1u) << "the version read is reported";
    EXPECT_EQ(read[0]->kernelVer, "4.9.37.1");
}

TEST_F(UpgradeTaskRun, DeviceThatDoesNotComeBackGives13)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    setProgramSetting("CONFIG", "WaitRebootTimeout", "3");
    setKnobs(0, [](devsim::DataKnobs& k) { k.upgradeRebootSeconds = 600; });
    auto task = makeTask(0, makePackage(kPayload, PackageKernel), PackageKernel);
    EXPECT_EQ(run(*task), UpgradeTask::ResultDeviceNotBack);
    EXPECT_TRUE(logged("device reboot failed"));
    EXPECT_TRUE(reports.read().empty()) << "no version read for a failure";
}

// ---- a restart with the same version ---------------------------------------------------------

// The same firmware flashed again: the version does not change, so only the search finding the
// device again with a new boot time tells that it restarted. A restart shorter than the 10 s of
// silence the offline wait asks for ends before that wait does (which says why it ended); one
// longer ends after it.
struct SameVersionRow
{
    const char* name;
    int rebootSeconds;
    const char* offlineWaitEnd;
};

void PrintTo(const SameVersionRow& row, std::ostream* os)
{
    *os << row.name;
}

const SameVersionRow kSameVersionRows[] = {
    {"back_within_the_offline_wait", 6, "device came back with a new boot time, ip: "},
    {"back_after_the_offline_wait", 20, "device offline, ip: "},
};

class SameVersionReboot : public UpgradeTaskRun, public ::testing::WithParamInterface<SameVersionRow>
{};

TEST_P(SameVersionReboot, IsSeenBackWithTheVersionUnchanged)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(); // passes every second: the device is listed gone after about 4 s
    setProgramSetting("CONFIG", "WaitRebootTimeout", "30");
    setKnobs(0, [](devsim::DataKnobs& k) {
        k.upgradeRebootSeconds = GetParam().rebootSeconds;
        k.upgradeKeepVersion = true;
    });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(*task), UpgradeTask::ResultVersionUnchanged);
    EXPECT_TRUE(logged("device reboot, version not changed, mac: " + mac(0)));
    EXPECT_TRUE(logged(GetParam().offlineWaitEnd));
    EXPECT_FALSE(logged("cancelled, ip: ")) << "the offline wait was not cancelled";
    EXPECT_LT(msSince(start), 50000) << "the run does not wait out the offline wait's 60 s";
    EXPECT_FALSE(registry().rebootWatch().contains(mac(0))) << "the watch ends with the task";
}

INSTANTIATE_TEST_SUITE_P(Rows, SameVersionReboot, ::testing::ValuesIn(kSameVersionRows), RowName());

// A device the search drops and finds again after it took the last block, while it still writes
// its flash (its search answers paused), has not restarted: its boot time is the one it had. The
// task waits for the real restart (20 s away), with a new version or the same.
struct ListedAgainRow
{
    const char* name;
    bool keepVersion;
    int result;
};

void PrintTo(const ListedAgainRow& row, std::ostream* os)
{
    *os << row.name;
}

const ListedAgainRow kListedAgainRows[] = {
    {"new_version", false, UpgradeTask::ResultUpgraded},
    {"same_version", true, UpgradeTask::ResultVersionUnchanged},
};

class ListedAgainBeforeTheRestart : public UpgradeTaskRun,
                                    public ::testing::WithParamInterface<ListedAgainRow>
{};

TEST_P(ListedAgainBeforeTheRestart, WaitsForTheRestart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(); // passes every second: three missed passes and the device is listed gone
    setProgramSetting("CONFIG", "WaitRebootTimeout", "60");
    // The flash outlasts the drop and the listing again (about 5 s) by far.
    setKnobs(0, [](devsim::DataKnobs& k) {
        k.upgradeFlashMs = 12000;
        k.upgradeRebootSeconds = 20;
        k.upgradeKeepVersion = GetParam().keepVersion;
    });
    const std::time_t bootBefore = fleet->device(0).bootTime;
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    std::atomic<int> result{-100};
    std::thread runner([&] { result = run(*task); });

    const bool taken = lastBlockTaken(60s);
    EXPECT_TRUE(taken);
    if (taken) {
        fleet->setSearchPaused(0, true);
        EXPECT_TRUE(eventually([&] { return registry().getDevice(mac(0)) == nullptr; }, 20s));
        fleet->setSearchPaused(0, false);
        EXPECT_TRUE(eventually([&] { return registry().getDevice(mac(0)) != nullptr; }, 20s));
        EXPECT_FALSE(fleet->rebooting(0));
        EXPECT_EQ(fleet->device(0).bootTime, bootBefore) << "listed again before the restart";
    }
    runner.join();

    EXPECT_EQ(result.load(), GetParam().result);
    EXPECT_NE(fleet->device(0).bootTime, bootBefore) << "the task ended after the restart";
    EXPECT_FALSE(fleet->rebooting(0));
    EXPECT_TRUE(logged("device offline, ip: ")) << "the listing did not end the offline wait";
}

INSTANTIATE_TEST_SUITE_P(Rows, ListedAgainBeforeTheRestart, ::testing::ValuesIn(kListedAgainRows), RowName());

// ---- how a device's failures end the task --------------------------------------------------

struct FailureRow
{
    const char* name;
    void (*knobs)(devsim::DataKnobs&);
    int result;
    std::size_t logins;
};

void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

const FailureRow kFailureRows[] = {
    {"error_1_at_block_5", [](devsim::DataKnobs& k) { k.upgradeErrorBlock = 5; }, 9, 1},
    {"other_error_at_block_5",
     [](devsim::DataKnobs& k) {
         k.upgradeErrorBlock = 5;
         k.upgradeError = 3;
     },
     10, 1},
    {"stall_after_block_1", [](devsim::DataKnobs& k) { k.upgradeStallAfter = 1; }, 14, 1},
    {"drop_at_block_50", [](devsim::DataKnobs& k) { k.upgradeDropBlock = 50; }, 11, 1},
    {"unchanged_version", [](devsim::DataKnobs& k) { k.upgradeKeepVersion = true; }, 15, 1},
};

class UpgradeFailure : public UpgradeTaskRun, public ::testing::WithParamInterface<FailureRow>
{};

TEST_P(UpgradeFailure, EndsWithItsCode)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    setKnobs(0, GetParam().knobs);
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), GetParam().result);
    EXPECT_EQ(reports.finished(), std::vector<int>{GetParam().result});
    EXPECT_EQ(commands(0, kLogin).size(), GetParam().logins);
    EXPECT_FALSE(registry().isUpgrading(mac(0)));
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeFailure, ::testing::ValuesIn(kFailureRows), RowName());

// All 100 blocks went out, so the reboot phase follows the time-out; the device that never
// reboots keeps the time-out's code.
TEST_F(UpgradeTaskRun, SilenceAfterBlock100Gives14)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    quickRebootPhase();
    setKnobs(0, [](devsim::DataKnobs& k) { k.upgradeSilentAtEnd = true; });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), UpgradeTask::ResultTimedOut);
    EXPECT_EQ(reports.states(), (std::vector<int>{3, 12, 14}));
    EXPECT_TRUE(logged("100 times wait timeout"));
}

TEST_F(UpgradeTaskRun, WrongPasswordGives8AfterExactlyTwoLogins)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    fleet->setWrongPassword(0, true);
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), UpgradeTask::ResultWrongCredentials);
    EXPECT_EQ(commands(0, kLogin).size(), 2u);
    EXPECT_TRUE(commands(0, kSoftwareBlock).empty());
}

TEST_F(UpgradeTaskRun, RefusedPackageGives2AfterOneAttempt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware, false, 0x9999));
    EXPECT_EQ(run(*task), UpgradeTask::ResultPackageRefused);
    EXPECT_EQ(commands(0, kLogin).size(), 1u);
    EXPECT_TRUE(commands(0, kSoftwareBlock).empty());
}

TEST_F(UpgradeTaskRun, Error22WaitsForTheUpgradeModeThenLogsInWithTheFlag)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    setKnobs(0, [](devsim::DataKnobs& k) {
        k.upgradeErrorBlock = 3;
        k.upgradeError = 22;
    });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    EXPECT_TRUE(reports.hasState(UpgradeTask::StateWaitingUpgradeMode));
    const auto logins = commands(0, kLogin);
    ASSERT_GE(logins.size(), 2u);
    EXPECT_EQ(logins.front().body[111] & 1, 0);
    EXPECT_EQ(logins.back().body[111] & 1, 1) << "the login after the upgrade-mode reboot carries the flag";
}

// Mend: after the upgrade-mode reboot a fresh deadline of WaitUpgradeModeTimeout applies, so a
// device that then never takes a connection still ends the task.
TEST_F(UpgradeTaskRun, DeviceUnreachableInItsUpgradeModeStillEndsTheTask)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    setProgramSetting("CONFIG", "WaitUpgradeModeTimeout", "20");
    setKnobs(0, [](devsim::DataKnobs& k) {
        k.upgradeErrorBlock = 3;
        k.upgradeError = 22;
    });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    std::thread refuseAfterReboot([&] {
        if (eventually([&] { return reports.hasState(UpgradeTask::StateWaitingUpgradeMode); }, 60s)
            && eventually([&] { return fleet->rebooting(0); }, 60s)
            && eventually([&] { return !fleet->rebooting(0); }, 60s))
            fleet->setRefuse(0, true);
    });
    const auto start = std::chrono::steady_clock::now();
    const int result = run(*task);
    refuseAfterReboot.join();
    EXPECT_EQ(result, UpgradeTask::ResultNoConnection);
    EXPECT_LT(msSince(start), 120000);
}

TEST_F(UpgradeTaskRun, CancelMidTransferGivesMinus1AndNoBlockFollows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    std::thread cancel([&] {
        eventually([&] { return commands(0, kSoftwareBlock).size() >= 20; }, 60s);
        task->cancel();
    });
    EXPECT_EQ(run(*task), UpgradeTask::ResultCancelled);
    cancel.join();
    const std::size_t sent = commands(0, kSoftwareBlock).size();
    EXPECT_LT(sent, 100u);
    std::this_thread::sleep_for(300ms);
    // Each block waits for the device's progress before the next goes, so at most the one still on
    // the wire when the task stopped may reach a device that lags (seen under load); no other.
    EXPECT_LE(commands(0, kSoftwareBlock).size(), sent + 1);
    EXPECT_EQ(reports.finished(), std::vector<int>{-1});
}

// ---- a recorder ----------------------------------------------------------------------------

TEST_F(UpgradeTaskRun, RecorderTakesTheWholePackageInPacketsThenReboots)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    modifyAndWait(
        0, [](devsim::DeviceState& d) { d.model = "DVR"; },
        [](const DeviceInfo& r) { return r.productModel == "DVR"; });
    const std::string package = "no checks for recorders: any bytes at all, " + std::string(2000, 'r');
    auto task = makeTask(0, package);
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    EXPECT_EQ(commands(0, 0xA01).size(), 1u);
    const auto packets = commands(0, 0xA02);
    ASSERT_EQ(packets.size(), 100u);
    const BlockPlan plan = splitBlocks(package.size());
    for (int k = 1; k <= 100; ++k)
        EXPECT_EQ(packets[static_cast<std::size_t>(k - 1)].body.size() + 16, plan.length(k) + 28);
    EXPECT_EQ(commands(0, 0xA05).size(), 1u);
    EXPECT_EQ(receivedMd5(0), md5HexOfString(package, true));
    EXPECT_TRUE(reports.hasState(UpgradeTask::StateWaitingReboot));
}

TEST_F(UpgradeTaskRun, RecorderRefusingABlockGives1)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    modifyAndWait(
        0, [](devsim::DeviceState& d) { d.model = "DVR"; },
        [](const DeviceInfo& r) { return r.productModel == "DVR"; });
    setKnobs(0, [](devsim::DataKnobs& k) { k.recorderUpgradeReply = 0x000A0003; });
    setProgramSetting("CONFIG", "TryUpgradeTimeout", "2");
    auto task = makeTask(0, std::string(500, 'r'));
    EXPECT_EQ(run(*task), UpgradeTask::ResultTransferFailed);
    EXPECT_EQ(commands(0, 0xA02).size(), commands(0, 0xA01).size()) << "one packet per attempt";
    EXPECT_TRUE(commands(0, 0xA05).empty());
}

// ---- production mode -----------------------------------------------------------------------

TEST_F(UpgradeTaskRun, ProductionModeRefusesFactorySoftware)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    modifyAndWait(
        0, [](devsim::DeviceState& d) { d.devName = "factory-7"; },
        [](const DeviceInfo& r) { return r.devName == "factory-7"; });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    task->setProductionMode(true);
    EXPECT_EQ(run(*task), UpgradeTask::ResultFactorySoftware);
    EXPECT_TRUE(commands(0, kLogin).empty());
}

TEST_F(UpgradeTaskRun, ProductionModeStartsANewProtocolDeviceWithA01)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    setKnobs(0, [](devsim::DataKnobs& k) { k.upgradeStallAfter = 1; });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    task->setProductionMode(true);
    EXPECT_EQ(run(*task), UpgradeTask::ResultTimedOut);
    const long start = firstIndexOf(0, 0xA01);
    ASSERT_GE(start, 0);
    EXPECT_LT(start, firstIndexOf(0, kSoftwareBlock));
}

TEST_F(UpgradeTaskRun, ProductionModeSwitchesAnOldDeviceIntoUpgradeModeBeforeTheLastBlock)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched({.count = 1, .versions = {"5.1.0"}});
    quickRebootPhase();
    setKnobs(0, [](devsim::DataKnobs& k) { k.upgradeSilentAtEnd = true; });
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware, true));
    task->setProductionMode(true);
    EXPECT_EQ(run(*task), UpgradeTask::ResultTimedOut);
    EXPECT_TRUE(commands(0, 0xA01).empty()) << "old-protocol devices get no start command";
    const auto all = devsim::dataCommands(fleet->journal(), 0);
    std::vector<std::string> tail;
    for (const auto& c : all)
        if (c.code == 0xA06 || (c.code == kSoftwareBlock && blockNumber(c) >= 99))
            tail.push_back(c.code == 0xA06 ? "mode" : std::to_string(blockNumber(c)));
    EXPECT_EQ(tail, (std::vector<std::string>{"99", "mode", "100"}));
}

// ---- the manual table ----------------------------------------------------------------------

TEST_F(UpgradeTaskRun, ManuallyFoundDeviceIsUpgradedWithTheManualRebootWait)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    shortSettings();
    fleet = startFleet({.count = 1});
    registry().setManualMode(1);
    ASSERT_EQ(registry().RefreshManualDevice(mac(0), fleet->device(0).loopback, fleet->device(0).httpPort,
                                             false, "admin", kFleetPassword),
              0);
    ASSERT_TRUE(registry().getDevice(mac(0)));
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    EXPECT_EQ(registry().getDevice(mac(0))->softwareVer, "5.2.0.1");
    EXPECT_FALSE(registry().isSearchStarted());
}

// The offline wait gives up (after 2 s here) while the device still writes its flash: the probe
// of the manual table answers at once, yet the device has not restarted. Its answer counts once
// the device was seen gone.
TEST_F(UpgradeTaskRun, ManualDeviceStillFlashingAfterTheOfflineWaitIsWaitedFor)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_NO_FATAL_FAILURE(startManualFlashingDevice("2000"));
    const std::time_t bootBefore = fleet->device(0).bootTime;
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    EXPECT_EQ(run(*task), UpgradeTask::ResultUpgraded);
    EXPECT_NE(fleet->device(0).bootTime, bootBefore) << "the task ended after the restart";
    EXPECT_TRUE(logged("device not offline, ip: "));
    EXPECT_TRUE(logged("device still up, not yet seen gone, mac: " + mac(0)));
}

// Half a second after it took the last block, while it still writes its flash, the device refuses
// connects for a moment (1.3 s); the offline wait gives up (after 4 s here) before the flash ends.
// That moment is no restart: the task waits for the real one and ends with the new version.
TEST_F(UpgradeTaskRun, ManualDeviceRefusingForAMomentWhileItFlashesIsWaitedFor)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_NO_FATAL_FAILURE(startManualFlashingDevice("4000"));
    const std::time_t bootBefore = fleet->device(0).bootTime;
    auto task = makeTask(0, makePackage(kPayload, PackageSoftware));
    std::atomic<int> result{-100};
    std::thread runner([&] { result = run(*task); });

    const bool taken = lastBlockTaken(60s);
    EXPECT_TRUE(taken);
    if (taken) {
        std::this_thread::sleep_for(500ms);
        fleet->setRefuse(0, true);
        std::this_thread::sleep_for(1300ms);
        fleet->setRefuse(0, false);
        EXPECT_FALSE(fleet->rebooting(0)) << "the refusal ended before the restart";
    }
    runner.join();

    EXPECT_EQ(result.load(), UpgradeTask::ResultUpgraded);
    EXPECT_NE(fleet->device(0).bootTime, bootBefore) << "the task ended after the restart";
    const DeviceInfoPtr now = registry().getDevice(mac(0));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->softwareVer, "5.2.0.1");
    EXPECT_TRUE(logged("device not offline, ip: "));
}

// ---- stopping a run ------------------------------------------------------------------------

struct StopRow
{
    const char* name;
    bool duringReboot;
};

void PrintTo(const StopRow& row, std::ostream* os)
{
    *os << row.name;
}

const StopRow kStopRows[] = {{"mid_transfer", false}, {"mid_reboot_wait", true}};

class UpgradeStop : public UpgradeTaskRun, public ::testing::WithParamInterface<StopRow>
{};

TEST_P(UpgradeStop, RequestStopEndsTheRunWithinSeconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched();
    UpgradeManager manager;
    manager.addListener(&reports);
    manager.submit(makeTask(0, makePackage(kPayload, PackageSoftware)));
    ASSERT_TRUE(manager.start());
    if (GetParam().duringReboot)
        ASSERT_TRUE(eventually([&] { return reports.hasState(UpgradeTask::StateWaitingReboot); }, 60s));
    else
        ASSERT_TRUE(eventually([&] { return commands(0, kSoftwareBlock).size() >= 10; }, 60s));
    const auto start = std::chrono::steady_clock::now();
    manager.requestStop();
    manager.stop();
    EXPECT_LT(msSince(start), 5000);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(reports.finished().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeStop, ::testing::ValuesIn(kStopRows), RowName());

// ---- the process-wide manager at exit ------------------------------------------------------

namespace {

std::atomic<bool> g_waitStarted{false};
std::atomic<bool> g_waitEnded{false};

// What a task does in its reboot phase while the manual table is in use: HTTP probes.
class ManualRebootTask final : public UpgradeTask
{
public:
    using UpgradeTask::UpgradeTask;

protected:
    int doTask() override
    {
        g_waitStarted.store(true);
        DeviceManager::instance().waitManualDeviceReboot(mac(), "admin", "x", 60,
                                                         [this] { return isCancelled(); });
        g_waitEnded.store(true);
        return ResultCancelled;
    }
};

// Registered before the manager's first start, so it runs after the manager's exit hook.
void checkRebootWaitEndedAtExit()
{
    if (!g_waitEnded.load())
        std::_Exit(3);
}

} // namespace

// The manager's exit hook stops a task that is inside an HTTP request, so the HTTP library, started
// before the hook, is still there when the request ends.
TEST(UpgradeTaskExit, ManualRebootWaitUnderWayEndsBeforeTheHttpLibraryGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A host that accepts the connection and never answers: the probe waits for its time-out.
            const Listening silent = listenTcp("127.0.0.1", 0);
            DeviceManager& registry = DeviceManager::instance();
            registry.setManualMode(1);
            auto record = std::make_shared<DeviceInfo>("02:5A:00:00:00:31");
            record->ip1 = "127.0.0.1";
            record->httpPort = silent.port;
            record->https = true;
            registry.addDevice(record, true);
            (void)IniFile::programIni();
            std::atexit(checkRebootWaitEndedAtExit);
            UpgradeManager& manager = UpgradeManager::instance();
            manager.submit(std::make_shared<ManualRebootTask>(record->mac));
            manager.start();
            while (!g_waitStarted.load())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(200ms); // the first probe is in flight
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace zyn::test
