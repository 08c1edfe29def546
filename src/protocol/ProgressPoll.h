#pragma once

// The two progress polls of a device object, as pure functions over the device's percentage and
// what the poll reported before. The device counts 1..100; the polls report one less (0..99), so
// 100 from the device is reported as 99.
//
// Results: 0 a new value is reported; 3 no news (no percentage yet, the same value again, or the
// estimate running); 8 the device reports 0 (no progress yet). Values outside -1..100 give 0
// with nothing reported.
//
// Threading: plain functions; the device object calls them under its progress lock.

#include <cstdint>
#include <optional>

namespace zyn {

inline constexpr int kProgressNone = -1; // no percentage has arrived
inline constexpr int kProgressNoNews = 3;
inline constexpr int kProgressNotStarted = 8;
inline constexpr uint32_t kLargePackageBytes = 0xC00000;
inline constexpr uint32_t kSmallPackageFinishMs = 140000;
inline constexpr uint32_t kLargePackageFinishMs = 240000;

// The plain poll. `lastReported` is the value this poll reported last (-1: none); it is
// forgotten (-1) on -1 and 0.
struct PlainPollResult
{
    int result = 0;
    std::optional<int> progress; // the value to report
};
PlainPollResult pollPlainProgress(int devicePercent, int* lastReported);

// What the upgrade poll remembers between calls.
struct UpgradePollMemory
{
    int lastReported = -1;
    uint32_t tick98 = 0; // when 98 was reported
    int lastTenth = -1;
};

struct UpgradePollResult
{
    int result = 0;
    std::optional<int> progress;
    std::optional<int> tenth; // tenths of the expected finish time after 98, when it changed
};

// The upgrade poll. Devices stay at 99 for minutes while they write their flash: once 98 was
// reported, until the device reports 100 the poll reports tenths of the expected time since then
// (140000 ms for packages below 0xC00000 bytes, 240000 ms otherwise) and gives 3; once that time
// has passed it takes the progress as 100. `nowTick` is a millisecond tick (wrapping).
UpgradePollResult pollUpgradeProgress(int devicePercent, UpgradePollMemory* memory, uint32_t nowTick,
                                      uint32_t packageSize);

} // namespace zyn
