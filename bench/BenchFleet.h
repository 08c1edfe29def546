#pragma once

// Simulated devices for the network benchmarks, which run inside a private network namespace.

#include "devsim/Fleet.h"

#include <cstdio>
#include <memory>
#include <string>

// Starts the fleet; on failure prints why, prefixed with the benchmark's name, and gives null.
inline std::unique_ptr<devsim::Fleet> startBenchFleet(const devsim::FleetOptions& options, const char* name)
{
    auto fleet = std::make_unique<devsim::Fleet>(options);
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return nullptr;
    }
    return fleet;
}
