#pragma once

// The memory a piece of code makes this process hold, read from /proc: PeakMemory starts a new
// peak of the resident set (VmHWM) and notes the resident set at that moment; growth() is how far
// the peak has risen above it since.
//
//   zyn::test::PeakMemory peak;
//   ... work ...
//   EXPECT_LT(peak.growth(), limit);
//
// Under AddressSanitizer and ThreadSanitizer the shadow memory and the quarantine of freed blocks
// inflate the figure: tests skip their memory assertion there (kPeakMemoryIsMeaningful).

#include "Sanitizers.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace zyn::test {

inline constexpr bool kPeakMemoryIsMeaningful = !kUnderSanitizer;

// A "Vm..." field of /proc/self/status in bytes; -1 when it cannot be read.
inline int64_t procStatusBytes(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024; // "VmHWM:   1234 kB"
    }
    return -1;
}

class PeakMemory final
{
public:
    PeakMemory()
    {
        // "5" resets the peak resident set to the current one (Linux 4.0 and later).
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = procStatusBytes("VmRSS");
    }

    // Peak resident bytes since construction above the resident bytes at construction.
    int64_t growth() const { return procStatusBytes("VmHWM") - m_start; }
    // The process's peak resident bytes since construction.
    int64_t peak() const { return procStatusBytes("VmHWM"); }

private:
    int64_t m_start = 0;
};

} // namespace zyn::test
