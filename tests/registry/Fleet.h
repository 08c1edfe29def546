#pragma once

// A small simulated fleet for the client tests; start it after ZYN_RUN_IN_PRIVATE_NETNS.

#include "devsim/Fleet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zyn::test {

inline const std::string kFleetPassword = "Pw-for-tests-1";

struct FleetSetup
{
    int count = 2;
    std::vector<std::string> versions = {"5.2.0"};
    bool https = false;
    bool activated = true;
};

inline std::unique_ptr<devsim::Fleet> startFleet(const FleetSetup& setup = {})
{
    devsim::FleetOptions o;
    o.count = setup.count;
    o.password = kFleetPassword;
    o.versions = setup.versions;
    o.https = setup.https;
    o.activated = setup.activated;
    auto fleet = std::make_unique<devsim::Fleet>(o);
    std::string error;
    EXPECT_TRUE(fleet->start(&error)) << error;
    return fleet;
}

} // namespace zyn::test
