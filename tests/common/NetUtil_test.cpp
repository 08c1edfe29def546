/*
 * Exercises the network helpers: MAC texts and numbers, IPv4 and IPv6 texts, the parsing of route
 * and resolver files, and the walk over the machine's adapters. The parsing tests work on fixed
 * texts and need no network. The adapter tests ask the real system, so a fixture turns on the
 * listing of the loopback adapter to have one known entry, and the helpers that return the first
 * adapter are compared with what the walk itself reports first.
 */
#include "common/NetUtil.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The first byte is zero so that a lost leading zero would show in both texts and numbers.
const unsigned char kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

TEST(NetUtilTest, FormatMac)
{
    EXPECT_EQ(zyn::formatMac(kMac, ':', false), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(zyn::formatMac(kMac, 0, true), "001a2b3c4d5e");
    EXPECT_EQ(zyn::formatMac(kMac, '-', true), "00-1a-2b-3c-4d-5e");
}

TEST(NetUtilTest, ParseMacTable)
{
    struct Case
    {
        const char* text;
        char separator;
        bool ok;
    };
    const Case cases[] = {
        {"00:1a:2b:3c:4d:5e", ':', true},
        {"00:1A:2B:3C:4D:5E", ':', true},
        {"001A2B3C4D5E", 0, true},
        {"00-1A-2B-3C-4D-5E", '-', true},
        {"00:1A:2B", ':', false},
        {"00:1A:2B:3C:4D:5E:", ':', false}, // trailing text
        {"00:1A:2B:3C:4D:5Ex", ':', false},
        {"-1:1A:2B:3C:4D:5E", ':', false}, // a sign is not a digit
        {"0:1A:2B:3C:4D:5E0", ':', false}, // single-digit field
        {"00:1A:2B:3C:4D:5G", ':', false},
        {"00-1A-2B-3C-4D-5E", ':', false}, // wrong separator
        {"00:1A:2B:3C:4D:5E", 0, false},
        {" 0:1A:2B:3C:4D:5E", ':', false},
        {"", ':', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The filling of nines makes a write visible: on failure the first byte must still be 9.
        unsigned char out[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(zyn::parseMac(c.text, out, c.separator), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::memcmp(out, kMac, 6), 0);
        } else {
            EXPECT_EQ(out[0], 9); // untouched
        }
    }
    unsigned char out[6];
    // This overload takes the separator before the buffer, and the loop above uses the other
    // order.
    EXPECT_TRUE(zyn::parseMac("00:1A:2B:3C:4D:5E", ':', out));
    EXPECT_EQ(std::memcmp(out, kMac, 6), 0);
}

// isMacText reads a MAC typed with its separators or without them, so it accepts texts that
// parseMac, which wants the one form, refuses: each row gives both answers.
struct MacTextRow
{
    const char* name;
    const char* text;
    char separator;
    bool looksLikeMac; // isMacText
    bool parses; // parseMac
};
// GoogleTest finds this function by its argument type and prints the row's name on failure instead
// of the bytes of the struct.
void PrintTo(const MacTextRow& row, std::ostream* os)
{
    *os << row.name;
}

class MacTextTable : public ::testing::TestWithParam<MacTextRow>
{};

TEST_P(MacTextTable, IsMacTextAndParseMac)
{
    const MacTextRow& row = GetParam();
    // Only the two answers are compared here; the bytes are checked by ParseMacTable.
    unsigned char out[6];
    EXPECT_EQ(zyn::isMacText(row.text, row.separator), row.looksLikeMac);
    EXPECT_EQ(zyn::parseMac(row.text, out, row.separator), row.parses);
}

// In the accepted rows the separators that are present come first and then stop for good.
// "00:1A:2B3C4D5E" passes that way, while "001A:2B3C4D5E" leaves the first one out and brings a
// later one, and is refused.
const MacTextRow kMacTextRows[] = {
    {"colons", "00:1A:2B:3C:4D:5E", ':', true, true},
    {"no separator wanted", "001a2b3c4d5e", 0, true, true},
    {"first separator out of place", "001A:2B3C4D5E", ':', false, false},
    {"eleven digits", "001A2B3C4D5", ':', false, false},
    {"seven fields", "00:1A:2B:3C:4D:5E:6F", ':', false, false},
    {"other separator", "00-1A-2B-3C-4D-5E", ':', false, false},
    {"doubled separator", "00:1A::2B3C4D5E", ':', false, false},
    // Disagreements: isMacText takes the separators as optional after any field.
    {"separators left out", "001A2B3C4D5E", ':', true, false},
    {"only the first separator", "00:1A2B3C4D5E", ':', true, false},
    {"separators stop halfway", "00:1A:2B3C4D5E", ':', true, false},
    {"last separator left out", "00:1A:2B:3C:4D5E", ':', true, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, MacTextTable, ::testing::ValuesIn(kMacTextRows), zyn::test::RowName());

TEST(NetUtilTest, MacNumbers)
{
    EXPECT_EQ(zyn::macToUint64(kMac), 0x001A2B3C4D5Eull);
    // Null gives 0, and so does a text that cannot be parsed further down. A caller cannot tell
    // this from the address 00:00:00:00:00:00.
    EXPECT_EQ(zyn::macToUint64(nullptr), 0u);
    unsigned char back[6];
    zyn::uint64ToMacBytes(0x001A2B3C4D5Eull, back);
    EXPECT_EQ(std::memcmp(back, kMac, 6), 0);
    EXPECT_EQ(zyn::macTextToUint64("00:1A:2B:3C:4D:5E", ':'), 0x001A2B3C4D5Eull);
    EXPECT_EQ(zyn::macTextToUint64("00:1A:2B", ':'), 0u);
    // The top byte of the 48 bits comes first in the text: FF, then EE, down to AA.
    EXPECT_EQ(zyn::uint64ToMacText(0xFFEEDDCCBBAAull, '.', true), "ff.ee.dd.cc.bb.aa");
}

TEST(NetUtilTest, AddressTextAndNumbers)
{
    in_addr v4{};
    inet_pton(AF_INET, "192.168.1.20", &v4);
    EXPECT_EQ(zyn::addressText(&v4, AF_INET), "192.168.1.20");
    in6_addr v6{};
    inet_pton(AF_INET6, "fe80::1", &v6);
    EXPECT_EQ(zyn::addressText(&v6, AF_INET6), "fe80::1");
    // A family that is neither IPv4 nor IPv6 gives an empty text.
    EXPECT_EQ(zyn::addressText(&v4, AF_UNIX), "");

    EXPECT_EQ(zyn::ipv4ToNumber("127.0.0.1", AF_INET), static_cast<int64_t>(htonl(0x7F000001)));
    // The 64-bit result keeps this address positive, so it stays apart from the -1 that reports a
    // failure.
    EXPECT_EQ(zyn::ipv4ToNumber("255.255.255.255", AF_INET), 0xFFFFFFFFll);
    EXPECT_EQ(zyn::ipv4ToNumber("1.2.3", AF_INET), -1);
    EXPECT_EQ(zyn::ipv4ToNumber("1.2.3.256", AF_INET), -1);
    EXPECT_EQ(zyn::ipv4ToNumber("127.0.0.1", AF_INET6), -1);

    EXPECT_TRUE(zyn::sameLeadingFields("192.168.1.20", "192.168.1.99", 3));
    EXPECT_FALSE(zyn::sameLeadingFields("192.168.1.20", "192.168.2.20", 3));
    // Equal texts are not enough: without a dot there is no leading field to compare, and "1.2"
    // below has too few fields for three.
    EXPECT_FALSE(zyn::sameLeadingFields("192", "192", 1));
    EXPECT_FALSE(zyn::sameLeadingFields("1.2", "1.2", 3));
}

TEST(NetUtilTest, RouteAndResolverTexts)
{
    // The layout is that of Linux's /proc/net/route, where an address is hexadecimal with its
    // bytes reversed: 0101A8C0 reads C0.A8.01.01 from the back, or 192.168.1.1. Flag bit 2 marks a
    // route through a gateway. The second eth0 row is no default route, wlan0 lacks the gateway
    // flag, and the last line has no fields, so only two rows compete.
    const std::string route =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0201A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t010010AC\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        "garbage line\n";
    const auto gateways = zyn::netdetail::defaultGateways(route);
    ASSERT_EQ(gateways.size(), 1u);
    // 0201A8C0 has metric 50 against 100 for 0101A8C0, so it wins although it comes later.
    EXPECT_EQ(gateways.at("eth0"), "192.168.1.2"); // lower metric wins

    // The IPv6 server is passed over, and the first IPv4 one is taken.
    EXPECT_EQ(zyn::netdetail::firstNameServer("# c\nsearch lan\nnameserver fe80::1\n"
                                              "nameserver 10.0.0.53\nnameserver 10.0.0.54\n"),
              "10.0.0.53");
    EXPECT_EQ(zyn::netdetail::firstNameServer("nameserver\n"), "");
}

// The loopback adapter is the one adapter every test machine has.
class LoopbackAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override { zyn::setLoopbackAdapterListed(true); }
    // Runs after a failed assertion too, so the setting does not leak into later tests.
    void TearDown() override { zyn::setLoopbackAdapterListed(false); }
};

TEST_F(LoopbackAdapterTest, LoopbackIsListedOnlyWhenAsked)
{
    // Without this flag the checks inside the callback would pass by never running.
    bool sawLoopback = false;
    ASSERT_TRUE(zyn::enumAdapters([&](const zyn::AdapterInfo& info) -> bool {
        if (info.adapterName == "lo" && !info.ipAddresses.empty()) {
            sawLoopback = true;
            EXPECT_EQ(info.description, "lo");
            EXPECT_GT(info.index, 0u);
            EXPECT_EQ(info.ipAddresses.front().ipAddress, "127.0.0.1");
            EXPECT_EQ(info.ipAddresses.front().ipMask, "255.0.0.0");
            EXPECT_EQ(info.gateway, "0.0.0.0");
        }
        // An adapter without an address is not handed to the callback, which is what lets other
        // code call front() on the list.
        EXPECT_FALSE(info.ipAddresses.empty()) << info.adapterName;
        return true;
    }));
    EXPECT_TRUE(sawLoopback);

    std::vector<std::string> ips;
    ASSERT_TRUE(zyn::allAdapterIps(ips, false));
    EXPECT_NE(std::find(ips.begin(), ips.end(), "127.0.0.1"), ips.end());
    for (const std::string& ip : ips)
        EXPECT_NE(ip, "0.0.0.0");

    zyn::setLoopbackAdapterListed(false);
    ASSERT_TRUE(zyn::enumAdapters([&](const zyn::AdapterInfo& info) {
        EXPECT_NE(info.adapterName, "lo");
        return true;
    }));
}

TEST_F(LoopbackAdapterTest, CallbackStopsTheWalkAndFirstAdapterHelpersAgree)
{
    int calls = 0;
    // Returning false ends the walk after one adapter, yet enumAdapters still returns true:
    // stopping early is no failure.
    ASSERT_TRUE(zyn::enumAdapters([&](const zyn::AdapterInfo&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);

    // The first adapter may be any, not just loopback, so the helpers are held to what this walk
    // finds.
    zyn::AdapterInfo first;
    zyn::enumAdapters([&](const zyn::AdapterInfo& info) {
        first = info;
        return false;
    });
    std::string ip = "unset";
    ASSERT_TRUE(zyn::firstAdapterIp(ip));
    EXPECT_EQ(ip, first.ipAddresses.front().ipAddress);
    unsigned char mac[6];
    ASSERT_TRUE(zyn::firstAdapterMac(mac));
    std::string macText, ip2, mask, gateway, dns;
    ASSERT_TRUE(zyn::firstAdapterInfo(macText, ip2, mask, gateway, dns));
    // firstAdapterInfo writes the MAC in upper case with colons.
    EXPECT_EQ(macText, zyn::formatMac(mac, ':', false));
    EXPECT_EQ(ip2, ip);
    EXPECT_EQ(mask, first.ipAddresses.front().ipMask);
    EXPECT_EQ(gateway, first.gateway);
}

} // namespace
