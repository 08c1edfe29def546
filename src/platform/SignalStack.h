#pragma once

namespace zyn::platform {

// Gives the calling thread an alternate signal stack (once per thread; released when the thread
// ends), so that a fatal-signal handler can still run after a stack overflow. Threads of our own
// call it when they start; returns false when the stack could not be set up.
bool ensureAltSignalStack();

} // namespace zyn::platform
