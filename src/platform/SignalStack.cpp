/*
 * Maps a separate signal stack for the calling thread and keeps it in a thread-local owner. A
 * stack the thread already has from elsewhere is left in place and is not owned here.
 */
#include "platform/SignalStack.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace zyn::platform {
namespace {

constexpr size_t kMinAltStack = 64 * 1024;

struct AltStack
{
    void* memory = nullptr;
    size_t size = 0;

    ~AltStack()
    {
        if (!memory)
            return;
        stack_t current{};
        // Unregister before unmapping, or a later signal would run on unmapped memory. If another
        // stack has since been registered, that registration stays and only our mapping goes.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            if (sigaltstack(&off, nullptr) != 0)
                return; // still in use: leave it mapped
        }
        munmap(memory, size);
    }
};

thread_local AltStack t_altStack;

} // namespace

bool ensureAltSignalStack()
{
    if (t_altStack.memory)
        return true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
        return true; // someone else already gave this thread one

    size_t size = kMinAltStack;
    const long systemMin = sysconf(_SC_SIGSTKSZ);
    // A sysconf result of 20000 gives 80000 bytes; -1 or a small value leaves 65536.
    if (systemMin > 0 && static_cast<size_t>(systemMin) * 4 > size)
        size = static_cast<size_t>(systemMin) * 4;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    stack_t st{};
    st.ss_sp = memory;
    st.ss_size = size;
    st.ss_flags = 0;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(memory, size);
        return false;
    }
    // Recorded only once registered, so a failed call leaves the owner empty and can be repeated.
    t_altStack.memory = memory;
    t_altStack.size = size;
    return true;
}

} // namespace zyn::platform
