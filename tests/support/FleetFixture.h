#pragma once

// The test form of DevsimFleet.h: start a fleet after ZYN_RUN_IN_PRIVATE_NETNS.

#include "DevsimFleet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zyn::test {

// Starts the fleet. When it does not start the test is marked failed and an idle fleet (never
// started) is handed back, so the test ends on its failed checks rather than on a null pointer.
inline std::unique_ptr<devsim::Fleet> startFleet(const FleetSetup& setup = {})
{
    std::string error;
    auto fleet = startFleet(fleetOptions(setup), &error);
    if (fleet)
        return fleet;
    ADD_FAILURE() << "the simulated fleet did not start: " << error;
    return std::make_unique<devsim::Fleet>(fleetOptions(setup));
}

} // namespace zyn::test
