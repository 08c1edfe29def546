// The manual range search against simulated devices: what a scan finds, the probe's result codes,
// the credentials it keeps from hosts that only challenge, and the manager's batches.
#include "registry/DeviceManager.h"
#include "registry/DeviceProbe.h"

#include "platform/TextCore.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "ManSearchFixture.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

TEST_F(ManSearchTest, RefreshManualDeviceAddsTheCameraToTheManualTable)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    registry.removeDevice(mac(0), false);

    EXPECT_EQ(registry.RefreshManualDevice("", address(0), 80, false, "admin", kFleetPassword), 0);

    const DeviceInfoPtr record = registry.getDevice(mac(0));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ip1, address(0));
    EXPECT_EQ(record->productSeries, kDeviceTypeIpc);
    EXPECT_EQ(record->softBuildDate, 20240318); // devsim writes "2024-03-18"
    EXPECT_EQ(record->versionFlag, 1); // a new-protocol device sends UIStyle
    EXPECT_EQ(record->activated, 1);
    EXPECT_EQ(record->dataPort, fleet->device(0).dataPort);
    EXPECT_FALSE(record->https);
}

TEST_F(ManSearchTest, ScanOfTheWholeRangeFindsExactlyTheDevices)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 10});
    for (int a = 1; a <= 254; ++a)
        manager->addTask("127.0.0." + std::to_string(a), 80, "admin", kFleetPassword, false, false);
    ASSERT_EQ(manager->taskCount(), 254u);

    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(eventually([&] { return finished.load() == 1; }, 60s));

    EXPECT_EQ(registry.getDeviceCount(), 10u);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(registry.getDevice(mac(i))) << address(i);
        EXPECT_EQ(listener.count("result", address(i)), 0u) << address(i);
        EXPECT_EQ(listener.count("started", address(i)), 1u) << address(i);
    }
    EXPECT_EQ(listener.count("result"), 244u);
    EXPECT_EQ(
        listener.reports.count([](const SearchReport& r) { return r.kind == "result" && r.value != 5; }), 0u);
    EXPECT_EQ(listener.count("running"), 0u); // the manager does not pass it on
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->taskCount(), 254u); // tasks stay listed after they ran
}

// The recorders devsim serves, an NVR and a DVR with the models it gives them, answer both requests
// as a camera does: the scan lists the camera beside them and leaves both out as recorders.
TEST_F(ManSearchTest, ScanLeavesOutTheSimulatedRecordersOfEitherKind)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 3, .types = {"Zyn_IPC", "Zyn_NVR", "Zyn_DVR"}});
    for (int i = 0; i < 3; ++i)
        manager->addTask(address(i), 80, "admin", kFleetPassword, false, false);
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(eventually([&] { return finished.load() == 1; }, 30s));

    EXPECT_TRUE(registry.getDevice(mac(0))) << "the camera";
    for (int i = 1; i < 3; ++i) {
        const devsim::DeviceState d = fleet->device(i);
        EXPECT_FALSE(registry.getDevice(mac(i))) << d.type << " " << d.model;
        EXPECT_EQ(listener.reports.count([&](const SearchReport& r) {
            return r.kind == "result" && r.address == d.loopback && r.value == kProbeRecorder;
        }),
                  1u)
            << d.type << " " << d.model;
    }
}

// ---- result codes --------------------------------------------------------------------------

struct CodeRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> setUp;
    int code;
};
void PrintTo(const CodeRow& row, std::ostream* os)
{
    *os << row.name;
}

void overrideApi(devsim::Fleet& f, const char* api, int status, const char* body)
{
    f.setApiOverride(0, api, status, body ? std::optional<std::string>(body) : std::nullopt);
}

