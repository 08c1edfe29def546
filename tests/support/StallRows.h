#pragma once

// The roads of a preview whose stream stalls with its connection open, as the play controller's
// and the window's tests both run them: the private protocol (devsim's keep-alives in place of
// frames) and a dome camera's RTSP (RTCP reports in place of frames). Each row first plays for
// kPlayingBounds stall bounds, which only its frames can keep it doing; then `stall` stops the
// frames of device 0.

#include "devsim/Fleet.h"

#include <ostream>
#include <vector>

namespace zyn::test {

struct StallRow
{
    const char* name;
    bool dome;
    std::vector<int> playing; // the play states of the stream before it stalls
    void (*stall)(devsim::Fleet& fleet);
};
inline void PrintTo(const StallRow& row, std::ostream* os)
{
    *os << row.name;
}

// How long a row plays before it stalls, in stall bounds.
inline constexpr int kPlayingBounds = 3;

inline const StallRow kStallRows[] = {
    {"private road", false, {3, 7, 9, 11}, [](devsim::Fleet& f) { f.setLiveStalled(0, true); }},
    {"RTSP road", true, {3, 7, 9}, [](devsim::Fleet& f) { f.setRtspStalled(0, true); }},
};

} // namespace zyn::test
