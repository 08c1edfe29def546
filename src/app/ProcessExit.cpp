/*
 * Keeps release steps in one process-wide list behind a mutex and ends the process through _exit.
 * Threads are stopped before the steps run, and the log is flushed explicitly because _exit
 * flushes no user-space buffers.
 */
#include "app/ProcessExit.h"

#include "common/Log.h"
#include "common/ThreadDispatcher.h"
#include "platform/Logger.h"

#include <exception>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace zyn::ProcessExit {

namespace {

std::mutex& releaseMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& releases()
{
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

void addRelease(const std::function<void()>& release)
{
    if (!release)
        return;
    std::lock_guard<std::mutex> guard(releaseMutex());
    releases().push_back(release);
}

void runReleases()
{
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> guard(releaseMutex());
        // Swapping empties the shared list under the lock, and the steps then run without it, so a
        // step may itself call addRelease without deadlocking.
        steps.swap(releases());
    }
    for (const auto& step : steps) {
        try {
            step();
        } catch (const std::exception& e) {
            ZYN_LOGE("release step failed: %s", e.what());
        } catch (...) {
            ZYN_LOGE("release step failed");
        }
    }
}

void stopDispatcherThreads()
{
    ThreadDispatcher::instance().stopAll();
}

void exitProcess(int code)
{
    stopDispatcherThreads();
    if (Logger* logger = GetLogInstance())
        logger->flush();
    runReleases();
    _exit(code);
}

} // namespace zyn::ProcessExit