const CodeRow kCodeRows[] = {
    {"camera", [](devsim::Fleet&) {}, kProbeAdded},
    {"refused", [](devsim::Fleet& f) { f.setRefuse(0, true); }, kProbeNotOurs},
    {"load info 404", [](devsim::Fleet& f) { overrideApi(f, "GetLoadInfo", 404, nullptr); }, kProbeNotOurs},
    {"load info not XML", [](devsim::Fleet& f) { overrideApi(f, "GetLoadInfo", 200, "<html"); },
     kProbeNotOurs},
    {"load info without config",
     [](devsim::Fleet& f) { overrideApi(f, "GetLoadInfo", 200, "<other><loadInfo/></other>"); },
     kProbeNotOurs},
    {"load info without loadInfo",
     [](devsim::Fleet& f) { overrideApi(f, "GetLoadInfo", 200, "<config><netPort>9008</netPort></config>"); },
     kProbeNotOurs},
    {"load info challenged", [](devsim::Fleet& f) { overrideApi(f, "GetLoadInfo", 401, nullptr); },
     kProbeNotOurs},
    {"wrong password", [](devsim::Fleet& f) { f.setWrongPassword(0, true); }, kProbeUnauthorized},
    {"device info 500", [](devsim::Fleet& f) { overrideApi(f, "GetDeviceInfo", 500, nullptr); },
     kProbeDeviceInfoFailed},
    {"recorder", [](devsim::Fleet& f) { f.modify(0, [](devsim::DeviceState& d) { d.model = "NVR308-P"; }); },
     kProbeRecorder},
    {"prefix with a 9 is a camera",
     [](devsim::Fleet& f) { f.modify(0, [](devsim::DeviceState& d) { d.model = "NVC9x"; }); }, kProbeAdded},
    {"device info without mac",
     [](devsim::Fleet& f) {
         overrideApi(f, "GetDeviceInfo", 200,
                     "<config><deviceInfo><model>IPC-1</model></deviceInfo></config>");
     },
     kProbeAdded},
};

class ProbeCodeTable : public ManSearchTest, public ::testing::WithParamInterface<CodeRow>
{};

TEST_P(ProbeCodeTable, TaskAndRefreshAgree)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    GetParam().setUp(*fleet);
    if (std::string(GetParam().name) == "refused") {
        ASSERT_TRUE(eventually([&] { return !accepts(0); }, 5s));
    }

    EXPECT_EQ(probe(address(0)), GetParam().code);
    const int expectedResults = GetParam().code == kProbeAdded ? 0 : 1;
    EXPECT_EQ(listener.count("result"), static_cast<size_t>(expectedResults));
    for (const SearchReport& r : listener.reports.all())
        EXPECT_EQ(r.mac, "") << r.kind;
    EXPECT_EQ(registry.RefreshManualDevice("", address(0), 80, false, "admin", kFleetPassword),
              GetParam().code == kProbeAdded ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProbeCodeTable, ::testing::ValuesIn(kCodeRows), RowName());

TEST_F(ManSearchTest, ReplyWithoutMacCountsAsFoundThoughTheTableRefusesIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    overrideApi(*fleet, "GetDeviceInfo", 200,
                "<config><deviceInfo><model>IPC-1</model></deviceInfo></config>");

    EXPECT_EQ(registry.RefreshManualDevice("", address(0), 80, false, "admin", kFleetPassword), 0);
    EXPECT_EQ(registry.getDeviceCount(), 0u);
}

TEST_F(ManSearchTest, FullRegistryEndsTheProbeBeforeAnyRequest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    for (int i = 0; i < static_cast<int>(kProbeMaxDevices); ++i) {
        auto r = std::make_shared<DeviceInfo>();
        char text[18];
        std::snprintf(text, sizeof text, "02:77:00:00:%02X:%02X", i >> 8, i & 0xFF);
        r->mac = text;
        ASSERT_TRUE(registry.addDevice(r, true));
    }

    EXPECT_EQ(probe(address(0)), kProbeTableFull);
    EXPECT_EQ(listener.count("result", address(0)), 1u);
    EXPECT_TRUE(requests(0).empty());
}

// A host that challenges the first request must not see the user's credentials: the probe asks
// it without them and stops at the challenge.
TEST_F(ManSearchTest, HostThatChallengesTheFirstRequestNeverSeesCredentials)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    overrideApi(*fleet, "GetLoadInfo", 401, nullptr);
    fleet->setBasicOnly(0, true);

    EXPECT_EQ(probe(address(0)), kProbeNotOurs);
    EXPECT_EQ(registry.RefreshManualDevice("", address(0), 80, false, "admin", kFleetPassword), -1);

    const auto seen = requests(0);
    ASSERT_FALSE(seen.empty());
    for (const devsim::JournalEntry& e : seen) {
        EXPECT_EQ(e.path, "GetLoadInfo");
        for (const auto& header : e.headers)
            EXPECT_FALSE(platform::equalsIgnoreCase(header.first, "Authorization")) << header.second;
    }
}

