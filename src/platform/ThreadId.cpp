/*
 * Asks the kernel once per thread by raw system call, then returns the stored id.
 */
#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zyn::platform {

int32_t currentThreadId()
{
    thread_local const int32_t id = static_cast<int32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace zyn::platform
