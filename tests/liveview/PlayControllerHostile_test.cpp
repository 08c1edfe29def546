// The play controller against a hostile device: a release or a stop during a hello that trickles
// in, or during a login that keep-alives keep waiting, ends the connect within about a second.

#include "../support/NamedRows.h"
#include "PreviewFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

constexpr uint32_t kLoginCommand = 0x101;
constexpr auto kCutShort = 1500ms; // about a second, with room for a shared machine

struct HostileRow
{
    const char* name;
    int step; // 0 the hello, 1 the login's answer
    uint32_t trickleMs;
    devsim::DataFlood flood;
    bool release; // release, else stopAsync
};
void PrintTo(const HostileRow& row, std::ostream* os)
{
    *os << row.name;
}
const HostileRow kRows[] = {
    {"release during a trickled hello", 0, 200, devsim::DataFlood::None, true},
    {"release during a flooded login", 1, 0, devsim::DataFlood::KeepAlives, true},
    {"stop during a trickled hello", 0, 200, devsim::DataFlood::None, false},
    {"stop during a flooded login", 1, 0, devsim::DataFlood::KeepAlives, false},
};

class HostilePreview : public LivePreview, public testing::WithParamInterface<HostileRow>
{};

TEST_P(HostilePreview, EndsTheConnectWithinAboutASecond)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const HostileRow& row = GetParam();
    devsim::FleetOptions options = fleetOptions({.count = 1});
    options.dataKnobs.hostileStep = row.step;
    options.dataKnobs.trickleMs = row.trickleMs;
    options.dataKnobs.flood = row.flood;
    startDevices(options);
    controller->startAsync(mac(0));
    ASSERT_TRUE(eventually([&] { return controller->state() == PlayController::kStateConnecting; }));
    if (row.step == 1) {
        ASSERT_TRUE(eventually([&] { return commandsSent(0, kLoginCommand) > 0; }));
    }
    std::this_thread::sleep_for(300ms); // well into the wait
    const auto begin = std::chrono::steady_clock::now();
    if (row.release)
        controller->release();
    else
        controller->stopAsync();
    // The listener has heard the stop: the connect cut short ends in it, with no failure before.
    EXPECT_TRUE(waitStates({3, 12}, 10s));
    const auto took = std::chrono::steady_clock::now() - begin;
    std::printf("[ measured ] %s: %lld ms\n", row.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kCutShort) << "not the rest of the 5 s budget";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePreview, testing::ValuesIn(kRows), RowName());

} // namespace
} // namespace zyn::test
