// The device registry:
//   start_to_last_added: from startSearch to the added notification of the last of 10,000
//     simulated devices, inside a private network namespace (the program re-runs itself under
//     `unshare -rn`, with the open-file limit raised for the fleet first, split over several
//     processes when one cannot hold it); printed at the end:
//     the median as a ratio to the reply spread the devices were asked for (goal: at most 1.2)
//     and the devices not added (goal: 0);
//   add_changed/<size>/<position>: one addDevice of a changed record at the first (0), middle
//     (1) or last (2) place of a table of 1,000 and of 50,000 records (the searched table's
//     bound); printed at the end: the worst over the best of each size (goal: at most 1.5);
//   full_pass: one search pass of 50,000 changed reports (addDevice of each record, the
//     records built beforehand) over a full table; printed as a fraction of the 4 s interval
//     between passes (goal: under 0.1).
//   report_costs: what one search answer costs on the search library's thread, step by step,
//     on simulated devices' answers: the library's intake (readSearchReply, then the device
//     book's change test) and the registry's parseSearchResult; printed in microseconds.

#include "devsim/Fleet.h"
#include "devsim/Services.h"
#include "platform/PindleSearch.h"
#include "registry/DeviceManager.h"

#include "../tests/support/Netns.h"
#include "../tests/support/DevsimFleet.h"
#include "FleetFigures.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 10000;
// Two listeners per device, and room for the searcher and the benchmark.
constexpr rlim_t kDescriptorsNeeded = 2 * kDevices + 4096;
constexpr int kSmallTable = 1000;
// The searched table's bound.
constexpr int kLargeTable = zyn::DeviceManager::kDefaultMaxSearchedDevices;
constexpr double kPassIntervalSeconds = 4.0;

std::vector<double> g_startToLastMs;
int g_notAdded = 0;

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
        g_startToLastMs.push_back(seconds * 1000);
        g_notAdded += kDevices - static_cast<int>(found);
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
    std::snprintf(mac, sizeof mac, "02:5B:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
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

// Nanoseconds per changed add, by table size and position (the best run of each benchmark).
std::map<std::pair<int, int>, double> g_addNs;

void BM_AddChangedDevice(benchmark::State& state)
{
    const int tableSize = static_cast<int>(state.range(0));
    const int position = std::min(tableSize - 1, static_cast<int>(state.range(1)) * (tableSize - 1) / 2);
    zyn::DeviceManager reg;
    std::atomic<long> changed{0};
    reg.setChangedListener([&](const zyn::DeviceInfoPtr&, const zyn::DeviceInfoPtr&) { ++changed; });
    for (int i = 0; i < tableSize; ++i)
        reg.addDevice(recordOf(i, 0), false);
    if (reg.getDeviceCount() != static_cast<size_t>(tableSize))
        state.SkipWithError("the table did not fill");
    // Two records of the device that differ in the running time, used in turn.
    std::vector<std::shared_ptr<zyn::DeviceInfo>> records = {recordOf(position, 1), recordOf(position, 2)};
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // addDevice may apply overrides to the record it is given: hand it a copy.
        auto copy = std::make_shared<zyn::DeviceInfo>(*records[n++ & 1]);
        benchmark::DoNotOptimize(reg.addDevice(std::move(copy), false));
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // The best repetition counts (the machine may be busy with other work).
    const double perCall = n ? ns / static_cast<double>(n) : 0;
    double& kept = g_addNs[{tableSize, position}];
    kept = kept == 0 ? perCall : std::min(kept, perCall);
    if (changed.load() != static_cast<long>(n))
        state.SkipWithError("an add was not a change");
}
// Arguments: table size, position (0 first, 1 middle, 2 last).
BENCHMARK(BM_AddChangedDevice)
    ->ArgsProduct({{kSmallTable, kLargeTable}, {0, 1, 2}})
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Seconds for one pass of kLargeTable changed reports over a full table (the best run).
double g_passSeconds = 0;

void BM_FullPassOfChangedReports(benchmark::State& state)
{
    zyn::DeviceManager reg;
    std::atomic<long> changed{0};
    reg.setChangedListener([&](const zyn::DeviceInfoPtr&, const zyn::DeviceInfoPtr&) { ++changed; });
    std::vector<std::shared_ptr<zyn::DeviceInfo>> passes[2];
    for (int i = 0; i < kLargeTable; ++i) {
        reg.addDevice(recordOf(i, 0), false);
        passes[0].push_back(recordOf(i, 1));
        passes[1].push_back(recordOf(i, 2));
    }
    size_t pass = 0;
    for (auto _ : state) {
        // Copies made outside the timing: the search builds a fresh record per report.
        state.PauseTiming();
        std::vector<std::shared_ptr<zyn::DeviceInfo>> copies;
        copies.reserve(kLargeTable);
        for (const auto& r : passes[pass++ & 1])
            copies.push_back(std::make_shared<zyn::DeviceInfo>(*r));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (auto& r : copies)
            reg.addDevice(std::move(r), false);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_passSeconds = g_passSeconds == 0 ? seconds : std::min(g_passSeconds, seconds);
    }
    if (changed.load() != static_cast<long>(pass) * kLargeTable)
        state.SkipWithError("a report was not a change");
}
BENCHMARK(BM_FullPassOfChangedReports)->Iterations(5)->Unit(benchmark::kMillisecond);

// Answers of distinct simulated devices, as the fleet sends them.
std::vector<std::string> answerTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        devsim::DeviceState d;
        d.mac = macOf(i);
        d.type = "Zyn_IPC";
        d.model = "IPC-B" + std::to_string(i % 7);
        d.devName = "camera " + std::to_string(i);
        d.ip = "127.0.0.10";
        d.bootTime = 1714550400 + i;
        devsim::issueChallenge(d, 0);
        texts.push_back(devsim::searchResultXml(d));
    }
    return texts;
}

