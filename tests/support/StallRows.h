#pragma once

// The two roads of a preview whose stream stalls with its connection open, as the play
// controller's and the window's tests both run them: the private protocol (devsim's keep-alives
// in place of frames) and a dome camera's RTSP (RTCP reports in place of frames).

#include <ostream>
#include <vector>

namespace zyn::test {

struct StallRow
{
    const char* name;
    bool dome;
    std::vector<int> playing; // the play states of the stream before it stalls
};
inline void PrintTo(const StallRow& row, std::ostream* os)
{
    *os << row.name;
}

inline const StallRow kStallRows[] = {
    {"private road", false, {3, 7, 9, 11}},
    {"RTSP road", true, {3, 7, 9}},
};

} // namespace zyn::test
