#pragma once

// A manual range search over a registry of the test's own, a listener that collects every report,
// and the simulated devices it probes.

#include "registry/ManSearchManager.h"
#include "registry/ManSearchTask.h"

#include "OperationsFixture.h"

#include <atomic>
#include <memory>
#include <string>

namespace zyn::test {

// One report a listener heard.
struct SearchReport
{
    std::string kind; // "started", "running", "state", "progress", "result"
    std::string mac;
    std::string address;
    int value = 0;
    int64_t atMs = 0;
};

class CollectingListener final : public ManSearchListener
{
public:
    void onTaskStarted(const std::string& address) override { add("started", "", address, 0); }
    void onTaskRunning(const std::string& address) override { add("running", "", address, 0); }
    void onTaskStateChanged(const std::string& mac, const std::string& address, int state) override
    {
        add("state", mac, address, state);
    }
    void onTaskProgress(const std::string& mac, const std::string& address, int value) override
    {
        add("progress", mac, address, value);
    }
    void onTaskResult(const std::string& mac, const std::string& address, int result) override
    {
        add("result", mac, address, result);
    }

    size_t count(const std::string& kind) const
    {
        return reports.count([&](const SearchReport& r) { return r.kind == kind; });
    }
    size_t count(const std::string& kind, const std::string& address) const
    {
        return reports.count([&](const SearchReport& r) { return r.kind == kind && r.address == address; });
    }

    Reports<SearchReport> reports;

private:
    void add(const char* kind, const std::string& mac, const std::string& address, int value)
    {
        reports.add(SearchReport{kind, mac, address, value, steadyMs()});
    }
};

class ManSearchTest : public OperationsTest
{
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        registry.setManualMode(1);
        manager->addListener(&listener);
        manager->setFinishedCallback([this] { finished.fetch_add(1); });
    }

    // The manager stops (its probes end) while the registry, the fleet and the listener exist.
    void TearDown() override
    {
        manager.reset();
        OperationsTest::TearDown();
    }

    std::string address(int i) const { return fleet->device(i).loopback; }

    // Runs one probe task on the test's thread; its result code.
    int probe(const std::string& at, bool https = false, uint16_t port = 80)
    {
        ManSearchTask task(at, registry);
        task.setListener(&listener);
        task.setUser("admin");
        task.setPassword(kFleetPassword);
        task.setHttps(https);
        task.setPort(port);
        task.exec();
        return task.state();
    }

    CollectingListener listener;
    std::atomic<int> finished{0};
    std::unique_ptr<ManSearchManager> manager = std::make_unique<ManSearchManager>(registry);
};

} // namespace zyn::test
