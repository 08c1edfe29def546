// Time from PINDLE_SEARCH_Manual to the last of 1,000 simulated devices reported, and the
// replies lost, inside a private network namespace (the program re-runs itself under
// `unshare -rn`).

#include "devsim/Fleet.h"
#include "platform/PindleSearch.h"

#include "../tests/support/Netns.h"
#include "../tests/support/DevsimFleet.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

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

constexpr int kDevices = 1000;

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

devsim::Fleet* g_fleet = nullptr;
Found g_found;

void BM_ManualToLastOf1000(benchmark::State& state)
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
        std::printf("pass: last of %zu devices reported after %.0f ms, %d lost\n", found, seconds * 1000,
                    kDevices - static_cast<int>(found));
        // Let the pass finish before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(zyn::platform::searchSettings().passWindowMs));
    }
    state.counters["lost_per_pass"] = benchmark::Counter(lostTotal / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ManualToLastOf1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "search_bench"))
        return 1;
    zyn::platform::setSearchInterfaces({"lo"});
    devsim::FleetOptions options;
    options.count = kDevices;
    options.base = "127.0.0.10";
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleet(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "search_bench: %s\n", fleetError.c_str());
        return 1;
    }
    devsim::Fleet& fleet = *fleetOwner;
    g_fleet = &fleet;
    PINDLE_SEARCH_Initial(&Found::callback, &g_found, 32);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PINDLE_SEARCH_Quit();
    const auto stats = zyn::platform::searchStats();
    std::printf("devices %d, search replies sent by the fleet %llu, received %llu, requests sent %llu\n",
                kDevices, static_cast<unsigned long long>(fleet.searchRepliesSent()),
                static_cast<unsigned long long>(stats.repliesReceived),
                static_cast<unsigned long long>(stats.requestsSent));
    std::printf("replies lost in the run: %lld\n", static_cast<long long>(fleet.searchRepliesSent())
                                                       - static_cast<long long>(stats.repliesReceived));
    fleet.stop();
    return 0;
}
