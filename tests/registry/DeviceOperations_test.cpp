// The registry's synchronous device operations against simulated devices: addresses, the image
// fallback, credentials, the activation and time loops, the restore of defaults and the SD-card
// sequence.

#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"

#include "platform/CMarkupSTL.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "OperationsFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using zyn::test::kFleetPassword;
using zyn::test::steadyMs;

namespace {

// The activation tests give this password to a device; logging in with it afterwards shows that
// the activation stored it.
const std::string kOperationsPassword = "Activated-9z";

// Fixture of the tests below. The base class brings the simulated fleet, the registry and the
// request journal; this one adds a stopwatch, because several operations are told apart only by
// how long they take before they give up.
class DeviceOperations : public zyn::test::OperationsTest
{
protected:
    // Runs `op` and gives its result with the milliseconds it took.
    template <class Op>
    static std::pair<int, int64_t> timed(Op op)
    {
        // The clock is read before and after `op`, so the time covers the attempts and pauses
        // inside the operation.
        const int64_t start = steadyMs();
        const int status = op();
        return {status, steadyMs() - start};
    }
};

} // namespace

TEST_F(DeviceOperations, SecondAddressIsUsedEvenWhenOnlyTheFirstAnswers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    auto record = recordOf(fleet->device(0));
    record->ip2 = "127.0.0.250"; // nothing listens there
    ASSERT_TRUE(registry.addDevice(record, false));
    CMarkupSTL reply;
    EXPECT_EQ(registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, reply), -1);
    // The empty journal is the real proof: -1 alone could also come from a request that reached
    // ip1 and failed there.
    EXPECT_TRUE(requests(0).empty());

    record = recordOf(fleet->device(0));
    record->ip2 = "0.0.0.0";
    // The record is added again under the same MAC. The 200 below shows that the new ip2 is the
    // one in use.
    ASSERT_TRUE(registry.addDevice(record, false));
    EXPECT_EQ(registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, reply), 200);
    // A MAC without a record gives -1, the same result as a device that cannot be reached.
    EXPECT_EQ(registry.GetDeviceInfo("02:5A:00:FF:FF:FF", "admin", kFleetPassword, reply), -1);
}

// ---- image configuration fallback ----------------------------------------------------------

namespace {

// One case of the fallback: how the request with a channel number is answered, and whether the
// plain request without one must follow.
struct ImageRow
{
    const char* name;
    bool set; // SetImageConfig, else GetImageConfig
    std::optional<int> channelStatus; // override of the channel request; none: the device's own
    bool refuse; // the device refuses connections: no answer at all
    // Status the registry call must return; -1 means that no answer came.
    int expected;
    // Whether the plain request must appear in the device's journal.
    bool plainSent;
};
void PrintTo(const ImageRow& row, std::ostream* os)
{
    *os << row.name;
}

// The plain request follows 404 and 500, and its own status is then the result: with 404 on the
// channel request and 200 on the plain one, the call gives 200. A 401 is returned as it is, since
// a refused login is no sign of a missing channel request. A 200 needs no second try, and without
// any answer there is none.
const ImageRow kImageRows[] = {
    {"get 404 takes the plain status", false, 404, false, 200, true},
    {"get 500 takes the plain status", false, 500, false, 200, true},
    {"get 401 stands", false, 401, false, 401, false},
    {"get 200 stands", false, std::nullopt, false, 200, false},
    {"get without answer stands", false, std::nullopt, true, -1, false},
    {"set 404 takes the plain status", true, 404, false, 200, true},
    {"set 401 stands", true, 401, false, 401, false},
    {"set 200 stands", true, std::nullopt, false, 200, false},
};

class ImageFallback : public DeviceOperations, public ::testing::WithParamInterface<ImageRow>
{};

} // namespace

