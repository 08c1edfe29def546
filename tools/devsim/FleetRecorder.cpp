// The fleet's knobs of the recorders' web interface.

#include "devsim/Fleet.h"

namespace devsim {

void Fleet::expireRecorderLogin(int index)
{
    // Putting a default RecorderSession in the device state drops whatever the old session held;
    // the recorder knobs are left as they were.
    modify(index, [](DeviceState& dev) { dev.recorder = RecorderSession{}; });
}

void Fleet::setRecorderLoginLifetime(int index, int milliseconds)
{
    changeKnobs(index, [milliseconds](Knobs& k) {
        // Zero and negative lifetimes are both stored as 0, so the knob never holds a negative
        // number.
        k.recorder.loginLifetimeMs = milliseconds > 0 ? milliseconds : 0;
    });
}

void Fleet::setRecorderVersion(int index, const std::string& version)
{
    changeKnobs(index, [&version](Knobs& k) { k.recorder.version = version; });
}

void Fleet::setRecorderSessionBraces(int index, bool on)
{
    changeKnobs(index, [on](Knobs& k) { k.recorder.sessionIdBraces = on; });
}

void Fleet::setRecorderDefaultNic(int index, const std::string& name)
{
    changeKnobs(index, [&name](Knobs& k) { k.recorder.defaultNic = name; });
}

void Fleet::setRecorderEditUnanswered(int index, bool on)
{
    changeKnobs(index, [on](Knobs& k) { k.recorder.editUnanswered = on; });
}

void Fleet::setRecorderFault(int index, const std::string& api, RecorderFault fault)
{
    // None removes the entry instead of storing it, so the map lists only the calls that have a
    // fault set. Clearing a fault that was never set changes nothing.
    changeKnobs(index, [&api, fault](Knobs& k) {
        if (fault == RecorderFault::None)
            k.recorder.faults.erase(api);
        else
            k.recorder.faults[api] = fault;
    });
}

} // namespace devsim
