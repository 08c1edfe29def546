#pragma once

// The roads of a preview whose stream stalls with its connection open, as the play controller's
// and the window's tests both run them: the private protocol (devsim's keep-alives in place of
// frames, or a stream status that keeps the state and then silence) and a dome camera's RTSP
// (RTCP reports in place of frames). Each row sets the stall bound kStallBoundSeconds and first
// plays for kPlayingBounds of them, which only its frames can keep it doing; then `stall` stops
// the frames of device 0.

#include "Sanitizers.h"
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

// The stall bound the rows give the controller ([CONFIG] PreviewStallTimeout), in seconds: short,
// so that a row takes a few seconds. Under the sanitizers a loaded run holds a playing stream's
// frames back past one second, and a full pass on a busy machine held a first frame back past
// four (the bound counts from the stream's opening), which ends the stream as stalled before or
// while it plays: there the bound is twice the sanitizers' slowdown, in seconds.
inline constexpr int kStallBoundSeconds = kUnderSanitizer ? 2 * kSanitizerSlowdown : 1;

// How long a row plays before it stalls, in stall bounds.
inline constexpr int kPlayingBounds = 3;

// devsim's status code 4 reaches the controller as 6: not 19, so the state stays as it was.
inline const StallRow kStallRows[] = {
    {"private road", false, {3, 7, 9, 11}, [](devsim::Fleet& f) { f.setLiveStalled(0, true); }},
    {"private road ended by a status", false, {3, 7, 9, 11}, [](devsim::Fleet& f) { f.setLiveEnded(0, 4); }},
    {"RTSP road", true, {3, 7, 9}, [](devsim::Fleet& f) { f.setRtspStalled(0, true); }},
};

} // namespace zyn::test
