// A fleet under a small open-file limit: it raises its soft limit to the hard one, and when the
// hard limit is too small for its devices its start fails, naming the limit, with nothing left
// open. Each row runs in a process of its own, inside a private network namespace, so the
// lowered limit touches nothing else.

#include "devsim/Fleet.h"

#include "../support/DevsimFleet.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <sys/resource.h>

namespace {

struct LimitRow
{
    const char* name;
    rlim_t soft;
    rlim_t hard;
    int devices;
    bool starts;
    const char* errorHas; // in the start's error when it fails
};
void PrintTo(const LimitRow& row, std::ostream* os)
{
    *os << row.name;
}

const LimitRow kLimitRows[] = {
    {"soft limit too small is raised to the hard one", 32, 1024, 100, true, ""},
    {"hard limit too small fails the start naming it", 32, 150, 100, false,
     "open-file limit of 150 descriptors"},
    {"the failure says how to raise the limit", 32, 150, 100, false, "ulimit -n"},
};

class FleetLimitTable : public ::testing::TestWithParam<LimitRow>
{};

TEST_P(FleetLimitTable, StartsWholeOrFailsNamingTheLimit)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const LimitRow& row = GetParam();
    const rlimit lim{row.soft, row.hard};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    devsim::FleetOptions o;
    o.count = row.devices;
    o.password = "Pw-for-tests-5";
    const size_t before = zyn::test::openDescriptorCount();
    {
        devsim::Fleet fleet(o);
        std::string error;
        EXPECT_EQ(fleet.start(&error), row.starts) << error;
        EXPECT_NE(error.find(row.errorHas), std::string::npos) << error;
        if (!row.starts) {
            EXPECT_EQ(zyn::test::openDescriptorCount(), before) << "a failed start leaves nothing open";
        }
    }
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, row.hard);
}

INSTANTIATE_TEST_SUITE_P(Rows, FleetLimitTable, ::testing::ValuesIn(kLimitRows), zyn::test::RowName());

} // namespace
