// The process-wide manual search is stopped at exit before the registry and the settings store
// go: a probe under way completes while both still exist.
#include "common/IniFile.h"
#include "registry/DeviceManager.h"
#include "registry/ManSearchManager.h"

#include "../support/Listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_probeStarted{false};
std::atomic<bool> g_probeEnded{false};

class ExitListener final : public ManSearchListener
{
public:
    void onTaskStarted(const std::string&) override { g_probeStarted.store(true); }
    void onTaskResult(const std::string&, const std::string&, int) override { g_probeEnded.store(true); }
};

// Registered before the manager's first start, so it runs after the manager's exit hook and
// before the registry and the settings store are destroyed.
void checkProbeEndedAtExit()
{
    if (!g_probeEnded.load())
        std::_Exit(3);
}

TEST(ManSearchExit, ProbeUnderWayEndsBeforeTheRegistryAndSettingsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A host that accepts the connection and never answers: the probe waits for its
            // time-out.
            const Listening silent = listenTcp("127.0.0.1", 0);
            (void)DeviceManager::instance();
            (void)IniFile::programIni();
            std::atexit(checkProbeEndedAtExit);
            static ExitListener listener;
            ManSearchManager& manager = ManSearchManager::instance();
            manager.addListener(&listener);
            manager.addTask("127.0.0.1", silent.port, "admin", "x", false, false);
            manager.start();
            while (!g_probeStarted.load())
                std::this_thread::sleep_for(1ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zyn::test
