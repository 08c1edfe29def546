#pragma once

#include <cstdint>

namespace zyn::platform {

// Milliseconds since an arbitrary start, from the monotonic clock, as a 32-bit count that wraps
// after about 49.7 days. Differences must be taken as unsigned 32-bit subtraction.
uint32_t tickCount();

// Test hook: shifts the count so that it reads `value` now (for example 0xFFFFFF00, so that a
// test can cross the wrap within a second). Affects every later tickCount() of the process.
void setTickCountForTesting(uint32_t value);

// Sleeps the calling thread for the given milliseconds (0 yields).
void sleepMs(uint32_t ms);

} // namespace zyn::platform
