/*
 * Turns the device's raw percentage into news for a caller that polls repeatedly. The plain poll
 * compares it with the value reported last and keeps that value in the caller's memory. The
 * upgrade poll runs on top of it: it first decides whether the time estimate replaces the device's
 * percentage, then passes the result through the plain poll. All state lives in the caller's
 * memory, so each independent poller needs its own.
 */
#include "protocol/ProgressPoll.h"

namespace zyn {

PlainPollResult pollPlainProgress(int devicePercent, int* lastReported)
{
    PlainPollResult r;
    if (devicePercent == kProgressNone || devicePercent == 0) {
        *lastReported = -1;
        r.result = devicePercent == 0 ? kProgressNotStarted : kProgressNoNews;
        return r;
    }
    if (devicePercent < 1 || devicePercent > 100)
        return r;
    // The last value is the device's minus one: after 45 it holds 44, so another 45 matches 44 + 1
    // and is no news.
    if (devicePercent == *lastReported + 1) {
        r.result = kProgressNoNews;
        return r;
    }
    *lastReported = devicePercent - 1;
    r.progress = devicePercent - 1;
    return r;
}

namespace {

// While the estimate runs: the tenth when it changed, and whether the expected time has passed.
bool estimateFinished(UpgradePollMemory* memory, uint32_t nowTick, uint32_t packageSize, UpgradePollResult* r)
{
    const uint64_t expected =
        packageSize < kLargePackageBytes ? kSmallPackageFinishMs : kLargePackageFinishMs;
    // The 32-bit difference stays right across a tick wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
    const uint64_t elapsed = static_cast<uint32_t>(nowTick - memory->tick98);
    // For a small package, 70000 ms gives 700000 / 140000 = tenth 5.
    const int tenth = static_cast<int>(elapsed * 10 / expected);
    if (tenth != memory->lastTenth) {
        memory->lastTenth = tenth;
        r->tenth = tenth;
    }
    return elapsed >= expected;
}

} // namespace

UpgradePollResult pollUpgradeProgress(int devicePercent, UpgradePollMemory* memory, uint32_t nowTick,
                                      uint32_t packageSize)
{
    UpgradePollResult r;
    if (memory->lastReported == 98 && devicePercent != 100) {
        if (!estimateFinished(memory, nowTick, packageSize, &r)) {
            r.result = kProgressNoNews;
            return r;
        }
        devicePercent = 100;
    }
    const int before = memory->lastReported;
    const PlainPollResult plain = pollPlainProgress(devicePercent, &memory->lastReported);
    r.result = plain.result;
    r.progress = plain.progress;
    if (plain.progress == 98 && before != 98) {
        memory->tick98 = nowTick;
        // -1 matches no tenth, so the next estimate reports even tenth 0.
        memory->lastTenth = -1;
    }
    return r;
}

} // namespace zyn
