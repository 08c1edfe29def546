// The address rules of the network batch and the range walk of the manual search, as pure
// functions, and the boxes that checkIpMaskGateway shows.
#include "AppTestSupport.h"

#include "app/AddressRules.h"
#include "app/AppText.h"

#include "common/NetUtil.h"

#include "widgets/MsgBox.h"

#include "../support/NamedRows.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t net(const char* dotted)
{
    return static_cast<uint32_t>(inet_addr(dotted));
}

uint32_t host(const char* dotted)
{
    return ntohl(net(dotted));
}

// ---- the rules, in order ----

struct RuleRow
{
    const char* name;
    const char* ip;
    const char* mask;
    const char* gateway;
    const char* key; // null: every rule holds
    // The first octet of the refused address for a route fault, -1 for the other faults.
    int octet;
    // True when the fault is put to the user as a question and may be overruled, false when it is
    // a plain refusal.
    bool question;
};

void PrintTo(const RuleRow& row, std::ostream* os)
{
    *os << row.name;
}

class Rules : public ::testing::TestWithParam<RuleRow>
{};

TEST_P(Rules, FirstFailingRuleGivesItsKey)
{
    const RuleRow& row = GetParam();
    const zyn::AddressRuleFault fault = zyn::ipMaskGatewayFault(net(row.ip), net(row.mask), net(row.gateway));
    // For a passing row the octet and question columns are not compared.
    if (row.key == nullptr) {
        EXPECT_TRUE(fault.ok()) << fault.key;
        return;
    }
    ASSERT_FALSE(fault.ok());
    EXPECT_STREQ(fault.key, row.key);
    EXPECT_EQ(fault.octet, row.octet);
    EXPECT_EQ(fault.question, row.question);
}

const RuleRow kRuleRows[] = {
    {"Plain", "198.18.0.1", "255.255.255.0", "198.18.0.254", nullptr, -1, false},
    {"MaskAllOnes", "198.18.0.1", "255.255.255.255", "198.18.0.254", "IDCS_ERROR_MASK_NOT_CONTINE", -1,
     false},
    {"MaskOfThirtyOneBits", "198.18.0.2", "255.255.255.254", "198.18.0.3", "IDCS_ERROR_MASK_NOT_CONTINE", -1,
     false},
    {"MaskWithAGapBeforeTheHostPart", "10.255.0.255", "255.0.255.0", "10.255.0.1",
     "IDCS_ERROR_MASK_NOT_CONTINE", -1, false},
    {"MaskBeforeLoopback", "127.0.0.5", "255.0.255.0", "10.0.0.1", "IDCS_ERROR_MASK_NOT_CONTINE", -1, false},
    {"ThirtyBitsLeaveTwoHosts", "198.18.0.1", "255.255.255.252", "198.18.0.2", nullptr, -1, false},
    {"HostPartAllOnes", "198.18.0.255", "255.255.255.0", "198.18.0.254", "IDCS_ERROR_IP_MASK_ALL1", -1,
     false},
    {"HostPartAllZeros", "198.18.0.0", "255.255.255.0", "198.18.0.254", "IDCS_ERROR_IP_MASK_ALL0", -1, false},
    {"MaskZero", "198.18.0.1", "0.0.0.0", "198.18.0.254", "IDCS_ERROR_MASK_NOT_CONTINE", -1, false},
    {"MaskWithAGap", "198.18.0.1", "255.0.255.0", "198.18.0.254", "IDCS_ERROR_MASK_NOT_CONTINE", -1, false},
    {"LoopbackAddress", "127.0.0.5", "255.0.0.0", "10.0.0.1", "IDCS_ERROR_USE_LOOPBACK", -1, false},
    {"LoopbackGateway", "10.0.0.5", "255.0.0.0", "127.0.0.1", "IDCS_ERROR_USE_LOOPBACK", -1, false},
    {"MulticastAddress", "224.0.0.5", "255.255.255.0", "198.18.0.254", "IDCS_ERROR_IP_ROUTE_INVALID", 224,
     false},
    {"ZeroFirstOctet", "0.1.0.5", "255.255.255.0", "198.18.0.254", "IDCS_ERROR_IP_ROUTE_INVALID", 0, false},
    {"LastRoutableOctet", "223.0.0.5", "255.255.255.0", "223.0.0.1", nullptr, -1, false},
    {"GatewayZero", "198.18.0.1", "255.255.255.0", "0.0.0.0", "IDCS_ERROR_IP_ROUTE_INVALID", 0, false},
    {"GatewayAbove223", "198.18.0.1", "255.255.255.0", "240.0.0.1", "IDCS_ERROR_IP_ROUTE_INVALID", 240,
     false},
    {"DifferentSegment", "10.0.0.1", "255.255.255.0", "10.0.1.1", "IDCS_ERROR_DIFFERENT_SEGMENT", -1, true},
};
INSTANTIATE_TEST_SUITE_P(Table, Rules, ::testing::ValuesIn(kRuleRows), zyn::test::RowName());

