// The process-wide registry is stopped at exit while an asynchronous operation is still on its
// worker: the process ends with status 0, and the HTTP library's own exit work (that of its TLS
// library) runs after the registry's hook and destructor, not under the operation in flight.
// Mend: the library started on the worker, at the first operation, so its exit handler ran first
// and the operation ending afterwards used a cleaned-up TLS library (a leak under the address
// sanitizer, which watches the exit).
#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"

#include "../support/Listener.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMac = "00:11:22:33:44:55";

// Waits until a connection reaches the listener and takes it (kept open and never answered).
int acceptOne(const Listening& listening)
{
    pollfd p{listening.fd.get(), POLLIN, 0};
    if (poll(&p, 1, 20000) != 1)
        return -1;
    return accept(listening.fd.get(), nullptr, nullptr);
}

TEST(DeviceManagerExit, OperationInFlightEndsBeforeTheHttpLibraryIsCleanedUp)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A device that takes the connection and never answers: the operation runs to its
            // 5 s time-out, past the worker's stop limit at exit, and ends while the registry is
            // destroyed.
            static const Listening silent = listenTcp("127.0.0.1", 0);
            DeviceManager& registry = DeviceManager::instance();
            auto record = std::make_shared<DeviceInfo>();
            record->mac = kMac;
            record->ip1 = "127.0.0.1";
            record->httpPort = silent.port;
            registry.addDevice(record, false);
            registry.startSearch();
            registry.GetDeviceInfo(kMac, "admin", "x",
                                   [](const std::string&, int, const std::shared_ptr<CMarkupSTL>&) {});
            if (acceptOne(silent) < 0)
                std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zyn::test
