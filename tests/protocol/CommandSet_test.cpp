// The device command set against a simulated device: live streams, upgrade mode and data, the
// SD-card format, the QR-code import and the state query.
#include "CommandFixture.h"

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

class Commands : public CommandTest
{};

TEST_F(Commands, StreamsAreOpenedOnceAndClosedAfterTheLastUser)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Both starts succeed, yet only the first sends 0x201. The first stop just drops one user, the
    // second sends 0x202, and the third finds no user left and returns 15, as does stopping stream
    // (1, 3), which was never opened.
    EXPECT_EQ(device->StartLiveStream(0, 1), 0);
    EXPECT_EQ(device->StartLiveStream(0, 1), 0);
    EXPECT_EQ(device->StopLiveStream(0, 1), 0);
    EXPECT_EQ(device->StopLiveStream(0, 1), 0);
    EXPECT_EQ(device->StopLiveStream(0, 1), 15);
    EXPECT_EQ(device->StopLiveStream(1, 3), 15);
    EXPECT_EQ(device->SendNotice(), 0); // a marker behind everything else
    ASSERT_TRUE(waitReceived(0x205));
    std::vector<std::pair<uint32_t, std::string>> streams;
    // Walks the whole journal instead of calling received(), which picks a single code and would
    // lose the order between the three.
    for (const auto& c : devsim::dataCommands(fleet->journal(), 0))
        if (c.code >= 0x201 && c.code <= 0x203)
            streams.emplace_back(c.code, c.body);
    // Two starts and two successful stops leave one open, one 0x203 and one close; a repeated
    // command would appear as an extra entry.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x201, bytes({0, 1, 0, 0})}, {0x203, word(1)}, {0x202, bytes({0, 1, 0, 0})}};
    EXPECT_EQ(streams, expected);
}

TEST_F(Commands, UpgradeModeIsSetWhenTheDeviceAnswersOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    EXPECT_EQ(device->SetUpgradeMode(1), 0);
    ASSERT_EQ(received(0xA06).size(), 1u);
    EXPECT_EQ(received(0xA06)[0].body, word(1));
    // The device still replies, but with 0 instead of 1, so the result is 15 and not the 18 of a
    // time-out.
    knobs([](devsim::DataKnobs& k) { k.upgradeModeAnswer = 0; });
    EXPECT_EQ(device->SetUpgradeMode(1), 15);
}

TEST_F(Commands, UpgradeModeTimesOutOnSilence)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // With -1 the device stays silent, so the call has to wait until its own limit.
    knobs([](devsim::DataKnobs& k) { k.upgradeModeAnswer = -1; });
    int result = -1;
    const auto ms = msTaken([&] { result = device->SetUpgradeMode(1); });
    EXPECT_EQ(result, 18);
    // Only a lower bound is checked: it proves the call waited, and a slow machine cannot break
    // it.
    EXPECT_GE(ms, 4500);
}

// A lost link does not end the wait early: the answer it never got cannot read as success.
TEST_F(Commands, UpgradeModeTimesOutWhenTheLinkIsLost)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    knobs([](devsim::DataKnobs& k) { k.upgradeModeAnswer = -1; });
    // Must be set up before the blocking call. The helper thread closes the link only once 0xA06
    // is in the journal, so the loss falls into the wait and not before the send.
    loseLinkWhenSent(0xA06);
    int result = -1;
    const auto ms = msTaken([&] { result = device->SetUpgradeMode(1); });
    EXPECT_EQ(result, 18);
    EXPECT_GE(ms, 4500);
}

TEST_F(Commands, FormatReturnsAtOnceWithoutATimeOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // The device never gives a result here, so a return of 0 shows that a time-out of 0 does not
    // wait for one.
    knobs([](devsim::DataKnobs& k) { k.formatResult = -1; });
    EXPECT_EQ(device->FormatSDCard(0), 0);
    EXPECT_TRUE(waitReceived(0x504));
    // The call did not wait for the format, so the progress is polled until it reaches 100.
    EXPECT_TRUE(eventually([&] { return device->GetUpgradeProgress() == 100; }));
}