// Each row prepares the channel request's answer, runs one get or set, and compares both the
// returned status and the journal, so a right status reached by the wrong requests still fails.
TEST_P(ImageFallback, PlainRequestFollowsOnlyAnAnsweredFailure)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ImageRow& row = GetParam();
    startDevices({.count = 1});
    CMarkupSTL image;
    // This read comes before the overrides and the refusal, while the device still answers
    // normally. It supplies a valid document that the set rows can send back as their body.
    ASSERT_EQ(registry.GetImageConfig(mac(0), "admin", kFleetPassword, image, 1), 200);
    const std::string body = image.GetDoc();
    // The two get requests differ in more than the channel: GetImageConfigEx/1 falls back to
    // GetImageConfig, while SetImageConfig/1 only loses its suffix.
    const std::string channelPath = row.set ? "SetImageConfig/1" : "GetImageConfigEx/1";
    const std::string plainPath = row.set ? "SetImageConfig" : "GetImageConfig";
    if (row.channelStatus)
        fleet->setApiOverride(0, channelPath, *row.channelStatus);
    if (row.refuse)
        refuse(0);
    // The preparing read has already sent GetImageConfigEx/1. Left in the journal, it would count
    // as a channel request in the row where the device refuses connections.
    fleet->clearJournal();

    CMarkupSTL reply;
    const int status = row.set ? registry.SetImageConfig(mac(0), "admin", kFleetPassword, body, reply, 1)
                               : registry.GetImageConfig(mac(0), "admin", kFleetPassword, reply, 1);
    EXPECT_EQ(status, row.expected);
    // A refused connection carries no request, so the refusing row expects a count of zero
    // although the registry did try.
    EXPECT_EQ(sent(0, channelPath) > 0, !row.refuse);
    // The count has to go by the whole path, because GetImageConfig is also the beginning of
    // GetImageConfigEx/1.
    EXPECT_EQ(sent(0, plainPath) > 0, row.plainSent);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageFallback, ::testing::ValuesIn(kImageRows), zyn::test::RowName());

// GetLoadInfo takes neither user nor password, and none may appear on the wire, not even after the
// device has answered 401.
TEST_F(DeviceOperations, LoadInfoSendsNoCredentials)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    CMarkupSTL reply;
    EXPECT_EQ(registry.GetLoadInfo(mac(0), reply), 200);
    // A 401 is what would lead an HTTP client to repeat the request with credentials. The call
    // must hand the status back instead.
    fleet->setApiOverride(0, "GetLoadInfo", 401);
    EXPECT_EQ(registry.GetLoadInfo(mac(0), reply), 401);
    // Two calls make exactly two requests, so the 401 was not retried. The assertion also keeps
    // the loop below from passing on an empty journal.
    ASSERT_EQ(sent(0, "GetLoadInfo"), 2u);
    for (const devsim::JournalEntry& e : requests(0))
        for (const auto& header : e.headers)
            EXPECT_NE(header.first, "Authorization") << header.second;
}

// ---- activation and time ------------------------------------------------------------------

TEST_F(DeviceOperations, ActivationActivatesOldAndNewProtocolDevices)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The two versions lie on either side of the protocol change, so one loop covers both ways of
    // activating.
    startDevices({.count = 2, .versions = {"5.0.3", "5.2.0"}, .activated = false});
    for (int i = 0; i < 2; ++i) {
        // The last argument is the total time in milliseconds that the call may spend on repeated
        // attempts.
        EXPECT_EQ(registry.activateDevice(mac(i), kOperationsPassword, true, "", 3000), 200) << i;
        EXPECT_TRUE(fleet->device(i).activated) << i;
        CMarkupSTL reply;
        // Logging in with the new password shows more than the activated flag does: the device
        // took over this very password.
        EXPECT_EQ(registry.GetDeviceInfo(mac(i), "admin", kOperationsPassword, reply), 200) << i;
    }
}

// The loop repeats only while no answer comes. An answer ends it even when it is an error, so a
// 401 is returned after one request instead of being tried again for the whole 5000 ms.
TEST_F(DeviceOperations, ActivationStopsAtTheFirstAnswerWhateverItsStatus)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .activated = false});
    fleet->setApiOverride(0, "ActiveDeviceConfig", 401);
    const auto [status, ms] =
        timed([&] { return registry.activateDevice(mac(0), kOperationsPassword, false, "", 5000); });
    EXPECT_EQ(status, 401);
    // Well below the total of 5000 ms, so the call did not go on waiting after the answer.
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(sent(0, "ActiveDeviceConfig"), 1u);
    EXPECT_FALSE(fleet->device(0).activated);
}

