#pragma once

#include <cstdint>

namespace zyn::platform {

// The kernel id of the calling thread (never 0 or -1), cached per thread.
int32_t currentThreadId();

} // namespace zyn::platform
