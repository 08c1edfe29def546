#pragma once

// The stall bound of a live stream: a deadline that each frame received moves to `limit` after
// it. `arm` starts it when the stream opens (it then runs from that moment); `disarm` ends it.
// The loop that keeps the watch asks `expiredOnce` on each of its passes: true comes once per
// arming, on the first pass past the deadline. Only frames move it: whatever else the device
// sends (keep-alives, reports, replies) does not.
//
// Threading: lock-free. arm and disarm run on the owner's controlling thread while no pass asks
// for an earlier arming, noteFrame on the receiving thread, expiredOnce on the owner's loop.

#include <atomic>
#include <cstdint>

namespace zyn {

class FrameDeadline final
{
public:
    // A limit of 0 or less disarms.
    void arm(int64_t limitMs);
    void disarm() { arm(0); }
    void noteFrame();
    bool expiredOnce();

private:
    std::atomic<int64_t> m_limitMs{0};
    std::atomic<int64_t> m_lastFrameMs{0};
    std::atomic<bool> m_expired{false};
};

} // namespace zyn