TEST(MaskRule, OnesRunFromTheTopBitInHostOrder)
{
    EXPECT_TRUE(zyn::isContiguousMask(host("255.255.255.0")));
    EXPECT_TRUE(zyn::isContiguousMask(host("255.255.255.255")));
    EXPECT_TRUE(zyn::isContiguousMask(host("128.0.0.0")));
    EXPECT_FALSE(zyn::isContiguousMask(0));
    EXPECT_FALSE(zyn::isContiguousMask(host("255.0.255.0")));
}

// ---- the boxes ----

class RuleBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zyn::apptest::app();
        // The hook stands in for the real box: it records what would be shown and returns m_answer
        // at once, so nothing waits for a click. It captures the fixture, so TearDown has to
        // remove it before the fixture is destroyed.
        MsgBox::setHook(
            [this](MsgBox::Kind kind, const QString&, const QString& text, int buttons, QWidget*) {
                m_kinds.push_back(kind);
                m_texts.push_back(text);
                m_buttons.push_back(buttons);
                return m_answer;
            });
    }
    void TearDown() override { MsgBox::setHook({}); }

    int m_answer = MsgBox::Ok;
    std::vector<MsgBox::Kind> m_kinds;
    QStringList m_texts;
    std::vector<int> m_buttons;
};

TEST_F(RuleBoxes, ARouteFaultLeadsWithTheOctet)
{
    EXPECT_FALSE(checkIpMaskGateway(net("224.1.2.3"), net("255.255.255.0"), net("224.1.2.1")));
    ASSERT_EQ(m_texts.size(), 1);
    EXPECT_EQ(m_kinds.front(), MsgBox::Kind::Error);
    // The octet stands directly before the text with no separator, so any spacing has to come from
    // the translation.
    EXPECT_EQ(m_texts.front(), QStringLiteral("224") + zyn::translated("IDCS_ERROR_IP_ROUTE_INVALID"));
}

TEST_F(RuleBoxes, DifferentSegmentAsksAndOnlyYesGoesOn)
{
    const QHostAddress ip(QStringLiteral("10.0.0.1"));
    const QHostAddress mask(QStringLiteral("255.255.255.0"));
    const QHostAddress gateway(QStringLiteral("10.0.1.1"));
    // The answer is read when the box is asked for, so it can be changed between two calls. Yes
    // lets the values through and No refuses them, with one box for each call.
    m_answer = MsgBox::Yes;
    EXPECT_TRUE(checkIpMaskGatewayAddresses(ip, mask, gateway));
    m_answer = MsgBox::No;
    EXPECT_FALSE(checkIpMaskGatewayAddresses(ip, mask, gateway));
    ASSERT_EQ(m_texts.size(), 2);
    EXPECT_EQ(m_kinds.front(), MsgBox::Kind::Warning);
    EXPECT_EQ(m_buttons.front(), 25);
    EXPECT_EQ(m_texts.front(), zyn::translated("IDCS_ERROR_DIFFERENT_SEGMENT"));
}

TEST_F(RuleBoxes, GoodValuesShowNothing)
{
    EXPECT_TRUE(checkIpMaskGatewayAddresses(QHostAddress(QStringLiteral("198.18.0.1")),
                                            QHostAddress(QStringLiteral("255.255.255.0")),
                                            QHostAddress(QStringLiteral("198.18.0.254"))));
    EXPECT_TRUE(m_texts.isEmpty());
}

