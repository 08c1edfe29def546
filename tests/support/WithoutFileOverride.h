#pragma once

// Root's override of file permissions, switched off on the calling thread while the object lives:
// a test of a refused read or write checks the refusal as root too (CI runs as root).
//
// Linux keeps capabilities per thread, so the process's other threads keep theirs. The calling
// thread's effective set loses CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; its permitted set keeps
// them, and the destructor gives the effective set back. A process that holds neither (not root)
// is left as it is. Not copyable; ends on the thread that made it.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zyn::test {

class WithoutFileOverride final
{
public:
    WithoutFileOverride()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

    // Whether the calling thread now lacks both capabilities (false only when capset failed).
    bool ok() const { return m_lowered || geteuid() != 0; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace zyn::test
