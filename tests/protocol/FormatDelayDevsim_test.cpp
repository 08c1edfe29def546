// The SD-card format against a device whose result comes late: taken when it comes within the
// caller's time-out, 18 when it comes after it.
#include "CommandFixture.h"

namespace zyn::test {
namespace {

struct FormatDelayRow
{
    const char* name;
    int delayMs; // of the device's result
    int64_t timeoutMs; // of the caller
    int expected;
};
void PrintTo(const FormatDelayRow& row, std::ostream* os)
{
    *os << row.name;
}

const FormatDelayRow kFormatDelayRows[] = {
    {"late but within the time-out", 300, 10000, 7},
    {"after the time-out", 3000, 500, 18},
};

class FormatDelay : public CommandTest, public ::testing::WithParamInterface<FormatDelayRow>
{};

TEST_P(FormatDelay, ResultIsTakenOnlyWithinTheTimeOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    knobs([](devsim::DataKnobs& k) {
        k.formatResult = 7;
        k.formatResultDelayMs = GetParam().delayMs;
    });
    int result = -1;
    const auto ms = msTaken([&] { result = device->FormatSDCard(GetParam().timeoutMs); });
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_GE(ms, std::min<int64_t>(GetParam().delayMs, GetParam().timeoutMs) - 20);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatDelay, ::testing::ValuesIn(kFormatDelayRows), RowName());

} // namespace
} // namespace zyn::test