TEST_F(ManSearchTest, ProbeOverHttpsKeepsTheFlagInTheRecord)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1, .https = true});

    EXPECT_EQ(registry.RefreshManualDevice("", address(0), 443, true, "admin", kFleetPassword), 0);
    const DeviceInfoPtr record = registry.getDevice(mac(0));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->https);
    EXPECT_EQ(record->httpPort, 443);
    // The next refresh passes the record's flag and port back in.
    EXPECT_EQ(registry.RefreshManualDevice(record->mac, record->ip1, record->httpPort, record->https, "admin",
                                           kFleetPassword),
              0);
}

TEST_F(ManSearchTest, HangingDeviceEndsOnlyItsOwnTaskAfterTheTimeOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 3});
    fleet->setHang(1, true);
    for (int i = 0; i < 3; ++i)
        manager->addTask(address(i), 80, "admin", kFleetPassword, false, false);

    Reports<int64_t> added;
    registry.setAddedListener([&](const DeviceInfoPtr&) { added.add(steadyMs()); });

    const int64_t start = steadyMs();
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(eventually([&] { return finished.load() == 1; }, 30s));
    registry.setAddedListener(nullptr);

    const auto results = listener.reports.all();
    ASSERT_EQ(listener.count("result"), 1u);
    for (const SearchReport& r : results) {
        if (r.kind != "result")
            continue;
        EXPECT_EQ(r.address, address(1));
        EXPECT_EQ(r.value, kProbeNotOurs);
        EXPECT_GE(r.atMs - start, kProbeTimeoutMs - 200);
        for (const int64_t at : added.all())
            EXPECT_LT(at, r.atMs); // the other two did not wait for it
    }
    EXPECT_TRUE(registry.getDevice(mac(0)));
    EXPECT_TRUE(registry.getDevice(mac(2)));
}

// ---- the manager's lists and batches --------------------------------------------------------

TEST_F(ManSearchTest, SameAddressQueuedTwiceLeavesOneTaskAndCancelsTheFirst)
{
    const auto first = manager->addTask("host.example", 80, "u", "p", false, false);
    const auto second = manager->addTask("HOST.Example", 81, "u", "p", true, false);

    ASSERT_TRUE(first && second);
    EXPECT_EQ(manager->taskCount(), 1u);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    EXPECT_EQ(manager->findTask("host.EXAMPLE"), second);
    EXPECT_EQ(second->listener(), manager.get());
    EXPECT_EQ(second->name(), " ");
    EXPECT_EQ(second->mac(), "HOST.Example");

    EXPECT_EQ(manager->removeTask("host.example"), second);
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(manager->taskCount(), 0u);
    EXPECT_EQ(manager->queueTask(nullptr), nullptr);
}

TEST_F(ManSearchTest, CancelTasksEmptiesTheListAndCancelsEveryTask)
{
    const auto a = manager->addTask("127.0.0.2", 80, "u", "p", false, false);
    const auto b = manager->addTask("127.0.0.3", 80, "u", "p", false, false);

    manager->cancelTasks();

    EXPECT_EQ(manager->taskCount(), 0u);
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
}

TEST_F(ManSearchTest, StartOnAnEmptyListFiresNoFinishedCallback)
{
    ASSERT_TRUE(manager->start());
    EXPECT_FALSE(manager->isRunning());
    manager->stop();
    EXPECT_EQ(finished.load(), 0);
}

TEST_F(ManSearchTest, ListenerAddedTwiceHearsOnceAndNotAfterRemoval)
{
    ZYN_RUN_IN_PRIVATE_NETNS(); // 127.0.0.1 of the test's own namespace: nothing listens there
    manager->addListener(&listener); // listed already by the fixture
    manager->addTask("127.0.0.1", 80, "admin", kFleetPassword, false, false);
    manager->start();
    ASSERT_TRUE(eventually([&] { return finished.load() == 1; }, 10s));
    EXPECT_EQ(listener.count("started"), 1u);
    EXPECT_EQ(listener.count("result"), 1u);

    manager->removeListener(&listener);
    finished = 0;
    manager->start();
    ASSERT_TRUE(eventually([&] { return finished.load() == 1; }, 10s));
    EXPECT_EQ(listener.count("started"), 1u);
}

