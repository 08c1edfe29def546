// A manual range search of 127.0.0.1 to 127.0.0.254 with 100 simulated cameras among them,
// beside a floor that does the same network work over plain sockets: the same addresses, 32 in
// flight, a connect to each, and with every device that accepts the same HTTP exchanges
// ("GetLoadInfo" on one connection; "GetDeviceInfo", its 401 and the resend with credentials on
// another). Both run inside a private network namespace (the program re-runs itself under
// `unshare -rn`). The devices offer Basic only, so both sides answer the challenge alike.
//
// Prints the best of a few passes of each and their ratio.

#include "common/Base64.h"
#include "platform/Logger.h"
#include "platform/UniqueFd.h"
#include "registry/DeviceManager.h"
#include "registry/ManSearchManager.h"

#include "devsim/Fleet.h"

#include "../tests/support/DevsimFleet.h"
#include "../tests/support/Netns.h"
#include "../tests/support/ScratchDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 100;
constexpr int kInFlight = 32;
constexpr int kPasses = 5;
const std::string kPassword = "Bench-pass-1";

std::vector<std::string> rangeAddresses()
{
    std::vector<std::string> out;
    for (int a = 1; a <= 254; ++a)
        out.push_back("127.0.0." + std::to_string(a));
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the search ----------------------------------------------------------------------------

// One pass over a registry of its own; the seconds, and the devices found in `found`.
double searchPass(size_t& found)
{
    zyn::DeviceManager registry;
    registry.setManualMode(1);
    zyn::ManSearchManager manager(registry);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    manager.setFinishedCallback([&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    });
    for (const std::string& a : rangeAddresses())
        manager.addTask(a, 80, "admin", kPassword, false, false);

    const auto start = std::chrono::steady_clock::now();
    manager.start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    const double seconds = secondsSince(start);
    manager.stop();
    found = registry.getDeviceCount();
    return seconds;
}

// ---- the floor -----------------------------------------------------------------------------

zyn::platform::UniqueFd connectTo(const std::string& address)
{
    zyn::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return zyn::platform::UniqueFd();
    return fd;
}

// Sends one request and reads its whole answer (headers and Content-Length body); the status.
int exchange(int fd, const std::string& request)
{
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return -1;
    std::string in;
    char buf[16384];
    size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return -1;
        in.append(buf, static_cast<size_t>(n));
        const size_t head = in.find("\r\n\r\n");
        if (need == std::string::npos && head != std::string::npos) {
            size_t length = 0;
            for (const char* key : {"Content-Length: ", "content-length: "}) {
                const size_t at = in.find(key);
                if (at != std::string::npos && at < head)
                    length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
            }
            need = head + 4 + length;
        }
    }
    return in.size() > 12 ? std::atoi(in.c_str() + 9) : -1;
}

std::string getRequest(const std::string& address, const std::string& api, const std::string& auth)
{
    std::string r = "GET /" + api + " HTTP/1.1\r\nHost: " + address + "\r\nAccept: */*\r\n";
    if (!auth.empty())
        r += "Authorization: " + auth + "\r\n";
    return r + "\r\n";
}

// One address: 1 when a device answered both requests.
int floorProbe(const std::string& address, const std::string& basic)
{
    {
        const zyn::platform::UniqueFd fd = connectTo(address);
        if (!fd || exchange(fd.get(), getRequest(address, "GetLoadInfo", "")) != 200)
            return 0;
    }
    const zyn::platform::UniqueFd fd = connectTo(address);
    if (!fd || exchange(fd.get(), getRequest(address, "GetDeviceInfo", "")) != 401)
        return 0;
    return exchange(fd.get(), getRequest(address, "GetDeviceInfo", basic)) == 200 ? 1 : 0;
}

double floorPass(size_t& found)
{
    const std::vector<std::string> addresses = rangeAddresses();
    const std::string basic = "Basic " + zyn::base64Encode("admin:" + kPassword);
    std::atomic<size_t> next{0};
    std::atomic<size_t> devices{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < kInFlight; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < addresses.size(); i = next++)
                devices += static_cast<size_t>(floorProbe(addresses[i], basic));
        });
    for (std::thread& t : workers)
        t.join();
    found = devices.load();
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "mansearch_bench"))
        return 1;
    const zyn::test::ScratchDir logDir("mansearch_bench");
    if (logDir.ok())
        GetLogInstance()->setDirectory(logDir.path());
    GetLogInstance()->setLevel(3); // the probes log a warning per address

    devsim::FleetOptions options;
    options.count = kDevices;
    options.base = "127.0.0.10";
    options.password = kPassword;
    options.basicOnly = true;
    std::string fleetError;
    auto fleet = zyn::test::startFleet(options, &fleetError);
    if (!fleet) {
        std::fprintf(stderr, "mansearch_bench: %s\n", fleetError.c_str());
        return 1;
    }

    double bestSearch = 1e9;
    double bestFloor = 1e9;
    for (int pass = 0; pass < kPasses; ++pass) {
        size_t searchFound = 0;
        size_t floorFound = 0;
        const double search = searchPass(searchFound);
        const double floor = floorPass(floorFound);
        std::printf("pass %d: search %.1f ms (%zu devices), floor %.1f ms (%zu devices)\n", pass + 1,
                    search * 1000, searchFound, floor * 1000, floorFound);
        if (searchFound != kDevices || floorFound != kDevices)
            std::printf("  warning: expected %d devices\n", kDevices);
        bestSearch = std::min(bestSearch, search);
        bestFloor = std::min(bestFloor, floor);
    }
    std::printf("manual search of 254 addresses with %d devices: %.1f ms; socket floor: %.1f ms; "
                "ratio %.2f (target: within 2)\n",
                kDevices, bestSearch * 1000, bestFloor * 1000, bestSearch / bestFloor);
    fleet->stop();
    return 0;
}