// ---- the walk ----

std::vector<uint32_t> walk(uint32_t start, uint32_t end)
{
    std::vector<uint32_t> seen;
    // The visitor returns true to continue. The limit lets at most ten addresses through, so a
    // faulty walk gives a wrong list instead of hanging the test.
    zyn::walkIpv4Range(start, end, [&seen](uint32_t a) {
        seen.push_back(a);
        return seen.size() < 10; // a walk that never ends stops here
    });
    return seen;
}

// Adding 1 to 0xFFFFFFFF wraps to 0 in 32 bits, so a plain loop up to and including this end would
// start over and not finish.
TEST(Walk, ARangeEndingAtTheLastAddressEnds)
{
    EXPECT_EQ(walk(host("255.255.255.254"), host("255.255.255.255")),
              (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu}));
}

TEST(Walk, StartEqualToEndGivesOneAndEndBelowStartNone)
{
    EXPECT_EQ(walk(5, 5), std::vector<uint32_t>{5});
    EXPECT_TRUE(walk(6, 5).empty());
    EXPECT_EQ(walk(0, 2), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(Walk, AVisitThatStopsEndsTheWalk)
{
    int calls = 0;
    // The address at which the visitor stops is counted too: the third call evaluates 3 < 3,
    // returns false, and the result is 3.
    EXPECT_EQ(zyn::walkIpv4Range(1, 100, [&calls](uint32_t) { return ++calls < 3; }), 3u);
    EXPECT_EQ(calls, 3);
}

// ---- the addresses a static batch hands out ----

struct HandOutRow
{
    const char* name;
    const char* start;
    const char* end;
    const char* mask;
    std::vector<std::string> given; // every address handed out, in order
};

void PrintTo(const HandOutRow& row, std::ostream* os)
{
    *os << row.name;
}

class HandOut : public ::testing::TestWithParam<HandOutRow>
{};

TEST_P(HandOut, PassesOverTheNetworkAndBroadcastAddressesOfTheMask)
{
    const HandOutRow& row = GetParam();
    uint64_t next = host(row.start);
    std::vector<std::string> given;
    while (const std::optional<uint32_t> address = zyn::nextHostAddress(next, host(row.end), host(row.mask)))
        given.push_back(zyn::ipv4Text(*address));
    EXPECT_EQ(given, row.given);
    // Asking again after the end still gives nothing, so a caller may repeat the call.
    EXPECT_FALSE(zyn::nextHostAddress(next, host(row.end), host(row.mask))) << "stays at the end";
}

const HandOutRow kHandOutRows[] = {
    {"AcrossASlash24Edge",
     "10.0.0.253",
     "10.0.1.1",
     "255.255.255.0",
     {"10.0.0.253", "10.0.0.254", "10.0.1.1"}},
    {"InsideASlash16", "10.0.0.254", "10.0.1.0", "255.255.0.0", {"10.0.0.254", "10.0.0.255", "10.0.1.0"}},
    {"OnlyEdges", "10.0.0.255", "10.0.1.0", "255.255.255.0", {}},
    {"Slash31HasNoEdges", "10.0.0.0", "10.0.0.1", "255.255.255.254", {"10.0.0.0", "10.0.0.1"}},
    {"Slash32HasNoEdges", "10.0.0.7", "10.0.0.7", "255.255.255.255", {"10.0.0.7"}},
    {"EndsAtTheLastAddress",
     "255.255.255.253",
     "255.255.255.255",
     "255.255.255.252",
     {"255.255.255.253", "255.255.255.254"}},
    {"EndBelowStart", "10.0.0.9", "10.0.0.8", "255.255.255.0", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, HandOut, ::testing::ValuesIn(kHandOutRows), zyn::test::RowName());

// ---- the range ----

struct RangeRow
{
    const char* name;
    const char* start;
    const char* end;
    size_t devices;
    const char* pc; // null: no adapter
    const char* key;
};

void PrintTo(const RangeRow& row, std::ostream* os)
{
    *os << row.name;
}

class Range : public ::testing::TestWithParam<RangeRow>
{};

TEST_P(Range, GivesItsFault)
{
    const RangeRow& row = GetParam();
    // A null text becomes an empty optional, which switches the conflict check off.
    const std::optional<uint32_t> pc = row.pc ? std::optional<uint32_t>(host(row.pc)) : std::nullopt;
    const char* fault = zyn::ipv4RangeFault(host(row.start), host(row.end), row.devices, pc);
    if (row.key == nullptr) {
        EXPECT_EQ(fault, nullptr) << fault;
    } else {
        EXPECT_STREQ(fault, row.key);
    }
}

const RangeRow kRangeRows[] = {
    {"ExactlyEnough", "198.18.0.1", "198.18.0.3", 3, "198.18.1.1", nullptr},
    {"OneFewer", "198.18.0.1", "198.18.0.2", 3, "198.18.1.1", "IDCS_IP_RANGE_OVER"},
    {"EndBelowStart", "198.18.0.3", "198.18.0.1", 1, nullptr, "IDCS_IP_RANGE_ERROR"},
    {"PcAtTheStart", "198.18.0.1", "198.18.0.9", 3, "198.18.0.1", "IDS_ConflictWithLocalIP"},
    {"PcAtTheEnd", "198.18.0.1", "198.18.0.9", 3, "198.18.0.9", "IDS_ConflictWithLocalIP"},
    {"PcJustOutside", "198.18.0.1", "198.18.0.9", 3, "198.18.0.10", nullptr},
    {"NoAdapter", "198.18.0.1", "198.18.0.9", 3, nullptr, nullptr},
    {"WholeSpaceCountsIn64Bits", "0.0.0.0", "255.255.255.255", 5, nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Table, Range, ::testing::ValuesIn(kRangeRows), zyn::test::RowName());

// ---- IPv6 and the seam ----

TEST(Ipv6, TheLastFourBytesCountAndTextsAreLowerCase)
{
    const QHostAddress start(QStringLiteral("2001:DB8::FFFF:FFFE"));
    EXPECT_EQ(zyn::ipv6Low32(start), 0xFFFFFFFEu);
    // The value replaces the last four bytes and is not added to them, so 3 placed into
    // 2001:db8::1 gives ::3 and not ::4.
    EXPECT_EQ(zyn::ipv6TextAt(start, 0xFFFFFFFFu), "2001:db8::ffff:ffff");
    EXPECT_EQ(zyn::ipv6TextAt(QHostAddress(QStringLiteral("2001:db8::1")), 3), "2001:db8::3");
    EXPECT_EQ(zyn::ipv6RangeFault(1, 3, 3), nullptr);
    EXPECT_STREQ(zyn::ipv6RangeFault(1, 2, 3), "IDCS_IP_RANGE_OVER");
    EXPECT_STREQ(zyn::ipv6RangeFault(3, 1, 1), "IDCS_IP_RANGE_ERROR");
}

TEST(Seam, PlacesThePcsAddressAndAnEmptyOneRestoresTheAdapters)
{
    // The probe fills in the address and returns whether there is one. Returning false, as the
    // next probe does, means a PC without an adapter and gives an empty optional.
    zyn::setAdapterIpProbe([](std::string& ip) {
        ip = "127.0.0.5";
        return true;
    });
    EXPECT_EQ(zyn::localAdapterIpv4(), std::optional<uint32_t>(host("127.0.0.5")));
    zyn::setAdapterIpProbe([](std::string&) { return false; });
    EXPECT_EQ(zyn::localAdapterIpv4(), std::nullopt);
    // The probe is shared by the whole process, so it is put back before the test ends; otherwise
    // later tests would see a PC without an adapter.
    zyn::setAdapterIpProbe({});
    std::string text;
    // The restored probe is compared with the real adapter only where the machine has one. On a
    // machine without one this last step checks nothing.
    if (zyn::firstAdapterIp(text)) {
        EXPECT_EQ(zyn::localAdapterIpv4(), zyn::ipv4Value(text));
    }
}

} // namespace
