// The device registry:
//   start_to_last_added: from startSearch to the added notification of the last of 1,000
//     simulated devices, inside a private network namespace (the program re-runs itself under
//     `unshare -rn`);
//   add_changed/<position>: one addDevice of a changed record with 10,000 records in the table,
//     the record at that position of the table.

#include "devsim/Fleet.h"
#include "platform/PindleSearch.h"
#include "registry/DeviceManager.h"

#include "../tests/support/Netns.h"
#include "../tests/support/DevsimFleet.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 1000;
constexpr int kTableSize = 10000;

void BM_StartSearchToLastAdded(benchmark::State& state)
{
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable cv;
        size_t added = 0;
        auto reg = std::make_unique<zyn::DeviceManager>();
        reg->setAutoSearchInterval(5).setAddedListener([&](const zyn::DeviceInfoPtr&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (++added >= kDevices)
                cv.notify_all();
        });
        const auto start = std::chrono::steady_clock::now();
        reg->startSearch();
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(15), [&] { return added >= kDevices; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t found = added;
        lock.unlock();
        state.SetIterationTime(seconds);
        std::printf("startSearch to the last added: %zu of %d devices after %.0f ms\n", found, kDevices,
                    seconds * 1000);
        reg->setAddedListener({});
        reg->stopSearch();
    }
}
BENCHMARK(BM_StartSearchToLastAdded)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

std::string macOf(int i)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:5B:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
    return mac;
}

std::shared_ptr<zyn::DeviceInfo> recordOf(int i, int runningTime)
{
    auto d = std::make_shared<zyn::DeviceInfo>(macOf(i).c_str());
    d->ip1 = "127.0.0.10";
    d->devName = "camera " + std::to_string(i);
    d->productSeries = "Zyn_IPC";
    d->softwareVer = "5.2.0";
    d->runningTime = runningTime;
    return d;
}

void BM_AddChangedDevice(benchmark::State& state)
{
    zyn::DeviceManager reg;
    std::atomic<long> changed{0};
    reg.setChangedListener([&](const zyn::DeviceInfoPtr&, const zyn::DeviceInfoPtr&) { ++changed; });
    for (int i = 0; i < kTableSize; ++i)
        reg.addDevice(recordOf(i, 0), false);
    const int position = static_cast<int>(state.range(0));
    // Two records of the device that differ in the running time, used in turn.
    std::vector<std::shared_ptr<zyn::DeviceInfo>> records = {recordOf(position, 1), recordOf(position, 2)};
    size_t n = 0;
    for (auto _ : state) {
        // addDevice may apply overrides to the record it is given: hand it a copy.
        auto copy = std::make_shared<zyn::DeviceInfo>(*records[n++ & 1]);
        benchmark::DoNotOptimize(reg.addDevice(std::move(copy), false));
    }
    if (changed.load() != static_cast<long>(n))
        state.SkipWithError("an add was not a change");
}
BENCHMARK(BM_AddChangedDevice)
    ->Arg(0)
    ->Arg(kTableSize / 2)
    ->Arg(kTableSize - 1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "registry_bench"))
        return 1;
    zyn::platform::setSearchInterfaces({"lo"});
    devsim::FleetOptions options;
    options.count = kDevices;
    options.base = "127.0.0.10";
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleet(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "registry_bench: %s\n", fleetError.c_str());
        return 1;
    }
    devsim::Fleet& fleet = *fleetOwner;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("devices %d, search replies sent by the fleet %llu\n", kDevices,
                static_cast<unsigned long long>(fleet.searchRepliesSent()));
    fleet.stop();
    return 0;
}
