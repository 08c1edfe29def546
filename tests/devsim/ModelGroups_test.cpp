// devsim's model groups: devices of one type share a model in groups, counted among the devices of
// that type, so that a fleet of cycled types still holds pairs of one model (batches of one model).

#include "devsim/Fleet.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ModelGroupRow
{
    const char* name;
    std::vector<std::string> types;
    int group;
    int firstNumber; // of a fleet split over processes
    std::vector<std::string> models; // of the devices in order
};

void PrintTo(const ModelGroupRow& row, std::ostream* os)
{
    *os << row.name;
}

const ModelGroupRow kModelGroupRows[] = {
    {"each device its own model", {"Zyn_IPC"}, 1, 0, {"ZC-2200", "ZC-2201", "ZC-2202"}},
    {"pairs counted within each type",
     {"Zyn_IPC", "Zyn_NVR", "Zyn_IPC"},
     2,
     0,
     {"ZC-2200", "NVR308-P", "ZC-2200", "ZC-2201", "NVR308-P", "ZC-2201"}},
    {"the second part of a split fleet goes on counting",
     {"Zyn_IPC", "Zyn_NVR", "Zyn_IPC"},
     2,
     3,
     {"ZC-2201", "NVR308-P", "ZC-2201"}},
    {"groups of three", {"Zyn_IPC"}, 3, 0, {"ZC-2200", "ZC-2200", "ZC-2200", "ZC-2201"}},
    {"a keyboard never shares a camera's model", {"Zyn_IPC", "Zyn_NETKEYBOARD"}, 2, 0, {"ZC-2200", "KB-000"}},
};

class ModelGroups : public ::testing::TestWithParam<ModelGroupRow>
{};

TEST_P(ModelGroups, GiveEachDeviceItsModel)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ModelGroupRow& row = GetParam();
    devsim::FleetOptions o;
    o.count = static_cast<int>(row.models.size());
    o.firstNumber = row.firstNumber;
    o.types = row.types;
    o.modelGroup = row.group;
    o.password = "Pw-for-tests-5";
    devsim::Fleet fleet(o);
    std::string error;
    ASSERT_TRUE(fleet.start(&error)) << error;
    for (int i = 0; i < o.count; ++i)
        EXPECT_EQ(fleet.device(i).model, row.models[static_cast<size_t>(i)]) << i;
}

INSTANTIATE_TEST_SUITE_P(Rows, ModelGroups, ::testing::ValuesIn(kModelGroupRows), zyn::test::RowName());

} // namespace
