#pragma once

#include "devsim/Fleet.h"
#include "platform/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

// A fleet too large for one process's open-file limit, served by several processes: each child
// process runs a Fleet of one slice of the devices, and together they serve the devices one
// Fleet of `options.count` would (the same addresses, MACs, models, cycles and password). Knobs
// and journals stay inside the children: this serves scale runs, not fault tests.
// Start it before the calling process starts threads: it forks.
class FleetProcesses
{
public:
    FleetProcesses(FleetOptions options, int devicesPerProcess);
    ~FleetProcesses();
    FleetProcesses(const FleetProcesses&) = delete;
    FleetProcesses& operator=(const FleetProcesses&) = delete;

    // Forks one process per slice and returns once every slice serves; false with the first
    // failing slice's reason, the processes already started being stopped.
    bool start(std::string* error);
    // Ends every process and waits for it; their search replies are then counted.
    void stop();

    int processes() const;
    const FleetOptions& options() const; // the password is filled in by start
    uint64_t searchRepliesSent() const; // of every slice, known after stop()

    // Devices one process can serve under the hard open-file limit, keeping `reserve`
    // descriptors for connections and the rest of the process.
    static int devicesPerProcessUnderLimit(const FleetOptions& options, int reserve = 1024);

private:
    struct Child
    {
        pid_t pid = -1;
        zyn::platform::UniqueFd control; // closing it asks the child to stop
        zyn::platform::UniqueFd report; // its "serving" line, then "sent N" when it stops
    };

    FleetOptions m_options;
    int m_perProcess;
    std::vector<Child> m_children;
    uint64_t m_repliesSent = 0;
};

} // namespace devsim
