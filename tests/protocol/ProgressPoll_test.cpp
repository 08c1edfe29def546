// The two progress polls as pure functions, and the plain poll of a device object.
#include "protocol/ProgressPoll.h"

#include "ReplyFixture.h"

#include "../support/NamedRows.h"

namespace zyn::test {
namespace {

// Checks the rules that turn a device's percentage into what a poll reports, first as pure
// functions over tables and then through a live device object. A poll compares the percentage
// minus one with the value it remembers and updates that memory, so each row gives the memory
// before the call and what is expected after it. The upgrade poll also runs a time estimate once
// 98 has been reported, for which the tests pass the tick themselves instead of waiting.
struct PlainRow
{
    const char* name;
    int last; // what the poll reported before
    int device; // the device's percentage
    int result;
    std::optional<int> reported;
    int lastAfter;
};
void PrintTo(const PlainRow& row, std::ostream* os)
{
    *os << row.name;
}
// The reported value is the percentage minus one: with 41 remembered, 42 is no news (3) and 50
// reports 49. Both -1 and 0 reset the memory to -1, while values outside -1 to 100 give 0 with no
// report and leave it alone.
const PlainRow kPlainRows[] = {
    {"no percentage yet", 5, -1, 3, std::nullopt, -1},
    {"device at zero", 5, 0, 8, std::nullopt, -1},
    {"first percent", -1, 1, 0, 0, 0},
    {"same value again", 41, 42, 3, std::nullopt, 41},
    {"a step forward", 41, 50, 0, 49, 49},
    {"a step back", 41, 10, 0, 9, 9},
    {"hundred", 50, 100, 0, 99, 99},
    {"hundred again", 99, 100, 3, std::nullopt, 99},
    {"above hundred", 41, 101, 0, std::nullopt, 41},
    {"below minus one", 41, -7, 0, std::nullopt, 41},
};

class PlainTable : public ::testing::TestWithParam<PlainRow>
{};

TEST_P(PlainTable, Polls)
{
    const PlainRow& row = GetParam();
    int last = row.last;
    const PlainPollResult r = pollPlainProgress(row.device, &last);
    EXPECT_EQ(r.result, row.result);
    EXPECT_EQ(r.progress, row.reported);
    EXPECT_EQ(last, row.lastAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlainTable, ::testing::ValuesIn(kPlainRows), RowName());

// The two sides of the size limit at which the estimate grows from 140 to 240 seconds.
constexpr uint32_t kSmall = 0xC00000 - 1;
constexpr uint32_t kLarge = 0xC00000;

struct UpgradeRow
{
    const char* name;
    int last;
    uint32_t sinceMs; // since 98 was reported
    // -1 means that no tenth has been reported yet, so even tenth 0 is news.
    int lastTenth;
    int device;
    uint32_t size;
    int result;
    std::optional<int> reported;
    std::optional<int> tenth;
};
void PrintTo(const UpgradeRow& row, std::ostream* os)
{
    *os << row.name;
}
// A tenth lasts 14 s for a small package and 24 s for a large one: 13999 ms is still tenth 0,
// 14000 ms is tenth 1, and 120000 ms of a large one is tenth 5. When the time is up, 99 is
// reported with result 0. A device at 100 ends the estimate early, and one at 0 gives 3 instead of
// the usual 8.
const UpgradeRow kUpgradeRows[] = {
    {"ordinary step before 98", 40, 0, -1, 60, kSmall, 0, 59, std::nullopt},
    {"no news before 98", 40, 0, -1, 41, kSmall, 3, std::nullopt, std::nullopt},
    {"estimate starts: first tenth", 98, 0, -1, 99, kSmall, 3, std::nullopt, 0},
    {"estimate, tenth unchanged", 98, 13999, 0, 99, kSmall, 3, std::nullopt, std::nullopt},
    {"estimate, tenth changes (small)", 98, 14000, 0, 99, kSmall, 3, std::nullopt, 1},
    {"estimate, tenth of a large package", 98, 120000, 0, 99, kLarge, 3, std::nullopt, 5},
    {"estimate of a small package over", 98, 140000, 9, 99, kSmall, 0, 99, 10},
    {"large package not over at 140 s", 98, 140000, 5, 99, kLarge, 3, std::nullopt, std::nullopt},
    {"large package over at 240 s", 98, 240000, 9, 99, kLarge, 0, 99, 10},
    {"device reports 100 during the estimate", 98, 1000, 0, 100, kSmall, 0, 99, std::nullopt},
    {"device falls back to 0 during the estimate", 98, 1000, 0, 0, kSmall, 3, std::nullopt, std::nullopt},
    {"device at 0 before 98", 40, 0, -1, 0, kSmall, 8, std::nullopt, std::nullopt},
    {"no percentage before 98", 40, 0, -1, -1, kSmall, 3, std::nullopt, std::nullopt},
};

class UpgradeTable : public ::testing::TestWithParam<UpgradeRow>
{};

TEST_P(UpgradeTable, Polls)
{
    const UpgradeRow& row = GetParam();
    // The tick wraps 4096 ms after this start, so the rows with longer times pass only if the
    // elapsed time is an unsigned 32-bit difference.
    const uint32_t tick98 = 0xFFFFF000; // the tick wraps during the estimate
    UpgradePollMemory memory{row.last, tick98, row.lastTenth};
    const UpgradePollResult r = pollUpgradeProgress(row.device, &memory, tick98 + row.sinceMs, row.size);
    EXPECT_EQ(r.result, row.result);
    EXPECT_EQ(r.progress, row.reported);
    EXPECT_EQ(r.tenth, row.tenth);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeTable, ::testing::ValuesIn(kUpgradeRows), RowName());

TEST(UpgradePoll, ReportingNinetyEightStartsTheClock)
{
    // The 7 is a leftover from an earlier estimate and must be reset to -1 together with the start
    // of the clock.
    UpgradePollMemory memory{50, 0, 7};
    const UpgradePollResult r = pollUpgradeProgress(99, &memory, 1234, kSmall);
    EXPECT_EQ(r.progress, 98);
    EXPECT_EQ(memory.tick98, 1234u);
    EXPECT_EQ(memory.lastTenth, -1);
    // 28000 ms at 14000 ms a tenth gives tenth 2.
    const UpgradePollResult later = pollUpgradeProgress(99, &memory, 1234 + 28000, kSmall);
    EXPECT_EQ(later.result, 3);
    EXPECT_EQ(later.tenth, 2);
}

class DevicePoll : public ReplyTest
{};

TEST_F(DevicePoll, PlainPollFollowsThePercentRepliesAndKnowsTheLostLink)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    int progress = -5;
    EXPECT_EQ(device->PollProgress(&progress), 3);
    inject(0x01000802, word(30));
    settle();
    EXPECT_EQ(device->PollProgress(&progress), 0);
    EXPECT_EQ(progress, 29);
    EXPECT_EQ(device->PollProgress(&progress), 3);
    // The plain poll has already reported 29, yet the upgrade poll still has it as news because
    // its memory is separate.
    EXPECT_EQ(device->PollUpgradeProgress(&progress, 100, nullptr), 0) << "each poll remembers its own";
    device->Release();
    EXPECT_EQ(device->PollProgress(&progress), kNetNoReply);
    EXPECT_EQ(device->PollUpgradeProgress(&progress, 100, nullptr), kNetNoReply);
}

} // namespace
} // namespace zyn::test