// Microseconds per answer of each step (the best run of each).
std::map<std::string, double> g_stepUs;

void keepStepFigure(const char* step, double seconds, size_t answers)
{
    const double us = seconds * 1e6 / static_cast<double>(answers);
    double& kept = g_stepUs[step];
    kept = kept == 0 ? us : std::min(kept, us);
}

template <typename Step>
void runStep(benchmark::State& state, const char* name, const std::vector<std::string>& texts, Step step)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts)
            step(text);
        keepStepFigure(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                       texts.size());
    }
}

void BM_ReportCosts(benchmark::State& state)
{
    const std::vector<std::string> texts = answerTexts(kSmallTable);
    switch (state.range(0)) {
    case 0:
        runStep(state, "library readSearchReply", texts, [](const std::string& text) {
            benchmark::DoNotOptimize(zyn::platform::readSearchReply(text.data(), text.size()));
        });
        break;
    case 1: {
        zyn::platform::SearchDeviceBook book;
        uint64_t pass = 0;
        runStep(state, "library device book", texts, [&](const std::string& text) {
            const std::string mac = text.substr(text.find("mac=\"") + 5, 17);
            benchmark::DoNotOptimize(book.answer(mac, text.data(), text.size(), ++pass));
        });
        break;
    }
    default:
        runStep(state, "registry parseSearchResult", texts, [](const std::string& text) {
            benchmark::DoNotOptimize(
                zyn::DeviceManager::parseSearchResult("02:5B:00:00:00:01", text.c_str()));
        });
    }
}
// Argument: the step (0 the library's reading, 1 its device book, 2 the registry's parse).
BENCHMARK(BM_ReportCosts)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);

void printRatios()
{
    for (const auto& [step, us] : g_stepUs)
        std::printf("per answer, %s: %.2f us\n", step.c_str(), us);
    if (!g_startToLastMs.empty()) {
        const int spreadMs = zyn::platform::searchSettings().spreadMs;
        const double ms = zyn::bench::median(g_startToLastMs);
        std::printf(
            "ratio start_to_last_added_of_%d / reply_spread (median %.0f ms / %d ms): %.2f (goal <= 1.2)\n",
            kDevices, ms, spreadMs, ms / spreadMs);
        std::printf("ratio devices_not_added (all passes): %d (goal 0)\n", g_notAdded);
    }
    for (int size : {kSmallTable, kLargeTable}) {
        double best = 0;
        double worst = 0;
        for (const auto& [key, ns] : g_addNs) {
            if (key.first != size || ns <= 0)
                continue;
            best = best == 0 ? ns : std::min(best, ns);
            worst = std::max(worst, ns);
        }
        if (best > 0)
            std::printf(
                "add_changed, table of %d: best %.2f us, worst %.2f us, worst/best %.2f (goal <= 1.5)\n",
                size, best / 1000, worst / 1000, worst / best);
    }
    if (g_passSeconds > 0)
        std::printf("one pass of %d changed reports (best run): %.1f ms, %.3f of the %.0f s pass interval "
                    "(goal < 0.1)\n",
                    kLargeTable, g_passSeconds * 1000, g_passSeconds / kPassIntervalSeconds,
                    kPassIntervalSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    const rlim_t fileLimit = zyn::test::raiseOpenFileLimit(kDescriptorsNeeded);
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "registry_bench"))
        return 1;
    zyn::platform::setSearchInterfaces({"lo"});
    devsim::FleetOptions options;
    options.count = kDevices;
    options.base = "127.0.0.10";
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleetProcesses(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "registry_bench: %s\n", fleetError.c_str());
        return 1;
    }
    devsim::FleetProcesses& fleet = *fleetOwner;
    std::printf("fleet of %d devices in %d process(es) under an open-file limit of %llu\n", kDevices,
                fleet.processes(), static_cast<unsigned long long>(fileLimit));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    std::printf("load average: %s; datagrams dropped at full receive buffers: %lld, at full send "
                "buffers: %lld\n",
                zyn::bench::loadAverage().c_str(), zyn::bench::udpCounter("RcvbufErrors"),
                zyn::bench::udpCounter("SndbufErrors"));

    fleet.stop(); // counts the replies its processes sent
    std::printf("devices %d, search replies sent by the fleet %llu\n", kDevices,
                static_cast<unsigned long long>(fleet.searchRepliesSent()));
    return 0;
}