// With nothing to send, the call does not fail at once. It keeps trying until its total has
// passed, since a record could still turn up meanwhile, and then gives -1.
TEST_F(DeviceOperations, ActivationWithoutRecordOrPasswordGivesUpAfterTheTotal)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .activated = false});
    const auto [unknown, unknownMs] = timed(
        [&] { return registry.activateDevice("02:5A:00:FF:FF:FF", kOperationsPassword, false, "", 1200); });
    EXPECT_EQ(unknown, -1);
    // The lower bound shows that the total was used up; the upper one leaves room for the last
    // round to finish.
    EXPECT_GE(unknownMs, 1200);
    EXPECT_LT(unknownMs, 3000);

    const auto [empty, emptyMs] = timed([&] { return registry.activateDevice(mac(0), "", false, "", 1200); });
    EXPECT_EQ(empty, -1);
    EXPECT_GE(emptyMs, 1200);
    EXPECT_LT(emptyMs, 3000);
    // The empty password was turned down inside the registry: no request reached the device in
    // those 1200 ms.
    EXPECT_TRUE(requests(0).empty());
}

// A total of 0 still means one full attempt, not none, and no second one.
TEST_F(DeviceOperations, ActivationWithoutTotalTriesOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .activated = false});
    // A refused connection fails quickly, so the time measured below is that of a single attempt
    // and not of a connection time-out.
    refuse(0);
    const auto [status, ms] =
        timed([&] { return registry.activateDevice(mac(0), kOperationsPassword, false, "", 0); });
    EXPECT_EQ(status, -1);
    EXPECT_LT(ms, 1500);
    EXPECT_TRUE(logged("1 times activate device failed -1"));
    // The log numbers the attempts from 1, so a line for attempt 2 would give away a retry that
    // the returned -1 cannot show.
    EXPECT_FALSE(logged("2 times activate device"));
}

// No answer keeps the loop going: the device refuses at first, opens up after about a second, and
// a later attempt within the same call succeeds.
TEST_F(DeviceOperations, ActivationRetriesWhileTheDeviceRefuses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .activated = false});
    refuse(0);
    // The call under test blocks this thread, so a second one has to reopen the device meanwhile.
    std::thread reopen([&] {
        std::this_thread::sleep_for(1000ms);
        fleet->setRefuse(0, false);
    });
    // 8000 ms leaves several seconds for further attempts after the device has opened.
    const auto [status, ms] =
        timed([&] { return registry.activateDevice(mac(0), kOperationsPassword, false, "", 8000); });
    // The thread must be joined before its object goes out of scope; destroying a joinable
    // std::thread ends the program.
    reopen.join();
    EXPECT_EQ(status, 200);
    EXPECT_GE(ms, 1000);
    EXPECT_TRUE(fleet->device(0).activated);
    // The number in front of this text is left out because it depends on how many attempts fell
    // into the refusing phase.
    EXPECT_TRUE(logged("times activate device succeed"));
}

TEST_F(DeviceOperations, TimeSynchronisationSetsTheDeviceClock)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    // The clock starts 7200 away from the PC's, far more than the tolerance of 2 below, so the
    // check cannot pass without a real change.
    fleet->modify(0, [](devsim::DeviceState& d) { d.clockOffset = 7200; });
    EXPECT_EQ(registry.synchronizePCDateTime(mac(0), "admin", kFleetPassword, 2000), 200);
    EXPECT_LE(std::abs(fleet->device(0).clockOffset), 2);
    // A wrong password ends with the device's own 401 rather than with -1.
    EXPECT_EQ(registry.synchronizePCDateTime(mac(0), "admin", "wrong", 2000), 401);
}

// The device's version decides which request restores the defaults: 5.2.0 gets
// RestoreFactorySettings and 5.0.3 gets LoadDefault. Checking that the other request is missing
// rules out that both are simply tried in turn.
TEST_F(DeviceOperations, LoadDefaultPicksTheRequestByProtocol)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2, .versions = {"5.2.0", "5.0.3"}});
    EXPECT_EQ(registry.loadDefault(mac(0), "admin", kFleetPassword), 200);
    EXPECT_GE(sent(0, "RestoreFactorySettings"), 1u);
    EXPECT_EQ(sent(0, "LoadDefault"), 0u);

    EXPECT_EQ(registry.loadDefault(mac(1), "admin", kFleetPassword), 200);
    EXPECT_EQ(sent(1, "RestoreFactorySettings"), 0u);
    // An assertion that stops the test, because back() on the next line needs a journal with at
    // least one entry.
    ASSERT_GE(sent(1, "LoadDefault"), 1u);
    // The older request must name what the device is to keep, so its body is searched for that
    // element.
    EXPECT_NE(requests(1).back().body.find("<LoadDefKeepItem"), std::string::npos);

    EXPECT_EQ(registry.loadDefault("02:5A:00:FF:FF:FF", "admin", kFleetPassword), -1);
}

