// 1,000 sequential GetDeviceInfo calls through DeviceApi (a new client, connection and Digest
// exchange per call, as the program makes them) beside the same 1,000 requests made by a bare
// libcurl loop that reuses one handle (kept connection and Digest state), against one simulated
// device inside a private network namespace (the program re-runs itself under `unshare -rn`).
// The log goes to a temporary folder at its usual level.

#include "devsim/Fleet.h"
#include "platform/CMarkupSTL.h"
#include "platform/Logger.h"
#include "registry/DeviceApi.h"

#include "../tests/support/Netns.h"
#include "../tests/support/DevsimFleet.h"
#include "../tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCalls = 1000;
const std::string kPassword = "Bench-pw-1";

devsim::DeviceState g_device;
double g_apiSeconds = 0;
double g_curlSeconds = 0;

size_t discard(char*, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(size * count, ' ');
    return size * count;
}

void BM_DeviceApiGetDeviceInfo(benchmark::State& state)
{
    int failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            DeviceApi api(g_device.mac, g_device.loopback, "", g_device.httpPort);
            api.setUser(g_device.user).setPassword(kPassword).setTimeout(5000);
            CMarkupSTL reply;
            failures += api.GetDeviceInfo(reply) != 200;
        }
        g_apiSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["failures"] = failures;
    state.counters["calls/s"] = benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareCurlReusedHandle(benchmark::State& state)
{
    const std::string url =
        "http://" + g_device.loopback + ":" + std::to_string(g_device.httpPort) + "/GetDeviceInfo";
    int failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CURL* h = curl_easy_init();
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME, g_device.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, kPassword.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        for (int i = 0; i < kCalls; ++i) {
            body.clear();
            long code = 0;
            if (curl_easy_perform(h) != CURLE_OK
                || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code != 200)
                ++failures;
        }
        curl_easy_cleanup(h);
        g_curlSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["failures"] = failures;
    state.counters["calls/s"] = benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DeviceApiGetDeviceInfo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlReusedHandle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "deviceapi_bench"))
        return 1;
    const zyn::test::ScratchDir logDir("deviceapi_bench");
    if (logDir.ok())
        GetLogInstance()->setDirectory(logDir.path());

    devsim::FleetOptions options;
    options.count = 1;
    options.password = kPassword;
    std::string fleetError;
    auto fleetOwner = zyn::test::startFleet(options, &fleetError);
    if (!fleetOwner) {
        std::fprintf(stderr, "deviceapi_bench: %s\n", fleetError.c_str());
        return 1;
    }
    devsim::Fleet& fleet = *fleetOwner;
    g_device = fleet.device(0);
    curl_global_init(CURL_GLOBAL_ALL);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_apiSeconds > 0 && g_curlSeconds > 0)
        std::printf("DeviceApi %.3f s, bare libcurl with one handle %.3f s for %d calls: ratio %.2f\n",
                    g_apiSeconds, g_curlSeconds, kCalls, g_apiSeconds / g_curlSeconds);
    fleet.stop();
    return 0;
}
