#pragma once

// Simulated devices for tests and benchmarks. A fleet starts only inside a private network
// namespace (PrivateNetns.h for a test, Netns.h's runProgramInPrivateNetns for a program), so
// its search answers and listeners never meet the real network or another test's ports.
//
//   TEST(Suite, Name) {
//       ZYN_RUN_IN_PRIVATE_NETNS();
//       auto fleet = zyn::test::startFleet({.count = 1, .versions = {"5.0.3"}});
//       ...
//   }
//
// Tests use the form of FleetFixture.h, which marks the test failed when the fleet does not
// start; programs (benchmarks) use the form here, which gives null and the reason.

#include "Netns.h"

#include "devsim/Fleet.h"
#include "devsim/FleetProcesses.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zyn::test {

// The password of every device of a test fleet.
inline const std::string kFleetPassword = "Pw-for-tests-1";

// What tests choose; everything else keeps devsim's defaults.
struct FleetSetup
{
    int count = 2;
    std::vector<std::string> versions = {"5.2.0"};
    bool https = false;
    bool activated = true;
    std::vector<std::string> types = {}; // empty: devsim's default
    int modelGroup = 1; // devices of one type share a model in groups of this many
    std::string password = kFleetPassword;
    std::string group = {}; // search group and port; empty or 0: devsim's default
    uint16_t searchPort = 0;
};

inline devsim::FleetOptions fleetOptions(const FleetSetup& setup)
{
    devsim::FleetOptions o;
    o.count = setup.count;
    o.password = setup.password;
    o.versions = setup.versions;
    o.https = setup.https;
    o.activated = setup.activated;
    o.modelGroup = setup.modelGroup;
    if (!setup.types.empty())
        o.types = setup.types;
    if (!setup.group.empty())
        o.group = setup.group;
    if (setup.searchPort != 0)
        o.searchPort = setup.searchPort;
    return o;
}

// Starts a fleet; null with `*error` set when it did not start or when the caller is not inside
// a private network namespace.
inline std::unique_ptr<devsim::Fleet> startFleet(const devsim::FleetOptions& options, std::string* error)
{
    if (!insidePrivateNetns()) {
        *error = "a simulated fleet starts only inside a private network namespace";
        return nullptr;
    }
    auto fleet = std::make_unique<devsim::Fleet>(options);
    if (!fleet->start(error))
        return nullptr;
    return fleet;
}

// Descriptors this process has open.
inline size_t openDescriptorCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Raises this process's open-file limit towards `wanted` descriptors: soft and hard with the
// right to (as root outside a user namespace, up to fs.nr_open), else the soft limit to the hard
// one. Returns the soft limit reached. A user namespace takes the right away: call it before
// runProgramInPrivateNetns, whose re-run inherits the limit.
inline rlim_t raiseOpenFileLimit(rlim_t wanted)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 0;
    const rlimit raised{wanted, wanted};
    if (lim.rlim_max < wanted && setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return wanted;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    return lim.rlim_cur;
}

// Starts a fleet of any size: in one process when the open-file limit allows, else split over
// as few processes as it allows (FleetProcesses.h). Call it before starting threads (it forks).
// Null with `*error` set as startFleet.
inline std::unique_ptr<devsim::FleetProcesses> startFleetProcesses(const devsim::FleetOptions& options,
                                                                   std::string* error)
{
    if (!insidePrivateNetns()) {
        *error = "a simulated fleet starts only inside a private network namespace";
        return nullptr;
    }
    auto fleet = std::make_unique<devsim::FleetProcesses>(
        options, devsim::FleetProcesses::devicesPerProcessUnderLimit(options));
    if (!fleet->start(error))
        return nullptr;
    return fleet;
}

// The requests of `device` the fleet has read that `keep` accepts, in the order it read them.
template <typename Keep>
std::vector<devsim::JournalEntry> requestsOf(const devsim::Fleet& fleet, int device, Keep keep)
{
    std::vector<devsim::JournalEntry> found;
    for (devsim::JournalEntry& e : fleet.journal())
        if (e.device == device && keep(e))
            found.push_back(std::move(e));
    return found;
}

} // namespace zyn::test
