// 1,000 sequential GetDeviceInfo calls through DeviceApi (a new DeviceApi per call, as the program
// makes them; the device's kept handle carries the connection and Digest state from call to call)
// beside the same 1,000 requests made by a bare libcurl loop that reuses one handle, against one
// simulated device inside a private network namespace (the program re-runs itself under
// `unshare -rn`); once over plain HTTP, once over HTTPS. Prints each pair's ratio (goal for plain
// HTTP with Digest: at most 1.3).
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

#include <algorithm>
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
// Seconds for kCalls calls, the best of the repetitions (the machine may be busy with other
// work): [0] plain HTTP, [1] HTTPS.
double g_apiSeconds[2] = {0, 0};
double g_curlSeconds[2] = {0, 0};
constexpr int kRepetitions = 5;

void keepBest(double& best, double seconds)
{
    best = best == 0 ? seconds : std::min(best, seconds);
}

size_t discard(char*, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(size * count, ' ');
    return size * count;
}

void BM_DeviceApiGetDeviceInfo(benchmark::State& state)
{
    const bool https = state.range(0) != 0;
    const int port = https ? g_device.httpsPort : g_device.httpPort;
    int failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            DeviceApi api(g_device.mac, g_device.loopback, "", port);
            api.setUser(g_device.user).setPassword(kPassword).setTimeout(5000).setHttps(https);
            CMarkupSTL reply;
            failures += api.GetDeviceInfo(reply) != 200;
        }
        keepBest(g_apiSeconds[https],
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["failures"] = failures;
    state.counters["calls/s"] = benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareCurlReusedHandle(benchmark::State& state)
{
    const bool https = state.range(0) != 0;
    const std::string url = std::string(https ? "https" : "http") + "://" + g_device.loopback + ":"
                            + std::to_string(https ? g_device.httpsPort : g_device.httpPort)
                            + "/GetDeviceInfo";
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
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L); // the devices' certificates are self-signed
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        for (int i = 0; i < kCalls; ++i) {
            body.clear();
            long code = 0;
            if (curl_easy_perform(h) != CURLE_OK
                || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code != 200)
                ++failures;
        }
        curl_easy_cleanup(h);
        g_curlSeconds[https] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["failures"] = failures;
    state.counters["calls/s"] = benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: 0 plain HTTP, 1 HTTPS.
BENCHMARK(BM_DeviceApiGetDeviceInfo)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareCurlReusedHandle)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
    options.https = true;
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

    for (int https = 0; https < 2; ++https) {
        if (g_apiSeconds[https] > 0 && g_curlSeconds[https] > 0)
            std::printf("%s Digest, best of %d runs: DeviceApi %.3f s, bare libcurl with one handle %.3f s "
                        "for %d calls: ratio %.2f%s\n",
                        https ? "HTTPS" : "HTTP", kRepetitions, g_apiSeconds[https], g_curlSeconds[https],
                        kCalls, g_apiSeconds[https] / g_curlSeconds[https], https ? "" : " (goal <= 1.3)");
    }
    fleet.stop();
    return 0;
}
