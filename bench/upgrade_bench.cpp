// The transfer of a 32 MiB package by one upgrade attempt (connect, login, check, 100 blocks) to a
// simulated device that acknowledges each block at once, beside the same bytes through a raw
// loopback socket, inside a private network namespace (the program re-runs itself under
// `unshare -rn`). The task polls the device's percentage every 100 ms and sends one block per
// acknowledgement, so 100 x 100 ms is its floor: the figures tell pacing from transfer cost.

#include "devsim/Fleet.h"
#include "platform/UniqueFd.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradePackage.h"
#include "upgrade/UpgradeTask.h"

#include "../tests/support/DevsimFleet.h"
#include "../tests/support/Netns.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kPackageBytes = 32u << 20;
constexpr double kPollFloorMs = 100 * 100.0;
constexpr uint32_t kProductType = 0x2200; // devsim's hello

// Not an owner: main keeps the fleet in fleetOwner and sets this pointer before the benchmarks
// run, since a benchmark function receives nothing but its State.
devsim::Fleet* g_fleet = nullptr;
std::shared_ptr<const std::string> g_package;
// This and g_rawMs are overwritten on each pass, so main prints the last pass, not a mean. They
// stay 0 when a benchmark filter leaves that function out.
double g_taskMs = 0;
double g_rawMs = 0;

// Stores v with its lowest byte first, whatever the host's byte order: 0x2200 becomes 00 22 00 00.
// The index is unchecked, so the caller must leave four bytes from `at` on.
void putWord(std::string& s, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The trailer's size is taken off the body first, so body and trailer together are exactly
// kPackageBytes.
std::shared_ptr<const std::string> makePackage()
{
    std::string bytes(kPackageBytes - zyn::kSoftwareTrailerSize, '\0');
    // The pattern starts 7, 138, 13 (269 & 0xFF) and repeats after 256 bytes, because 131 is odd
    // and so each byte value comes up once per round.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    std::string trailer(zyn::kSoftwareTrailerSize, '\0');
    putWord(trailer, 0, zyn::kPackageTailTag);
    putWord(trailer, 8, kProductType);
    return std::make_shared<const std::string>(bytes + trailer);
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_TaskTransfer32MiB(benchmark::State& state)
{
    const devsim::DeviceState device = g_fleet->device(0);
    for (auto _ : state) {
        // A new task for each pass, so that no progress or login state is carried over from the
        // one before.
        zyn::UpgradeTask task(device.mac);
        task.setUser("admin");
        task.setPassword(zyn::test::kFleetPassword);
        task.setProductionMode(false);
        task.setPackage(g_package, zyn::PackageSoftware);
        int blocks = 0;
        int percent = 0;
        // The clock starts after the task is set up, so the figure covers the upgrade() call
        // alone.
        const auto start = std::chrono::steady_clock::now();
        const int result =
            task.upgrade(zyn::DeviceManager::instance().getDevice(device.mac), &blocks, &percent, false);
        const double ms = msSince(start);
        // The library expects seconds here, while msSince gives milliseconds.
        state.SetIterationTime(ms / 1000);
        g_taskMs = ms;
        if (result != 0 || blocks != 100)
            state.SkipWithError("the transfer did not complete");
    }
}
// UseManualTime makes the library report what SetIterationTime was given. The pass count is fixed
// because one pass takes 10 s or more by the polling floor.
BENCHMARK(BM_TaskTransfer32MiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The same bytes from a connected socket to a reader on loopback, until the reader has them all.
void BM_RawLoopback32MiB(benchmark::State& state)
{
    for (auto _ : state) {
        zyn::platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in `at` is still 0, so bind lets the kernel choose one; getsockname then writes
        // it back into `at`, which connect uses below.
        socklen_t length = sizeof at;
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
        ::listen(listener.get(), 1);
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &length);
        // Only the reader thread writes this, and it is read after join(), so it needs no atomic.
        std::size_t received = 0;
        std::thread reader([&] {
            zyn::platform::UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
            char buffer[1 << 16];
            ssize_t n = 0;
            while ((n = ::recv(peer.get(), buffer, sizeof buffer, 0)) > 0)
                received += static_cast<std::size_t>(n);
        });
        const auto start = std::chrono::steady_clock::now();
        zyn::platform::UniqueFd out(::socket(AF_INET, SOCK_STREAM, 0));
        ::connect(out.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
        std::size_t sent = 0;
        // send may take only part of what is offered, so each turn goes on from the bytes already
        // accepted. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
        // that would end the program.
        while (sent < g_package->size()) {
            const ssize_t n =
                ::send(out.get(), g_package->data() + sent, g_package->size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        // Closing the sender gives the reader its end of stream (recv returns 0). Without it the
        // reader would keep waiting and join() would not return.
        out.reset();
        reader.join();
        // Taken after the join, so the time runs until the last byte was received, not merely
        // handed to the kernel.
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        g_rawMs = ms;
        if (received != g_package->size())
            state.SkipWithError("the reader did not get every byte");
    }
}
BENCHMARK(BM_RawLoopback32MiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

std::shared_ptr<zyn::DeviceInfo> recordOf(const devsim::DeviceState& d)
{
    auto r = std::make_shared<zyn::DeviceInfo>(d.mac.c_str());
    r->ip1 = d.loopback;
    r->dataPort = d.dataPort;
    r->httpPort = d.httpPort;
    r->softwareVer = d.softwareVer;
    r->versionFlag = d.versionFlag;
    r->build = d.build;
    r->activated = d.activated ? 1 : 0;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any other setup because the program starts again inside the namespace, and
    // before benchmark::Initialize, which removes the flags it recognises from argv.
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "upgrade_bench"))
        return 1;
    devsim::FleetOptions options;
    options.count = 1;
    options.password = zyn::test::kFleetPassword;
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleet(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "upgrade_bench: %s\n", fleetError.c_str());
        return 1;
    }
    g_fleet = fleetOwner.get();
    devsim::DataKnobs knobs;
    knobs.upgradeCompleteMs = 0; // the last block is acknowledged at once too
    knobs.upgradeRebootSeconds = 0; // and the device stays: the next pass finds it
    g_fleet->setDataKnobs(0, knobs);
    // The task benchmark looks its device up by MAC in this registry, so the record must be there
    // before the benchmarks run.
    zyn::DeviceManager::instance().addDevice(recordOf(g_fleet->device(0)), false);
    g_package = makePackage();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // For example, 10500 ms against 21 ms prints a ratio of 500, and the next line then shows 500
    // ms above the floor. A raw time of 0 prints ratio 0 instead of dividing.
    std::printf("32 MiB package: task transfer %.0f ms, raw loopback socket %.1f ms, ratio %.0f\n", g_taskMs,
                g_rawMs, g_rawMs > 0 ? g_taskMs / g_rawMs : 0.0);
    std::printf("floor of the task's 100 ms polling (100 x 100 ms): %.0f ms; above it: %.0f ms\n",
                kPollFloorMs, g_taskMs - kPollFloorMs);
    fleetOwner->stop();
    return 0;
}