TEST_F(Commands, FormatReturnsTheDevicesResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // The device's result is passed on unchanged, first 0 and then 7. For the silent device the
    // limit drops from 60000 to 300, so that 18 comes soon.
    EXPECT_EQ(device->FormatSDCard(60000), 0);
    knobs([](devsim::DataKnobs& k) { k.formatResult = 7; });
    EXPECT_EQ(device->FormatSDCard(60000), 7);
    knobs([](devsim::DataKnobs& k) { k.formatResult = -1; });
    EXPECT_EQ(device->FormatSDCard(300), 18);
}

TEST_F(Commands, QrCodeImportGivesTheValueOfEitherReply)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const std::string code(64, 'q');
    int value = -1;
    EXPECT_EQ(device->ImportQrCode(code.data(), 64, &value), 0);
    EXPECT_EQ(value, 7);
    // The import returned with a value, so the command has already reached the device and needs no
    // waitReceived().
    EXPECT_EQ(received(0x212).at(0).body, code);
    // Switches to the other reply code the import accepts. The value travels through the pointer
    // while the return stays 0, so 9 instead of 7 proves this second reply was read.
    knobs([](devsim::DataKnobs& k) {
        k.qrReply = 0x01000214;
        k.qrValue = 9;
    });
    EXPECT_EQ(device->ImportQrCode(code.data(), 64, &value), 0);
    EXPECT_EQ(value, 9);
}

TEST_F(Commands, QrCodeImportGivesUpAfterSixSeconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    knobs([](devsim::DataKnobs& k) { k.qrReply = 0; });
    int result = -1;
    // The null value pointer is allowed here, where no reply brings a value to store.
    const auto ms = msTaken([&] { result = device->ImportQrCode("x", 1, nullptr); });
    // Running out of time gives 15 in this call, whereas SetUpgradeMode and QueryState return 18.
    EXPECT_EQ(result, 15);
    EXPECT_GE(ms, 5500);
}

TEST_F(Commands, QrCodeImportEndsWithFourWhenTheLinkIsLost)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    knobs([](devsim::DataKnobs& k) { k.qrReply = 0; });
    loseLinkWhenSent(0x212);
    // Unlike SetUpgradeMode, the import notices the lost link: it ends with 4, where waiting to
    // the end would give 15.
    EXPECT_EQ(device->ImportQrCode("x", 1, nullptr), 4);
}

struct StateRow
{
    const char* name;
    std::vector<uint32_t> replies; // none: silence
    int result;
};
void PrintTo(const StateRow& row, std::ostream* os)
{
    *os << row.name;
}
// The reply's code alone decides: 0x01000507 ends the query with 0 and 0x01000508 with 15. An
// empty list makes the query run into its limit, which gives 18.
const StateRow kStateRows[] = {
    {"done", {0x01000507}, 0},
    {"failed", {0x01000508}, 15},
    {"silence", {}, 18},
};

class StateQuery : public CommandTest, public ::testing::WithParamInterface<StateRow>
{};

TEST_P(StateQuery, EndsWithTheReplysState)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Has to precede QueryState; it keeps the silence row down to about half a second.
    device->setPollLimitMs(500);
    std::vector<std::string> packets;
    for (uint32_t code : GetParam().replies)
        packets.push_back(reply(code));
    answer(0x505, packets);
    EXPECT_EQ(device->QueryState(), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Rows, StateQuery, ::testing::ValuesIn(kStateRows), RowName());

TEST_F(Commands, StateQueryEndsWithFourWhenTheLinkIsLost)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Silence keeps the query waiting, so that the closed link ends it. The poll limit is not
    // shortened as in StateQuery, because reaching it first would give 18.
    answer(0x505, {});
    loseLinkWhenSent(0x505);
    EXPECT_EQ(device->QueryState(), 4);
}

