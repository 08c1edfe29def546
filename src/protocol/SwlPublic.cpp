#include "protocol/SwlPublic.h"

#include <atomic>

namespace {

// Trivially destructible: still valid while other objects are destroyed at exit.
std::atomic<unsigned> g_initCount{0};

} // namespace

int SWL_Init()
{
    // Nothing to start on this platform: the first call would start the socket library here.
    g_initCount.fetch_add(1);
    return 0;
}

int SWL_Quit()
{
    unsigned count = g_initCount.load();
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {}
    // The call that brings the count to 0 would clean the socket library up here.
    return 0;
}

unsigned SWL_InitCount()
{
    return g_initCount.load();
}
