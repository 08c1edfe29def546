// Time from PINDLE_SEARCH_Manual to the last of 10,000 simulated devices reported, and the
// replies lost, inside a private network namespace (the program re-runs itself under
// `unshare -rn`, with the open-file limit raised for the fleet first; a limit too small for one
// process splits the fleet over several). Printed: the median pass as a ratio to the reply
// spread the devices were asked for (goal: at most 1.2), the replies lost (goal: 0) and the
// machine's load.

#include "devsim/Fleet.h"
#include "platform/PindleSearch.h"

#include "../tests/support/Netns.h"
#include "../tests/support/DevsimFleet.h"
#include "FleetFigures.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 10000;
// Two listeners per device, and room for the searcher and the benchmark.
constexpr rlim_t kDescriptorsNeeded = 2 * kDevices + 4096;

struct Found
{
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> macs;

    static void callback(const char* mac, int type, const char*, void* user)
    {
        if (type != 1)
            return;
        auto* self = static_cast<Found*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->macs.insert(mac);
        if (self->macs.size() >= kDevices)
            self->cv.notify_all();
    }
};

Found g_found;
std::vector<double> g_passMs;
long long g_lostInPasses = 0;

void BM_ManualToLastOf10000(benchmark::State& state)
{
    double lostTotal = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(g_found.mutex);
            g_found.macs.clear();
        }
        const auto start = std::chrono::steady_clock::now();
        PINDLE_SEARCH_ClearDeviceInfo();
        PINDLE_SEARCH_Manual();
        std::unique_lock<std::mutex> lock(g_found.mutex);
        g_found.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_found.macs.size() >= kDevices; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t found = g_found.macs.size();
        lock.unlock();
        state.SetIterationTime(seconds);
        lostTotal += static_cast<double>(kDevices - static_cast<int>(found));
        g_lostInPasses += kDevices - static_cast<int>(found);
        g_passMs.push_back(seconds * 1000);
        std::printf("pass: last of %zu devices reported after %.0f ms, %d lost\n", found, seconds * 1000,
                    kDevices - static_cast<int>(found));
        // Let the pass finish before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(zyn::platform::searchSettings().passWindowMs));
    }
    state.counters["lost_per_pass"] = benchmark::Counter(lostTotal / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ManualToLastOf10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const rlim_t fileLimit = zyn::test::raiseOpenFileLimit(kDescriptorsNeeded);
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "search_bench"))
        return 1;
    zyn::platform::setSearchInterfaces({"lo"});
    devsim::FleetOptions options;
    options.count = kDevices;
    options.base = "127.0.0.10";
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleetProcesses(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "search_bench: %s\n", fleetError.c_str());
        return 1;
    }
    devsim::FleetProcesses& fleet = *fleetOwner;
    std::printf("fleet of %d devices in %d process(es) under an open-file limit of %llu\n", kDevices,
                fleet.processes(), static_cast<unsigned long long>(fileLimit));
    PINDLE_SEARCH_Initial(&Found::callback, &g_found, 32);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PINDLE_SEARCH_Quit();
    fleet.stop(); // counts the replies its processes sent
    const auto stats = zyn::platform::searchStats();
    std::printf("devices %d, search replies sent by the fleet %llu, received %llu, requests sent %llu\n",
                kDevices, static_cast<unsigned long long>(fleet.searchRepliesSent()),
                static_cast<unsigned long long>(stats.repliesReceived),
                static_cast<unsigned long long>(stats.requestsSent));
    const long long lost =
        static_cast<long long>(fleet.searchRepliesSent()) - static_cast<long long>(stats.repliesReceived);
    std::printf("replies lost in the run: %lld\n", lost);
    const int spreadMs = zyn::platform::searchSettings().spreadMs;
    const double passMs = zyn::bench::median(g_passMs);
    std::printf("load average: %s; datagrams dropped at full receive buffers: %lld, at full send "
                "buffers: %lld\n",
                zyn::bench::loadAverage().c_str(), zyn::bench::udpCounter("RcvbufErrors"),
                zyn::bench::udpCounter("SndbufErrors"));
    std::printf("ratio manual_to_last_of_%d / reply_spread (median %.0f ms / %d ms): %.2f (goal <= 1.2)\n",
                kDevices, passMs, spreadMs, passMs / spreadMs);
    std::printf("ratio replies_lost (passes %lld, run %lld): %lld (goal 0)\n", g_lostInPasses, lost,
                std::max(g_lostInPasses, lost));
    return 0;
}