// ---- SD card -------------------------------------------------------------------------------

namespace {

// One case of the card sequence: how the simulated card behaves, the resulting status, and which
// of the two commands the device must have seen.
struct SdRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> setUp;
    int expected;
    bool formatSent;
    bool popUpSent;
    int minFormatMs; // at least this long from the format request to the pop-up
};
void PrintTo(const SdRow& row, std::ostream* os)
{
    *os << row.name;
}

// Sets the card status that device 0 reports. The text is captured by value, so the change does
// not depend on the caller's string.
void setSdStatus(devsim::Fleet& f, const std::string& status)
{
    f.modify(0, [status](devsim::DeviceState& d) { d.sdStatus = status; });
}

// The sequence is: read the status, format, wait until the card is done, pop it up. Without a
// usable card nothing is left to do, which counts as 200 with no command sent. An uninitialised
// card is waited for: three such reads are survived, but one that stays so gives -1. A failed
// format returns its own status and leaves the card in. While formatting goes on, the pop-up has
// to wait: after 1500 ms of progress it may come 1500 ms after the format request at the earliest.
const SdRow kSdRows[] = {
    {"no card support", [](devsim::Fleet& f) { setSdStatus(f, ""); }, 200, false, false, 0},
    {"no card", [](devsim::Fleet& f) { setSdStatus(f, "no card"); }, 200, false, false, 0},
    {"popped up", [](devsim::Fleet& f) { setSdStatus(f, "popup"); }, 200, false, false, 0},
    {"normal", [](devsim::Fleet&) {}, 200, true, true, 0},
    {"uninit three times then normal", [](devsim::Fleet& f) { f.setSdUninitReads(0, 3); }, 200, true, true,
     0},
    {"uninit throughout", [](devsim::Fleet& f) { setSdStatus(f, "uninit"); }, -1, false, false, 0},
    {"format answered 500", [](devsim::Fleet& f) { f.setApiOverride(0, "FormatSdCard", 500); }, 500, true,
     false, 0},
    {"in progress without status is not done",
     [](devsim::Fleet& f) { f.setSdFormatScript(0, 1500, std::nullopt); }, 200, true, true, 1500},
    {"in progress with a status text", [](devsim::Fleet& f) { f.setSdFormatScript(0, 1200, "formatting"); },
     200, true, true, 1200},
    {"status read refused", [](devsim::Fleet& f) { f.setApiOverride(0, "GetSdCardStatus", 401); }, 401, false,
     false, 0},
};

class SdCardFormat : public DeviceOperations, public ::testing::WithParamInterface<SdRow>
{};

} // namespace

// Runs the whole sequence once and judges it by the result, by the commands in the journal and by
// the time between them.
TEST_P(SdCardFormat, FollowsTheCardStatus)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SdRow& row = GetParam();
    startDevices({.count = 1});
    // The card's behaviour must be in place before the call, which starts by reading the status.
    row.setUp(*fleet);
    EXPECT_EQ(registry.formatSDCard(mac(0), "admin", kFleetPassword, 2000), row.expected);
    EXPECT_EQ(sent(0, "FormatSdCard") > 0, row.formatSent);
    EXPECT_EQ(sent(0, "PopUpSdCard") > 0, row.popUpSent);
    if (row.popUpSent) {
        // Even with a minimum of 0 this checks something: the pop-up must not come before the
        // format request.
        EXPECT_GE(firstAt(0, "PopUpSdCard") - firstAt(0, "FormatSdCard"), row.minFormatMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SdCardFormat, ::testing::ValuesIn(kSdRows), zyn::test::RowName());

// As with activation, a missing record does not end the call early; it gives -1 once the total of
// 1000 ms is over.
TEST_F(DeviceOperations, FormatOfAnUnknownDeviceGivesUpAfterTheTotal)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    const auto [status, ms] =
        timed([&] { return registry.formatSDCard("02:5A:00:FF:FF:FF", "admin", kFleetPassword, 1000); });
    EXPECT_EQ(status, -1);
    EXPECT_GE(ms, 1000);
    // The upper bound shows that the wait is limited by the total and leaves 1500 ms for the last
    // round.
    EXPECT_LT(ms, 2500);
}