// Stopping in the middle of a batch waits for the probes under way and drops the rest: hung
// devices hold all 32 workers, the jobs queued behind them are never probed. That holds only while
// no hung probe has timed out (5 s after it began) when stop() comes; a machine too loaded to start
// 32 probes and call stop() within that time voids the attempt, which is run again.
TEST_F(ManSearchTest, StopWaitsForRunningProbesAndDropsQueuedOnes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    constexpr int kDevices = 40;
    constexpr int kAttempts = 3;
    fleet = startFleet({.count = kDevices});
    for (int i = 0; i < kDevices; ++i) {
        fleet->setHang(i, true);
        manager->addTask(address(i), 80, "admin", kFleetPassword, false, false);
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        listener.reports.clear();
        fleet->clearJournal();
        finished = 0;
        ASSERT_TRUE(manager->start());
        ASSERT_TRUE(eventually([&] { return listener.count("started") >= 32; }, 30s));
        const bool running = manager->isRunning(); // read first: a batch that ended had a result
        const bool probeEndedFirst = listener.count("result") > 0;

        manager->stop();

        if (probeEndedFirst && attempt < kAttempts) {
            std::fprintf(stderr, "attempt %d void: a probe timed out before stop() was called\n", attempt);
            continue;
        }
        ASSERT_FALSE(probeEndedFirst) << "no attempt stopped the batch before a probe timed out";
        EXPECT_TRUE(running);
        EXPECT_FALSE(manager->isRunning());
        const size_t started = listener.count("started");
        EXPECT_LT(started, static_cast<size_t>(kDevices)); // queued jobs were dropped
        EXPECT_EQ(listener.count("result"), started); // every running probe completed before stop returned
        EXPECT_EQ(finished.load(), 0); // the batch never finished
        size_t asked = 0;
        for (int i = 0; i < kDevices; ++i)
            asked += requests(i).empty() ? 0 : 1;
        EXPECT_EQ(asked, started);
        return;
    }
}

// The last probe ends while stop() waits for it: the job that ended it reports the batch's end,
// and stop() does not report it a second time. stop() cancels the tasks it finds running, so a
// cancelled task shows that stop() came while the probe ran; the end counted when stop() returns
// then shows that it waited. A machine so loaded that the slow probe ended before stop() looked
// voids the attempt, which is run again; each attempt starts without the device's record, which
// only its own probe can add.
TEST_F(ManSearchTest, ABatchEndingWhileStopWaitsReportsItsEndOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    constexpr int kAttempts = 3;
    fleet = startFleet({.count = 1});
    fleet->setSlow(0, 1000);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        listener.reports.clear();
        finished = 0;
        registry.removeDevice(mac(0), true);
        ASSERT_FALSE(registry.getDevice(mac(0)));
        const ManSearchManager::TaskPtr task =
            manager->addTask(address(0), 80, "admin", kFleetPassword, false, false);
        ASSERT_TRUE(task);
        ASSERT_TRUE(manager->start());
        ASSERT_TRUE(eventually([&] { return listener.count("started") == 1; }, 10s));

        manager->stop();
        const int endsWhenStopReturned = finished.load();

        if (!task->isCancelled() && attempt < kAttempts) {
            std::fprintf(stderr, "attempt %d void: the probe ended before stop() looked\n", attempt);
            continue;
        }
        ASSERT_TRUE(task->isCancelled()) << "no attempt called stop() while the probe ran";
        EXPECT_EQ(endsWhenStopReturned, 1) << "stop() returned before the batch's end was reported";
        EXPECT_TRUE(registry.getDevice(mac(0))) << "the probe under way completed";
        manager->stop();
        EXPECT_EQ(finished.load(), 1) << "a stop after the end reports nothing";
        return;
    }
}

} // namespace
} // namespace zyn::test
