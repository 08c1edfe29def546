// The SD-card sequence by address against simulated devices.
#include "registry/FormatSDCard.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "OperationsFixture.h"

#include <functional>
#include <optional>

namespace zyn::test {
namespace {

// Runs FormatSDCard against one simulated device per table row and checks its return value
// together with the requests the device received. A row first puts the device into a state, then
// the shared test body makes the call by address and compares what was sent with the row's flags.
// A card already popped up or absent counts as success without formatting, while a status that is
// not recognised counts as failure.
struct SdRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> setUp;
    bool result;
    bool formats; // a FormatSdCard request is sent
    bool popsUp; // a PopUpSdCard request is sent
};
void PrintTo(const SdRow& row, std::ostream* os)
{
    *os << row.name;
}

void cardStatus(devsim::Fleet& f, const char* status)
{
    f.modify(0, [status](devsim::DeviceState& d) { d.sdStatus = status; });
}

// The rows for a normal card leave the status alone, so they rely on a fresh device reporting
// normal. Formatting must be confirmed before the pop-up: a refused format, or a reply without
// errorCode, ends in false with no PopUpSdCard sent.
const SdRow kSdRows[] = {
    {"popup", [](devsim::Fleet& f) { cardStatus(f, "popup"); }, true, false, false},
    {"no card", [](devsim::Fleet& f) { cardStatus(f, "no card"); }, true, false, false},
    {"normal", [](devsim::Fleet&) {}, true, true, true},
    {"normal, format takes a while",
     [](devsim::Fleet& f) { f.setSdFormatScript(0, 1200, std::string("formatting")); }, true, true, true},
    // While formatting the device sends no status element: each poll reads its own reply, so no
    // earlier "normal" can end the polling early.
    {"normal, polls without status", [](devsim::Fleet& f) { f.setSdFormatScript(0, 1200, std::nullopt); },
     true, true, true},
    {"normal, format reply without errorCode",
     [](devsim::Fleet& f) { f.setApiOverride(0, "FormatSdCard", 200, std::string("<config/>")); }, false,
     true, false},
    {"normal, format refused", [](devsim::Fleet& f) { f.setApiOverride(0, "FormatSdCard", 500); }, false,
     true, false},
    {"empty status",
     [](devsim::Fleet& f) {
         f.setApiOverride(
             0, "GetSdCardStatus", 200,
             std::string("<config><sdCardInfo><totalSize>1</totalSize><status/></sdCardInfo></config>"));
     },
     false, false, false},
    {"status in another letter case", [](devsim::Fleet& f) { cardStatus(f, "Popup"); }, false, false, false},
    {"other status", [](devsim::Fleet& f) { cardStatus(f, "uninit"); }, false, false, false},
    {"wrong password", [](devsim::Fleet& f) { f.setWrongPassword(0, true); }, false, false, false},
    {"pop-up refused", [](devsim::Fleet& f) { f.setApiOverride(0, "PopUpSdCard", 500); }, true, true, true},
};

class FormatSDCardTable : public OperationsTest, public ::testing::WithParamInterface<SdRow>
{};

TEST_P(FormatSDCardTable, Runs)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    const SdRow& row = GetParam();
    row.setUp(*fleet);
    const devsim::DeviceState d = fleet->device(0);

    EXPECT_EQ(FormatSDCard(d.loopback, d.httpPort, "admin", kFleetPassword), row.result);

    EXPECT_EQ(sent(0, "FormatSdCard") > 0, row.formats);
    EXPECT_EQ(sent(0, "PopUpSdCard") > 0, row.popsUp);
    // The name is a char pointer, so building a std::string makes this compare text and not
    // addresses. The refused row sends its request but gets a 500, so no card state is checked for
    // it.
    if (row.popsUp && row.name != std::string("pop-up refused")) {
        // The device is asked again because d is a copy taken before the call.
        EXPECT_EQ(fleet->device(0).sdStatus, "popup");
    }
    EXPECT_FALSE(logged(kFleetPassword));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatSDCardTable, ::testing::ValuesIn(kSdRows), RowName());

TEST_F(OperationsTest, FormatSDCardWithoutAnAnswerFails)
{
    ZYN_RUN_IN_PRIVATE_NETNS(); // nothing listens on the namespace's own loopback
    EXPECT_FALSE(FormatSDCard("127.0.0.9", 80, "admin", "x"));
}

} // namespace
} // namespace zyn::test
