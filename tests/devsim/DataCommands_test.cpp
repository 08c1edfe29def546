// What a simulated device answers to data-port commands other than the login, as its knobs say.
#include "devsim/DataProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace zyn::test {
namespace {

using devsim::wordAt;

// The tests vary the code and the body; the two fields between them stay 0.
devsim::DataCommand command(uint32_t code, std::string body = {})
{
    return {code, 0, 0, std::move(body)};
}

// The answers come in a fixed order: the start (0x01000504), two percentages (0x01000506) and the
// result (0x01000505). Offset 16 is the first word after the 16-byte header, where the percentage
// or the result stands.
TEST(DataCommands, FormatReportsStartPercentagesAndResult)
{
    devsim::DataKnobs k;
    k.formatResult = 7;
    const auto answers = devsim::commandAnswers(command(0x504), {}, k);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(wordAt(answers[0], 0), 0x01000504u);
    EXPECT_EQ(wordAt(answers[2], 0), 0x01000506u);
    EXPECT_EQ(wordAt(answers[2], 16), 100u);
    EXPECT_EQ(wordAt(answers[3], 0), 0x01000505u);
    EXPECT_EQ(wordAt(answers[3], 16), 7u);
    EXPECT_TRUE(devsim::laterAnswers(command(0x504), k).packets.empty()) << "nothing later without a delay";
    // A negative result means that the result packet is never sent, which leaves three answers.
    k.formatResult = -1;
    EXPECT_EQ(devsim::commandAnswers(command(0x504), {}, k).size(), 3u);
}

// A delay moves the result packet from commandAnswers() to laterAnswers(): three packets at once
// and one later, together the same four as without a delay.
TEST(DataCommands, DelayedFormatResultIsLeftForLater)
{
    devsim::DataKnobs k;
    k.formatResult = 7;
    k.formatResultDelayMs = 300;
    EXPECT_EQ(devsim::commandAnswers(command(0x504), {}, k).size(), 3u) << "start and percentages at once";
    const devsim::LaterAnswers later = devsim::laterAnswers(command(0x504), k);
    ASSERT_EQ(later.packets.size(), 1u);
    EXPECT_EQ(wordAt(later.packets[0], 0), 0x01000505u);
    EXPECT_EQ(wordAt(later.packets[0], 16), 7u);
    EXPECT_EQ(later.delayMs, 300);
    EXPECT_TRUE(devsim::laterAnswers(command(0x505), k).packets.empty()) << "another command";
    k.formatResult = -1;
    EXPECT_TRUE(devsim::laterAnswers(command(0x504), k).packets.empty()) << "a result that never comes";
    k.formatResult = 7;
    // An entry with an empty list still counts as an entry. It silences the command completely,
    // including the delayed result.
    k.answers[0x504] = {};
    EXPECT_TRUE(devsim::laterAnswers(command(0x504), k).packets.empty()) << "the generic knob decides";
}

TEST(DataCommands, GenericKnobOverridesTheDevicesOwnAnswer)
{
    devsim::DataKnobs k;
    // Four bytes, the size of one 32-bit word. With an empty body the device has no mode to read
    // and gives no answer.
    const std::string mode(4, '\1');
    EXPECT_EQ(devsim::commandAnswers(command(0xA06, mode), {}, k).size(), 1u);
    EXPECT_TRUE(devsim::commandAnswers(command(0xA06), {}, k).empty()) << "no mode word";
    k.answers[0xA06] = {};
    EXPECT_TRUE(devsim::commandAnswers(command(0xA06, mode), {}, k).empty());
    k.answers[0x123] = {devsim::dataCommandPacket(0x01000123, "x")};
    // Packets set through the knob are returned unchanged and in order, even for a code that would
    // otherwise get no answer.
    EXPECT_EQ(devsim::commandAnswers(command(0x123), {}, k), k.answers[0x123]);
    EXPECT_TRUE(devsim::commandAnswers(command(0x124), {}, k).empty());
}

TEST(DataCommands, TunnelledRequestIsReadDecipheredAndAnsweredEnciphered)
{
    devsim::HelloProfile p;
    p.digestMode = 1;
    p.deviceValue = 1193046;
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    // The cipher works on blocks of 16 bytes, so the 18 bytes of the request are filled up with
    // zeros to 32.
    request.resize(32, '\0');
    ASSERT_TRUE(devsim::encipherPayload(request, request.size(), p.deviceValue));
    devsim::DataKnobs k;
    k.httpStatus = 404;
    auto answers = devsim::commandAnswers(command(0x411, request), p, k);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(wordAt(answers[0], 0), 0x0100040Fu);
    EXPECT_EQ(wordAt(answers[0], 4), 0u);
    // The 16-byte header travels in clear. What follows it is enciphered, so the header has to be
    // cut off before deciphering.
    std::string text = answers[0].substr(16);
    EXPECT_EQ(text.size() % 16, 0u);
    ASSERT_TRUE(devsim::decipherPayload(text, text.size(), p.deviceValue));
    EXPECT_EQ(text.rfind("HTTP/1.1 404 ", 0), 0u) << text;
    // Not a request once deciphered: the device says so.
    answers = devsim::commandAnswers(command(0x411, std::string(32, 'z')), p, k);
    // The bad request gets 400 although the knob still says 404: the knob's status applies to a
    // request that could be read.
    text = answers.at(0).substr(16);
    ASSERT_TRUE(devsim::decipherPayload(text, text.size(), p.deviceValue));
    EXPECT_EQ(text.rfind("HTTP/1.1 400 ", 0), 0u);
}

} // namespace
} // namespace zyn::test
