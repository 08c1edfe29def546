#pragma once

// The window benchmarks' process set-up, done once in the process that makes the window: the
// test settings written to and selected from `world`'s app.ini, the offscreen application, the
// log at warnings and above, and the adapter probe placed outside the device ranges (a private
// namespace holds none of the PC's adapters).

#include "app/AddressRules.h"
#include "platform/Logger.h"

#include "../tests/app/AppTestSupport.h"

#include <string>

namespace zyn::bench {

inline void prepareWindowProcess(const zyn::apptest::World& world)
{
    world.writeAppIni(zyn::apptest::testAppIni(true, 1));
    world.selectAppIni();
    zyn::apptest::app();
    GetLogInstance()->setLevel(3);
    zyn::setAdapterIpProbe([](std::string& ip) {
        ip = "127.0.0.5";
        return true;
    });
}

} // namespace zyn::bench
