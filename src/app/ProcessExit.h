#pragma once

#include <functional>

namespace zyn {

// The end of the process, without the static destructors.
//
// Ending with exit() would run the destructors of the process-wide objects while background
// threads still use them (the dispatcher's worker of key 1 may be inside a batch that waits
// 20 s a device, or on the GUI thread): a crash or a hang. The shell ends the process through
// exitProcess() instead, after the window has stopped its own activities.
//
// Threading: GUI thread only.
namespace ProcessExit {

// Registers a release step (the single-instance lock and socket, for example), run by
// exitProcess() in registration order. A step that throws is logged and skipped.
void addRelease(const std::function<void()>& release);
// Runs the release steps and forgets them (each runs at most once); also for a normal return.
void runReleases();
// Stops the dispatcher's own threads (keys 1 and 17) with a bounded join. Safe to repeat.
void stopDispatcherThreads();
// Stops the dispatcher's threads, flushes the log, runs the release steps and ends the process
// at once with `code` (no static destructors, no atexit handlers).
[[noreturn]] void exitProcess(int code);

} // namespace ProcessExit
} // namespace zyn
