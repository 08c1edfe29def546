#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dlfcn.h>
#include <pthread.h>

namespace {

// Threads this program started (counted outside the sanitizers only, which wrap pthread_create
// themselves). A test file listed as one-threaded in its folder's CMakeLists.txt is left out of
// the ThreadSanitizer pass; the count keeps that list true.
std::atomic<int> g_threadsStarted{0};

// Under ZYN_TEST_ONE_THREAD=1 a run that started a thread fails, naming the list to mend.
int checkOneThread(int result)
{
    const char* const oneThread = std::getenv("ZYN_TEST_ONE_THREAD");
    if (oneThread == nullptr || std::string_view(oneThread) != "1")
        return result;
    const int started = g_threadsStarted.load();
    if (started == 0)
        return result;
    std::fprintf(stderr,
                 "This test file is listed under ONE_THREAD in its folder's CMakeLists.txt but "
                 "started %d thread(s): take it out of that list so that ThreadSanitizer checks it.\n",
                 started);
    return 1;
}

} // namespace

#if !ZYN_TEST_UNDER_SANITIZER
// The program's own pthread_create: every thread of the process (std::thread, QThread, a library's
// worker) starts here, is counted, and is then started by the C library's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_threadsStarted.fetch_add(1);
    return next(thread, attributes, start, argument);
}
#endif

int main(int argc, char** argv)
{
    // A peer closing a socket mid-write must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return checkOneThread(RUN_ALL_TESTS());
}