TEST_F(Commands, SynchronousReadsAreRefusedWhileTheReceiveThreadRuns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    int value = 0;
    std::vector<uint8_t> out;
    EXPECT_EQ(device->RequestD01("a", 1, &value), 15);
    EXPECT_EQ(device->Request40E(&out), 15);
    // 18 is the length of the request: 14 characters in the first line and 4 bytes for the two
    // line ends.
    EXPECT_EQ(device->HttpRequest("GET / HTTP/1.1\r\n\r\n", 18), 15);
    EXPECT_EQ(device->SendNotice(), 0);
    // Once the later 0x205 has arrived, an empty list for the other codes means the refused calls
    // sent nothing, not that their commands were still on the way.
    ASSERT_TRUE(waitReceived(0x205));
    EXPECT_TRUE(received(0xD01).empty());
    EXPECT_TRUE(received(0x40E).empty());
    EXPECT_TRUE(received(0x411).empty());
}

TEST_F(Commands, UpgradeDataGoesOutWithTheCodeOfItsType)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // The blocks here are not numbered: the device acknowledges none, so no percentage arrives.
    knobs([](devsim::DataKnobs& k) { k.upgradeStallAfter = 1; });
    // Indexed by the type argument: type 0 goes out as 0xA02, type 3 as 0x805. Each block's text
    // carries its type, so a body under the wrong code would not match.
    const uint32_t codes[] = {0xA02, 0x801, 0x802, 0x805};
    for (int type = 0; type < 4; ++type) {
        const std::string data = "block" + std::to_string(type);
        EXPECT_EQ(device->SendUpgradeData(data.data(), static_cast<int>(data.size()), type), 0);
        ASSERT_TRUE(waitReceived(codes[type]));
        EXPECT_EQ(received(codes[type]).at(0).body, data);
    }
    EXPECT_EQ(device->SendUpgradePacket("last", 4, 3), 0);
    ASSERT_TRUE(waitReceived(0xA04));
    EXPECT_EQ(received(0xA04).at(0).body, "last");
    // Still the single block from the loop: the final packet went out as 0xA04 only.
    EXPECT_EQ(received(0x805).size(), 1u);
    // The progress reads -1 until StartUpgrade, which sets it to 0.
    EXPECT_EQ(device->GetUpgradeProgress(), -1);
    EXPECT_EQ(device->StartUpgrade(1), 0);
    ASSERT_TRUE(waitReceived(0xA01));
    EXPECT_EQ(received(0xA01).at(0).body, word(1));
    EXPECT_EQ(device->GetUpgradeProgress(), 0);
}

TEST_F(Commands, UpgradeErrorsAreMapped)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Pairs of device error and mapped error. The 0 row comes last on purpose of the check: it
    // must replace the 8 left by the row before it.
    const std::pair<uint32_t, int> rows[] = {{1, 20}, {22, 22}, {5, 8}, {0, 0}};
    for (const auto& [error, mapped] : rows) {
        inject(0x01000801, word(error));
        settle();
        EXPECT_EQ(device->GetUpgradeError(), mapped) << "device error " << error;
    }
}

TEST_F(Commands, ActivationTakesAZeroAnswerAsSuccess)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    EXPECT_EQ(device->ActivateDevice("secret", 6), 0);
    ASSERT_EQ(received(0x213).size(), 1u);
    // The body has a fixed 68 bytes: a 4-byte length, here 6, then the password padded with zeros
    // to 64.
    std::string body = word(6) + "secret";
    body.resize(68, '\0');
    EXPECT_EQ(received(0x213)[0].body, body);
    knobs([](devsim::DataKnobs& k) { k.activateAnswer = 3; });
    EXPECT_EQ(device->ActivateDevice("secret", 6), 15);
    // One byte more than the 64 the body has room for, so the call is refused before anything is
    // sent.
    const std::string tooLong(65, 'x');
    EXPECT_EQ(device->ActivateDevice(tooLong.data(), 65), 15);
    EXPECT_EQ(device->SendNotice(), 0);
    ASSERT_TRUE(waitReceived(0x205));
    // The accepted activation and the one answered with 3; the 65-byte attempt adds none.
    EXPECT_EQ(received(0x213).size(), 2u);
}

} // namespace
} // namespace zyn::test
