// The search library's intake of reply datagrams and its device list, without sockets: what a
// datagram is taken for, the bound on what a reply may carry and on what the list keeps.

#include "platform/PindleSearch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using zyn::platform::kSearchMaxDevices;
using zyn::platform::kSearchMaxReplyBytes;
using zyn::platform::readSearchReply;
using zyn::platform::SearchDeviceBook;

namespace {

std::string answer(const std::string& rootAttributes, const std::string& body = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><multicastSearchResult " + rootAttributes + ">" + body
           + "</multicastSearchResult>";
}

// A well-formed answer of exactly `size` bytes (a comment fills it up).
std::string answerOfSize(size_t size)
{
    const std::string head = "<multicastSearchResult mac=\"02:00:00:00:00:01\"><!--";
    const std::string tail = "--></multicastSearchResult>";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct IntakeCase
{
    const char* name;
    std::string datagram;
    bool accepted;
    const char* reason;
    const char* mac;
    int commandType;
    const char* challenge;
};

void PrintTo(const IntakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SearchIntake : public ::testing::TestWithParam<IntakeCase>
{};

TEST_P(SearchIntake, TakesTheDatagramFor)
{
    const IntakeCase& c = GetParam();
    const auto r = readSearchReply(c.datagram.data(), c.datagram.size());
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_STREQ(r.reason, c.reason);
    EXPECT_EQ(r.mac, c.mac);
    EXPECT_EQ(r.commandType, c.commandType);
    EXPECT_EQ(r.challenge, c.challenge);
}

const std::string kChallenge = "0123456789abcdef0123456789ABCDEF";

const IntakeCase kIntakeCases[] = {
    {"Answer", answer("mac=\"02:00:00:00:00:0a\""), true, "", "02:00:00:00:00:0A", 0, ""},
    {"AnswerWithChallenge", answer("mac=\"02:00:00:00:00:0A\" challenge=\"" + kChallenge + "\""), true, "",
     "02:00:00:00:00:0A", 0, "0123456789abcdef0123456789ABCDEF"},
    {"ChallengeNotHexIsIgnored", answer("mac=\"02:00:00:00:00:0A\" challenge=\"12 34\""), true, "",
     "02:00:00:00:00:0A", 0, ""},
    {"ChallengeTooLongIsIgnored",
     answer("mac=\"02:00:00:00:00:0A\" challenge=\"" + std::string(65, 'a') + "\""), true, "",
     "02:00:00:00:00:0A", 0, ""},
    {"RestoreReply", answer("mac=\"02:00:00:00:00:0A\" command=\"restoreDefault\" result=\"ok\""), true, "",
     "02:00:00:00:00:0A", PINDLE_REPORT_RESTORE_REPLY, ""},
    {"SetIpReply", answer("mac=\"02:00:00:00:00:0A\" command=\"setConfig\""), true, "", "02:00:00:00:00:0A",
     PINDLE_REPORT_SETIP_REPLY, ""},
    {"TelnetReply", answer("mac=\"02:00:00:00:00:0A\" command=\"setTelnet\""), true, "", "02:00:00:00:00:0A",
     PINDLE_REPORT_TELNET_REPLY, ""},
    {"UnknownCommand", answer("mac=\"02:00:00:00:00:0A\" command=\"format\""), false, "command", "", 0, ""},
    {"AtTheSizeLimit", answerOfSize(kSearchMaxReplyBytes), true, "", "02:00:00:00:00:01", 0, ""},
    {"OneByteOverTheLimit", answerOfSize(kSearchMaxReplyBytes + 1), false, "too large", "", 0, ""},
    {"NotXml", "not xml at all", false, "not XML", "", 0, ""},
    {"Empty", "", false, "not XML", "", 0, ""},
    {"OtherRoot", "<searchRequest seq=\"1\"/>", false, "root", "", 0, ""},
    {"MacMissing", answer("ip=\"1\""), false, "mac", "", 0, ""},
    {"MacWithDashes", answer("mac=\"02-00-00-00-00-0A\""), false, "mac", "", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Common, SearchIntake, ::testing::ValuesIn(kIntakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(SearchDeviceBook, FoundChangedSameAndGoneAfterThreeSilentPasses)
{
    SearchDeviceBook book;
    const std::string a = answer("mac=\"02:00:00:00:00:0A\"", "<x>1</x>");
    const std::string b = answer("mac=\"02:00:00:00:00:0A\"", "<x>2</x>");
    EXPECT_EQ(book.answer("02:00:00:00:00:0A", a.data(), a.size(), 1), PINDLE_REPORT_FOUND);
    EXPECT_EQ(book.answer("02:00:00:00:00:0A", a.data(), a.size(), 1), 0) << "the same document";
    EXPECT_EQ(book.answer("02:00:00:00:00:0A", b.data(), b.size(), 2), PINDLE_REPORT_CHANGED);
    EXPECT_EQ(book.answer("02:00:00:00:00:0A", a.data(), a.size(), 2), PINDLE_REPORT_CHANGED) << "back again";
    book.markAllUnreported();
    EXPECT_EQ(book.answer("02:00:00:00:00:0A", a.data(), a.size(), 3), PINDLE_REPORT_FOUND);
    EXPECT_TRUE(book.endPass(5).empty());
    EXPECT_EQ(book.endPass(6), std::vector<std::string>{"02:00:00:00:00:0A"});
    EXPECT_EQ(book.size(), 0u);
}

TEST(SearchDeviceBook, AFloodOfForgedMacsStopsAtTheBound)
{
    SearchDeviceBook book;
    const std::string doc(kSearchMaxReplyBytes, 'x'); // the largest reply the intake lets through
    char mac[18];
    for (size_t i = 0; i < kSearchMaxDevices; ++i) {
        std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X", unsigned(i >> 16) & 255,
                      unsigned(i >> 8) & 255, unsigned(i) & 255);
        ASSERT_EQ(book.answer(mac, doc.data(), doc.size(), 1), PINDLE_REPORT_FOUND) << i;
    }
    EXPECT_TRUE(book.full());
    EXPECT_EQ(book.answer("02:FF:00:00:00:00", doc.data(), doc.size(), 1), 0)
        << "a new device beyond the bound";
    EXPECT_EQ(book.size(), kSearchMaxDevices);
    EXPECT_EQ(book.answer("02:00:00:00:00:05", "<y/>", 4, 1), PINDLE_REPORT_CHANGED) << "known ones go on";
}
