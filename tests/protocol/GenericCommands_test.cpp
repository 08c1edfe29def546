// The commands whose meaning this tool leaves open: each sends its code and body and reads the
// answer the device's generic knob gives (or meets its silence) as the command set says.
#include "CommandFixture.h"

#include <sstream>

namespace zyn::test {
namespace {

// Joins the words in the order given, so le({0, 0, 6}) puts the 6 in the third place, where the
// refusal rows below carry their error.
std::string le(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        out += leWord(v);
    return out;
}

// Without data it makes an answer that consists of its code alone, as the two audio start rows use
// it.
std::string packet(uint32_t code, const std::string& data = {})
{
    return devsim::dataCommandPacket(code, data);
}

// Copies by the vector's size and not up to a zero byte, so a block holding zeros would be
// compared whole.
std::string text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using Call = std::function<int(CNetDVSDevice&, std::string* out)>;

// One call, with what must go out (code, body) and what must come back (result, out). A row whose
// call ignores its out pointer has an empty out, which the test compares as well.
struct GenericRow
{
    const char* name;
    bool login; // false: connected only, the receive thread not started
    // Used three times by the test: the answers are registered under it, the wait looks for it,
    // and the recorded commands are picked by it. A row with the wrong code therefore fails even
    // if its call returns the expected result.
    uint32_t code; // the command sent
    std::string body;
    // An empty list occurs in two kinds of row. A call that needs an answer must then report a
    // failure, such as 18, while a call that only sends must still return 0.
    std::vector<std::string> answers; // the generic knob's packets; none: silence
    // The lambda hides the differing signatures of the device's methods. It gets only the device
    // and the text to fill, so whatever else a call needs is written into its row.
    Call call;
    int result;
    std::string out; // what the call hands back, as text
};
void PrintTo(const GenericRow& row, std::ostream* os)
{
    *os << row.name;
}

// Four bytes for each of 64 channels. Only channel 1 (bytes 4 to 7) is non-zero, and its values
// all differ, so both a wrong offset and a wrong order show in the body sent.
const uint8_t kRows[64 * 4] = {0, 0, 0, 0, 1, 2, 3, 4};

// In the slot 5 refusals the third word of packet 0x01000402 decides the result: 6 gives 3, 5
// gives 2, and 9 stands for the other values and gives 4. Silence gives 18, so a refusal stays
// distinct from no answer.
const GenericRow kGenericRows[] = {
    {"slot 5 first block",
     true,
     0x405,
     "",
     {packet(0x01000405, "abc")},
     [](CNetDVSDevice& d, std::string* out) {
         // The refusal and silence rows for this command pass null instead of a vector, so the
         // call must go on accepting null there.
         std::vector<uint8_t> b;
         const int r = d.QueryFirstBlock(&b);
         *out = text(b);
         return r;
     },
     0,
     "abc"},
    {"slot 5 refused with error 6",
     true,
     0x405,
     "",
     {packet(0x01000402, le({0, 0, 6}))},
     [](CNetDVSDevice& d, std::string*) { return d.QueryFirstBlock(nullptr); },
     3,
     ""},
    {"slot 5 refused with error 5",
     true,
     0x405,
     "",
     {packet(0x01000402, le({0, 0, 5}))},
     [](CNetDVSDevice& d, std::string*) { return d.QueryFirstBlock(nullptr); },
     2,
     ""},
    {"slot 5 refused otherwise",
     true,
     0x405,
     "",
     {packet(0x01000402, le({0, 0, 9}))},
     [](CNetDVSDevice& d, std::string*) { return d.QueryFirstBlock(nullptr); },
     4,
     ""},
    {"slot 5 silence",
     true,
     0x405,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.QueryFirstBlock(nullptr); },
     18,
     ""},
    {"slot 7 block",
     true,
     0x408,
     "xy",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendBlock("xy", 2); },
     0,
     ""},
    {"slot 8 exchange",
     true,
     0x407,
     "q",
     {packet(0x01000401, "r")},
     [](CNetDVSDevice& d, std::string* out) {
         // The length 1 is passed apart from the text, and the body must be exactly "q", without
         // the literal's terminator.
         std::vector<uint8_t> b;
         const int r = d.ExchangeBlock("q", 1, &b);
         *out = text(b);
         return r;
     },
     0,
     "r"},
    {"slot 9 block",
     true,
     0x208,
     "",
     {packet(0x01000405, "blk")},
     [](CNetDVSDevice& d, std::string* out) {
         // The answer has the same code 0x01000405 as the one to slot 5, although the command
         // differs. The reply code alone therefore does not tell which command was answered.
         std::vector<uint8_t> b;
         const int r = d.QueryBlock(&b);
         *out = text(b);
         return r;
     },
     0,
     "blk"},
    {"slot 9 silence",
     true,
     0x208,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.QueryBlock(nullptr); },
     18,
     ""},
    {"slot 10 drop",
     true,
     0x406,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendAndDropBlock(); },
     0,
     ""},
    {"slot 11 second block length",
     true,
     0x401,
     "",
     {packet(0x01000406, "12345")},
     [](CNetDVSDevice& d, std::string* out) {
         // Starts at -1 so that a length the call never wrote shows as "-1". The 5 expected is the
         // size of the answer's data "12345", not a number read out of it.
         int length = -1;
         const int r = d.QuerySecondBlockLength(&length);
         *out = std::to_string(length);
         return r;
     },
     0,
     "5"},
    {"slot 31 second block",
     true,
     0x401,
     "",
     {packet(0x01000A01, "abcd")},
     [](CNetDVSDevice& d, std::string* out) {
         // Slot 31 sends the same command 0x401 as slot 11 but takes another reply code. The 8
         // byte buffer is larger than the 4 byte answer, so the text is built from the length
         // reported. Should the call leave length at -1, max turns it into 0; cast directly it
         // would become a huge size.
         uint8_t b[8] = {};
         int length = -1;
         const int r = d.QuerySecondBlock(b, sizeof b, &length);
         *out = std::string(reinterpret_cast<char*>(b), static_cast<size_t>(std::max(length, 0)));
         return r;
     },
     0,
     "abcd"},
    {"slot 31 silence",
     true,
     0x401,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.QuerySecondBlock(nullptr, 0, nullptr); },
     18,
     ""},
    {"slot 18 notice",
     true,
     0x205,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendNotice(); },
     0,
     ""},
    {"slot 20 values in order 0 1 3 2",
     true,
     0x301,
     le({1, 2, 4, 3}),
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SetChannelValues(1, kRows) ? 0 : 4; },
     0,
     ""},
    {"slot 21 kind 2 stores value 3",
     true,
     0x301,
     le({128, 128, 9, 128}),
     {},
     [](CNetDVSDevice& d, std::string*) {
         // The 9 lands in the third word, the place where the row command above sends its fourth
         // value. The other three words go out as 128.
         const uint8_t v = 9;
         return d.SetChannelValue(0, 2, &v);
     },
     0,
     ""},
    {"slot 21 kind 5",
     true,
     0x305,
     std::string("\x03\x07\x08\x00", 4),
     {},
     [](CNetDVSDevice& d, std::string*) {
         // Kind 5 takes two bytes through the pointer and packs them behind the channel: 3, 7, 8
         // and a closing 0. The command is 0x305 and not the 0x301 of kind 2.
         const uint8_t v[2] = {7, 8};
         return d.SetChannelValue(3, 5, v);
     },
     0,
     ""},
    {"slot 21 kind 6",
     true,
     0x303,
     le({5, 6, 7}),
     {},
     [](CNetDVSDevice& d, std::string*) {
         // Kind 6 takes three 32-bit words through the same parameter that took bytes above. The
         // kind alone decides how much is read, so the array must match it.
         const uint32_t v[3] = {5, 6, 7};
         return d.SetChannelValue(0, 6, v);
     },
     0,
     ""},
    {"slot 22 value request",
     true,
     0x302,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.RequestValue(); },
     0,
     ""},
    {"slot 24 accepted",
     true,
     0x701,
     "",
     {packet(0x01000701)},
     [](CNetDVSDevice& d, std::string*) { return d.StartAudioSend(); },
     0,
     ""},
    {"slot 24 refused",
     true,
     0x701,
     "",
     {packet(0x01000702)},
     [](CNetDVSDevice& d, std::string*) { return d.StartAudioSend(); },
     12,
     ""},
    {"slot 25 audio frame",
     true,
     0x702,
     std::string("\x01\x20\x00\x01", 4) + std::string(28, '\0') + le({2, 0}) + "au",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendAudioFrame("au", 2); },
     0,
     ""},
    {"slot 26 audio end",
     true,
     0x703,
     "",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.StopAudioSend(); },
     0,
     ""},
    {"slot 29 record",
     true,
     0x206,
     "",
     {packet(0x01000201, "rec")},
     [](CNetDVSDevice& d, std::string* out) {
         // Only the three bytes that the answer carries are compared; what the call does with the
         // rest of the array is left open.
         uint8_t b[260];
         const int r = d.QueryRecord(b);
         *out = std::string(reinterpret_cast<char*>(b), 3);
         return r;
     },
     0,
     "rec"},
    {"slot 32 value",
     true,
     0x30D,
     "",
     {packet(0x01000302, le({42}))},
     [](CNetDVSDevice& d, std::string* out) {
         // The -1 differs from the 42 expected, so a call that returns 0 without storing the value
         // still fails the row.
         int v = -1;
         const int r = d.QueryValue302(&v);
         *out = std::to_string(v);
         return r;
     },
     0,
     "42"},
    {"word 0x30F",
     true,
     0x30F,
     le({77}),
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendWord30F(77); },
     0,
     ""},
    {"command 0x602",
     true,
     0x602,
     le({4, 0, 1}),
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendCommand602(); },
     0,
     ""},
    {"event switch on",
     true,
     0xB01,
     le({0}),
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendEventSwitch(true); },
     0,
     ""},
    {"event switch off",
     true,
     0xB02,
     le({0}),
     {},
     [](CNetDVSDevice& d, std::string*) { return d.SendEventSwitch(false); },
     0,
     ""},
    {"0xD04 value",
     true,
     0xD04,
     "",
     {packet(0x0100020A, le({5}))},
     [](CNetDVSDevice& d, std::string* out) {
         // The reply code 0x0100020A does not follow from the command 0xD04, unlike the next row,
         // where 0x40E is answered by 0x0100040E. A reply code cannot be derived from its command.
         int v = -1;
         const int r = d.RequestD04(&v);
         *out = std::to_string(v);
         return r;
     },
     0,
     "5"},
    {"0x40E first bytes",
     false,
     0x40E,
     "",
     {packet(0x0100040E, "data40e")},
     [](CNetDVSDevice& d, std::string* out) {
         // From here to the end of the table the rows run without a login, so these calls must
         // work on a connection that has only had its hello.
         std::vector<uint8_t> b;
         const int r = d.Request40E(&b);
         *out = text(b);
         return r;
     },
     0,
     "data40e"},
    {"0xD01 first word",
     false,
     0xD01,
     "in",
     {packet(0x01000D01, le({66}))},
     [](CNetDVSDevice& d, std::string* out) {
         // The answer's first word is handed back as the value, while "in" goes out unchanged as
         // the body.
         int v = -1;
         const int r = d.RequestD01("in", 2, &v);
         *out = std::to_string(v);
         return r;
     },
     0,
     "66"},
    {"0xD03 silence",
     false,
     0xD03,
     "in",
     {},
     [](CNetDVSDevice& d, std::string*) { return d.RequestD03("in", 2, nullptr); },
     4,
     ""},
    {"recorder upgrade start",
     false,
     0xA01,
     "",
     {packet(0x000A0001)},
     [](CNetDVSDevice& d, std::string* out) {
         // The recorder's answers have codes without the leading 0x01 byte, and the code is handed
         // back as it came: 0x000A0001 reads as "655361".
         CNetDVSDevice::RecorderReply reply;
         const int r = d.RequestRecorderUpgrade(&reply);
         *out = std::to_string(reply.code);
         return r;
     },
     0,
     std::to_string(0x000A0001)},
    {"recorder upgrade data",
     false,
     0xA02,
     le({1000, 3, 4}) + "blk4",
     {packet(0x000A0004, std::string(1, char(-3)))},
     [](CNetDVSDevice& d, std::string* out) {
         // The body is the two numbers, then the block's length 4, then the block itself. The one
         // data byte of the answer is 0xFD and must be read as signed, giving -3 and not 253.
         CNetDVSDevice::RecorderReply reply;
         const int r = d.SendRecorderUpgradeData(1000, 3, "blk4", 4, &reply);
         *out = std::to_string(reply.percent);
         return r;
     },
     0,
     "-3"},
    {"recorder upgrade end",
     false,
     0xA05,
     "",
     {packet(0x000A0003)},
     [](CNetDVSDevice& d, std::string* out) {
         CNetDVSDevice::RecorderReply reply;
         const int r = d.FinishRecorderUpgrade(&reply);
         *out = std::to_string(reply.code);
         return r;
     },
     0,
     std::to_string(0x000A0003)},
};

class Generic : public CommandTest, public ::testing::WithParamInterface<GenericRow>
{};

TEST_P(Generic, SendsItsCodeAndBodyAndReadsTheAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const GenericRow& row = GetParam();
    start(0, 1193046, row.login);
    // Set once start has returned, so this limit is not yet in force while start connects and logs
    // in.
    device->setPollLimitMs(500);
    // Must come before the call: the device would otherwise meet the command without knowing its
    // answer.
    answer(row.code, row.answers);
    std::string out;
    EXPECT_EQ(row.call(*device, &out), row.result);
    EXPECT_EQ(out, row.out);
    // A call that only sends can return before the device has read the command. Without this wait
    // the lookup below could find nothing.
    ASSERT_TRUE(waitReceived(row.code));
    const auto sent = received(row.code);
    // Exactly one, so a call that repeats its command fails here even when its result is right.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, row.body);
}
INSTANTIATE_TEST_SUITE_P(Rows, Generic, ::testing::ValuesIn(kGenericRows), RowName());

} // namespace
} // namespace zyn::test
