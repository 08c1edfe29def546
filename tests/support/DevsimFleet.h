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

#include <cstdint>
#include <memory>
#include <string>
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

} // namespace zyn::test
