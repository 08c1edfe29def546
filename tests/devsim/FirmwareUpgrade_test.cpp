// What a simulated device answers to the commands of a firmware upgrade and what it does next,
// as its knobs say.
#include "devsim/FirmwareUpgrade.h"

#include "../support/NamedRows.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

namespace zyn::test {
namespace {

using devsim::DataCommand;
using devsim::DataKnobs;
using devsim::FirmwareFlow;
using devsim::FirmwareLink;
using devsim::FirmwareStep;

using devsim::word;
using devsim::wordAt;

// The body is the block number as one word followed by the raw bytes, so block(code, 2, "abc")
// carries the word 2 and then "abc".
DataCommand block(uint32_t code, uint32_t number, const std::string& bytes)
{
    return {code, 0, 0, word(number) + bytes};
}

std::string md5Of(const std::string& bytes)
{
    // The buffer has room for the largest digest OpenSSL makes; the length it reports, 16 for MD5,
    // bounds the loop, which gives 32 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: a byte 0xA7 gives hex[10], 'a', and then hex[7], '7'.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Sends blocks 1 to `last` of a kind; the step of the last one.
FirmwareStep sendBlocks(FirmwareFlow& flow, uint32_t code, int last, const DataKnobs& k,
                        FirmwareLink link = {}, std::string* sent = nullptr)
{
    FirmwareStep step;
    for (int n = 1; n <= last; ++n) {
        // Three equal letters that change from block to block, so a lost or swapped neighbour
        // changes the digest: block 1 is "bbb", block 25 "zzz", block 26 "aaa", block 100 "www"
        // since 100 % 26 is 22.
        const std::string bytes(3, static_cast<char>('a' + n % 26));
        if (sent)
            *sent += bytes;
        // Overwrites the step of the block before, so replies to earlier blocks are not seen by
        // the caller; with `last` at 0 the default step comes back.
        step = flow.onCommand(block(code, static_cast<uint32_t>(n), bytes), link, k);
    }
    return step;
}

// One upgrade command code and the kind number the finished upgrade must report in newVersionKind.
struct KindRow
{
    const char* name;
    uint32_t code;
    int kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const KindRow& row, std::ostream* os)
{
    *os << row.name;
}

const KindRow kKindRows[] = {
    {"software", 0xA02, 0}, {"kernel", 0x801, 1}, {"uboot", 0x802, 2}, {"library", 0x805, 3}};

class FirmwareKinds : public ::testing::TestWithParam<KindRow>
{};

TEST_P(FirmwareKinds, BlocksAreAcknowledgedAndTheLastEndsInARebootWithTheKindsVersion)
{
    FirmwareFlow flow;
    DataKnobs k;
    // A block in the middle is answered at once, with the block's own number at byte 16 of the
    // reply, and asks for no reboot.
    const FirmwareStep first = flow.onCommand(block(GetParam().code, 1, "xyz"), {}, k);
    ASSERT_EQ(first.now.size(), 1u);
    EXPECT_EQ(wordAt(first.now[0], 0), 0x01000A04u);
    EXPECT_EQ(wordAt(first.now[0], 16), 1u);
    EXPECT_EQ(first.rebootSeconds, 0);

    std::string sent;
    // A second flow, so that the "xyz" sent above cannot enter the digest compared with `sent`.
    FirmwareFlow again;
    // Block 100 ends the transfer. Its acknowledgement moves from `now` to `later`, to be sent
    // after delayMs, and the step carries the reboot time, the kind and the digest.
    const FirmwareStep last = sendBlocks(again, GetParam().code, 100, k, {}, &sent);
    EXPECT_TRUE(last.now.empty());
    ASSERT_EQ(last.later.size(), 1u);
    EXPECT_EQ(wordAt(last.later[0], 16), 100u);
    EXPECT_EQ(last.delayMs, k.upgradeCompleteMs);
    EXPECT_EQ(last.rebootSeconds, k.upgradeRebootSeconds);
    EXPECT_EQ(last.newVersionKind, GetParam().kind);
    EXPECT_EQ(last.md5, md5Of(sent)) << "the block numbers are not part of the bytes";
}

INSTANTIATE_TEST_SUITE_P(Rows, FirmwareKinds, ::testing::ValuesIn(kKindRows), RowName());

TEST(FirmwareFlow, KnobsShapeTheBlockAnswers)
{
    DataKnobs k;
    k.upgradeAckOldCode = true;
    FirmwareFlow flow;
    EXPECT_EQ(wordAt(flow.onCommand(block(0xA02, 1, "a"), {}, k).now.at(0), 0), 0x01000802u);

    // The knobs go back to their defaults before the next case, so that one case does not shape
    // another. The flow is kept, and sendBlocks begins again at block 1 each time.
    k = {};
    k.upgradeErrorBlock = 2;
    k.upgradeError = 3;
    // At the failing block, byte 16 holds the error number 3 where an acknowledgement would hold
    // the block number 2. Error 3 brings no reboot, unlike error 22 in the next test.
    const FirmwareStep error = sendBlocks(flow, 0xA02, 2, k);
    ASSERT_EQ(error.now.size(), 1u);
    EXPECT_EQ(wordAt(error.now[0], 0), 0x01000A03u);
    EXPECT_EQ(wordAt(error.now[0], 16), 3u);
    EXPECT_EQ(error.rebootSeconds, 0);

    k = {};
    // Block 1 is still within the limit; block 2 is the one that gets no reply.
    k.upgradeStallAfter = 1;
    EXPECT_TRUE(sendBlocks(flow, 0xA02, 2, k).now.empty());
    k = {};
    k.upgradeDropBlock = 2;
    EXPECT_TRUE(sendBlocks(flow, 0xA02, 2, k).drop);
    k = {};
    k.upgradeSilentAtEnd = true;
    const FirmwareStep silent = sendBlocks(flow, 0xA02, 100, k);
    EXPECT_TRUE(silent.later.empty());
    EXPECT_EQ(silent.rebootSeconds, 0);
    k = {};
    k.upgradeKeepVersion = true;
    // -1 stands for no new version; 0 would mean the software kind.
    EXPECT_EQ(sendBlocks(flow, 0xA02, 100, k).newVersionKind, -1);
}

TEST(FirmwareFlow, Error22LeadsToTheUpgradeModeWhichTakesOnlyAFlaggedLogin)
{
    DataKnobs k;
    // The error is placed on block 3 so that the refusal of block 1 further down cannot come from
    // this knob.
    k.upgradeErrorBlock = 3;
    k.upgradeError = 22;
    FirmwareFlow flow;
    const FirmwareStep error = sendBlocks(flow, 0xA02, 3, k);
    EXPECT_EQ(wordAt(error.now.at(0), 16), 22u);
    EXPECT_EQ(error.rebootSeconds, k.upgradeModeRebootSeconds);
    EXPECT_TRUE(error.intoUpgradeMode);

    flow.setUpgradeMode(true);
    // A link without the login flag is refused at its first block with error 22, and this time no
    // reboot follows.
    const FirmwareStep plain = flow.onCommand(block(0xA02, 1, "a"), {}, k);
    EXPECT_EQ(wordAt(plain.now.at(0), 0), 0x01000A03u);
    EXPECT_EQ(wordAt(plain.now.at(0), 16), 22u);
    EXPECT_EQ(plain.rebootSeconds, 0);
    const FirmwareLink flagged{.loginFlag = true};
    // The knobs still name block 3, and this run passes through it on its way to 100.
    const FirmwareStep last = sendBlocks(flow, 0xA02, 100, k, flagged);
    EXPECT_EQ(last.newVersionKind, 0) << "the error knob does not fire in the upgrade mode";
    EXPECT_FALSE(flow.upgradeMode()) << "the upgrade ends the mode";
}

TEST(FirmwareFlow, RecorderAnswersEachPacketWithItsPercentageThenReboots)
{
    DataKnobs k;
    FirmwareFlow flow;
    const FirmwareLink recorder{.recorder = true};
    EXPECT_EQ(wordAt(flow.onCommand({0xA01, 0, 0, {}}, recorder, k).now.at(0), 0), 0x000A0001u);
    // A recorder packet has three words before its data. The second, 7 here, comes back as the
    // single byte at offset 16 of the reply, the percentage.
    const std::string body = word(2000) + word(7) + word(5) + "bytes";
    const FirmwareStep packet = flow.onCommand({0xA02, 0, 0, body}, recorder, k);
    EXPECT_EQ(wordAt(packet.now.at(0), 0), 0x000A0004u);
    EXPECT_EQ(static_cast<uint8_t>(packet.now.at(0)[16]), 7u);
    // The finish command has an empty body, so the 100 percent comes from the flow itself,
    // together with the reboot.
    const FirmwareStep finish = flow.onCommand({0xA05, 0, 0, {}}, recorder, k);
    EXPECT_EQ(static_cast<uint8_t>(finish.now.at(0)[16]), 100u);
    EXPECT_EQ(finish.rebootSeconds, k.upgradeRebootSeconds);

    // A value set here replaces the first word of the reply to the same packet, 0x000A0004 above.
    k.recorderUpgradeReply = 0x000A0003;
    EXPECT_EQ(wordAt(flow.onCommand({0xA02, 0, 0, body}, recorder, k).now.at(0), 0), 0x000A0003u);
}

TEST(FirmwareFlow, CameraProductionStartIsOnlyJournalled)
{
    FirmwareFlow flow;
    EXPECT_TRUE(FirmwareFlow::isUpgradeCommand(0xA01));
    // A default link is a camera, and the same 0xA01 that a recorder link answers gets no reply
    // here.
    const FirmwareStep step = flow.onCommand({0xA01, 0, 0, word(1)}, {}, {});
    EXPECT_TRUE(step.now.empty());
    EXPECT_FALSE(FirmwareFlow::isUpgradeCommand(0x504));
}

} // namespace
} // namespace zyn::test
