#pragma once

// A registry of the test's own holding the records of a simulated fleet, for the tests of the
// device operations; the log goes to a scratch folder (ScratchLog).

#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"

#include "platform/UniqueFd.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/ScratchLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zyn::test {

// Steady-clock milliseconds, the clock of devsim's journal.
inline int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class OperationsTest : public ScratchLog
{
protected:
    // Starts the fleet and puts a record of each device into the registry.
    void startDevices(const FleetSetup& setup = {})
    {
        fleet = startFleet(setup);
        for (int i = 0; i < fleet->count(); ++i)
            ASSERT_TRUE(registry.addDevice(recordOf(fleet->device(i)), false));
    }

    static std::shared_ptr<DeviceInfo> recordOf(const devsim::DeviceState& d)
    {
        auto r = std::make_shared<DeviceInfo>();
        r->mac = d.mac;
        r->ip1 = d.loopback;
        r->httpPort = d.httpPort;
        r->softwareVer = d.softwareVer;
        r->versionFlag = d.versionFlag;
        r->activated = d.activated ? 1 : 0;
        return r;
    }

    std::string mac(int i) const { return fleet->device(i).mac; }

    // Sets device i refusing connections and waits until it does (the fleet's loop closes the
    // listener a moment later).
    void refuse(int i)
    {
        fleet->setRefuse(i, true);
        ASSERT_TRUE(eventually([&] { return !accepts(i); }, std::chrono::seconds(5)));
    }

    // Whether device i's HTTP port takes a TCP connection.
    bool accepts(int i) const
    {
        const devsim::DeviceState d = fleet->device(i);
        platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(d.httpPort);
        inet_pton(AF_INET, d.loopback.c_str(), &to.sin_addr);
        return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }

    // The HTTP requests device i has read, in order.
    std::vector<devsim::JournalEntry> requests(int i) const
    {
        std::vector<devsim::JournalEntry> out;
        for (const devsim::JournalEntry& e : fleet->journal())
            if (e.device == i && e.service != "search")
                out.push_back(e);
        return out;
    }

    // How many requests device i has read for that path.
    size_t sent(int i, const std::string& path) const
    {
        const auto all = requests(i);
        return static_cast<size_t>(std::count_if(
            all.begin(), all.end(), [&](const devsim::JournalEntry& e) { return e.path == path; }));
    }

    // The time device i read its first request for that path; -1 when it read none.
    int64_t firstAt(int i, const std::string& path) const
    {
        for (const devsim::JournalEntry& e : requests(i))
            if (e.path == path)
                return e.atMs;
        return -1;
    }

    // Ends the registry's worker while what its completions reach (the fleet, the collectors of
    // derived fixtures) still exists.
    void TearDown() override
    {
        m_registry.reset();
        ScratchLog::TearDown();
    }

    std::unique_ptr<devsim::Fleet> fleet;
    std::unique_ptr<DeviceManager> m_registry = std::make_unique<DeviceManager>();
    DeviceManager& registry = *m_registry;
};

} // namespace zyn::test
