/*
 * Checks how a device's XML search answer becomes a `DeviceInfo`, and how the reports of the
 * search library change a `DeviceManager`. The first half feeds documents straight to
 * `parseSearchResult`: one full document, tables of rows for refused documents and single fields,
 * then the number readers alone. The second half goes through `searchCallback` with a registry
 * whose listeners write text lines into `events`, so each test compares what the registry
 * announced with what it holds. The last tests start the real search, which is why those two enter
 * a private network namespace and limit the search to `lo` first.
 */
#include "registry/DeviceManager.h"
#include "registry/SearchResult.h"

#include "RegistryTestEnv.h"
#include "platform/PindleSearch.h"
#include "protocol/SwlPublic.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using zyn::DeviceInfo;
using zyn::DeviceInfoPtr;
using zyn::DeviceManager;

namespace {

// Already in the upper-case colon form in which the registry keeps MACs, so it can be compared
// directly with a record's `mac`.
const char* const kResultMac = "AA:BB:CC:00:00:01";

// Values differ from the defaults wherever a default could hide a field that was not read: 8080
// and 9009 against the default ports 80 and 9008, `deviceActivated` 1 against the default -1. The
// two address items list `ip` and `mask` in opposite order, and `dns1` and `dns2` stand on either
// side of `ipAddr`, so reading by position instead of by name would show.
const std::string kFull = R"(<?xml version="1.0" encoding="utf-8"?>
<multicastSearchResult>
  <productInfo>
    <runningTime>3600</runningTime>
    <productSeries>Zyn_NVR</productSeries>
    <softwareVer>5.2.0</softwareVer>
    <devName>Hall &amp; door</devName>
    <softBuildDate>20240318</softBuildDate>
    <kernelVer>4.9.37</kernelVer>
    <hardwareVer>V1.0</hardwareVer>
    <deviceActivated>1</deviceActivated>
    <passwordLevel>3</passwordLevel>
    <productModel>NVR-8</productModel>
    <Manufacturery>ZE_DIVU</Manufacturery>
    <build>240318</build>
    <versionFlag>2</versionFlag>
    <bootTime>2020-01-02 03:04:05</bootTime>
  </productInfo>
  <port><httpPort>8080</httpPort><dataPort>9009</dataPort></port>
  <tcpIp>
    <dns1>127.0.0.53</dns1>
    <ipAddr>
      <item><mask>255.0.0.0</mask><ip>127.0.0.10</ip><route>127.0.0.1</route><dhcpSwitch>TRUE</dhcpSwitch></item>
      <item><ip>127.0.0.11</ip><mask>255.255.0.0</mask></item>
    </ipAddr>
    <dns2>127.0.0.54</dns2>
    <encryptType>md5</encryptType>
  </tcpIp>
</multicastSearchResult>)";

// `inner` goes in as raw XML, unescaped, so a row can pass entities, CDATA or nothing at all; the
// caller must keep it well formed.
std::string productInfo(const std::string& inner)
{
    return "<multicastSearchResult><productInfo>" + inner + "</productInfo></multicastSearchResult>";
}

std::string port(const std::string& inner)
{
    return "<multicastSearchResult><port>" + inner + "</port></multicastSearchResult>";
}

} // namespace

TEST(SearchResultTest, FullDocumentFillsEveryField)
{
    auto d = DeviceManager::parseSearchResult(kResultMac, kFull.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mac, kResultMac);
    EXPECT_EQ(d->ip1, "127.0.0.10");
    EXPECT_EQ(d->mask1, "255.0.0.0");
    EXPECT_EQ(d->gateway, "127.0.0.1");
    // The text is TRUE in capitals; a row further down shows that "yes" does not count as true.
    EXPECT_TRUE(d->dhcpSwitch);
    EXPECT_EQ(d->ip2, "127.0.0.11");
    EXPECT_EQ(d->mask2, "255.255.0.0");
    EXPECT_EQ(d->dns1, "127.0.0.53");
    EXPECT_EQ(d->dns2, "127.0.0.54");
    EXPECT_EQ(d->encryptType, "md5");
    EXPECT_EQ(d->dataPort, 9009);
    EXPECT_EQ(d->httpPort, 8080);
    EXPECT_EQ(d->productSeries, "Zyn_NVR");
    EXPECT_EQ(d->softwareVer, "5.2.0");
    EXPECT_EQ(d->devName, "Hall & door");
    EXPECT_EQ(d->softBuildDate, 20240318);
    EXPECT_EQ(d->kernelVer, "4.9.37");
    EXPECT_EQ(d->hardwareVer, "V1.0");
    // The flag is turned round on reading: the text 1 gives 0, other texts give 1, and a missing
    // element leaves -1.
    EXPECT_EQ(d->activated, 0);
    EXPECT_EQ(d->passwordLevel, 3);
    EXPECT_EQ(d->productModel, "NVR-8");
    EXPECT_EQ(d->Manufacturery, "ZE_DIVU");
    EXPECT_EQ(d->build, 240318);
    EXPECT_EQ(d->versionFlag, 2);
    EXPECT_EQ(d->bootTime, 1577930645); // 2020-01-02 03:04:05 CET
    EXPECT_EQ(d->runningTime, 3600);
    // The document has no element for this, so the value here is the default.
    EXPECT_EQ(d->https, false);
}

namespace {

// Documents that give no record at all.
struct NoRecordRow
{
    const char* name;
    // A plain pointer rather than a `std::string`, so that the null row can reach the parser as
    // null.
    const char* xml;
};

// googletest finds this through the row's namespace and prints the name; without it a failure
// would show the bytes of the struct.
void PrintTo(const NoRecordRow& row, std::ostream* os)
{
    *os << row.name;
}

const NoRecordRow kNoRecordRows[] = {
    {"null", nullptr},
    {"empty", ""},
    {"blanks", "   "},
    {"not xml", "not xml at all"},
    {"unclosed root", "<multicastSearchResult>"},
    {"other root", "<otherRoot><productInfo/></otherRoot>"},
    {"declaration only", "<?xml version=\"1.0\"?>"},
    {"root not at the top", "<wrap><multicastSearchResult/></wrap>"},
};

class SearchResultNoRecord : public ::testing::TestWithParam<NoRecordRow>
{};

} // namespace

TEST_P(SearchResultNoRecord, DocumentGivesNoRecord)
{
    // The MAC is a good one, so a null result can come only from the document.
    EXPECT_EQ(DeviceManager::parseSearchResult(kResultMac, GetParam().xml), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchResultNoRecord, ::testing::ValuesIn(kNoRecordRows),
                         zyn::test::RowName());

TEST(SearchResultTest, RootAloneGivesARecordOfDefaults)
{
    auto empty = DeviceManager::parseSearchResult(kResultMac, "<multicastSearchResult/>");
    ASSERT_NE(empty, nullptr) << "a root alone gives a record of defaults";
    DeviceInfo defaults(kResultMac);
    // Compares with a record built from the MAC alone, so a default that the parser sets
    // differently from the constructor shows up here.
    EXPECT_FALSE(empty->isDifferent(&defaults));
    // A null MAC does not prevent a record; it gives one whose `mac` is empty.
    EXPECT_EQ(DeviceManager::parseSearchResult(nullptr, "<multicastSearchResult/>")->mac, "");
}

namespace {

// How each field's text becomes a value; `check` holds for the record the document gives.
struct FieldRow
{
    const char* name;
    std::string xml;
    // Takes the finished record, so a row can test several fields together, such as both ports or
    // both addresses.
    std::function<bool(const DeviceInfo&)> check;
};

void PrintTo(const FieldRow& row, std::ostream* os)
{
    *os << row.name;
}

// Numbers are first clamped to 32 bits, then ports keep the low 16 bits: 65616 - 65536 = 80, and
// twenty nines clamp to 2147483647, whose low 16 bits are 65535. A port element without digits
// gives 0, while a missing one keeps its default. Boot times are read as Central European time
// with summer time: 12:00 on 1 July is 10:00 UTC, 1593597600. A time that cannot be read or does
// not fit 32 bits gives -1 and is not clamped, unlike `build` and `runningTime`.
const FieldRow kFieldRows[] = {
    {"httpPort low 16 bits", port("<httpPort>65616</httpPort>"), [](auto& d) { return d.httpPort == 80; }},
    {"httpPort no digits", port("<httpPort>abc</httpPort>"), [](auto& d) { return d.httpPort == 0; }},
    {"dataPort negative", port("<dataPort>-1</dataPort>"), [](auto& d) { return d.dataPort == 65535; }},
    {"dataPort saturated, then low 16 bits", port("<dataPort>99999999999999999999</dataPort>"),
     [](auto& d) { return d.dataPort == 65535; }},
    {"httpPort blank, sign, tail", port("<httpPort> +81x</httpPort>"),
     [](auto& d) { return d.httpPort == 81; }},
    {"ports missing keep defaults", port(""), [](auto& d) { return d.httpPort == 80 && d.dataPort == 9008; }},
    {"deviceActivated 1 gives 0", productInfo("<deviceActivated>1</deviceActivated>"),
     [](auto& d) { return d.activated == 0; }},
    {"deviceActivated 0 gives 1", productInfo("<deviceActivated>0</deviceActivated>"),
     [](auto& d) { return d.activated == 1; }},
    {"deviceActivated 2 gives 1", productInfo("<deviceActivated>2</deviceActivated>"),
     [](auto& d) { return d.activated == 1; }},
    {"deviceActivated true gives 1", productInfo("<deviceActivated>true</deviceActivated>"),
     [](auto& d) { return d.activated == 1; }},
    {"deviceActivated missing stays -1", productInfo(""), [](auto& d) { return d.activated == -1; }},
    {"build saturates low", productInfo("<build>-99999999999</build>"),
     [](auto& d) { return d.build == INT32_MIN; }},
    {"runningTime saturates high", productInfo("<runningTime>4294967296</runningTime>"),
     [](auto& d) { return d.runningTime == INT32_MAX; }},
    {"bootTime summer time", productInfo("<bootTime>2020-07-01 12:00:00</bootTime>"),
     [](auto& d) { return d.bootTime == 1593597600; }},
    {"bootTime no digits", productInfo("<bootTime>no time</bootTime>"),
     [](auto& d) { return d.bootTime == -1; }},
    {"bootTime beyond 32 bits", productInfo("<bootTime>2040-01-01 00:00:00</bootTime>"),
     [](auto& d) { return d.bootTime == -1; }},
    {"bootTime huge year", productInfo("<bootTime>99999999999999-01-01 00:00:00</bootTime>"),
     [](auto& d) { return d.bootTime == -1; }},
    {"ipAddr one item",
     "<multicastSearchResult><tcpIp><ipAddr><item><ip>127.0.0.5</ip><dhcpSwitch>yes</dhcpSwitch>"
     "</item></ipAddr></tcpIp></multicastSearchResult>",
     [](auto& d) { return d.ip1 == "127.0.0.5" && d.ip2.empty() && d.mask2.empty() && !d.dhcpSwitch; }},
    {"ipAddr items in document order",
     "<multicastSearchResult><tcpIp><ipAddr><other/><item><ip>a</ip></item><x/><item><ip>b</ip></item>"
     "</ipAddr></tcpIp></multicastSearchResult>",
     [](auto& d) { return d.ip1 == "a" && d.ip2 == "b"; }},
    {"first element of a name wins",
     "<multicastSearchResult><productInfo><devName>x</devName><devName>y</devName></productInfo>"
     "<productInfo><devName>z</devName></productInfo></multicastSearchResult>",
     [](auto& d) { return d.devName == "x"; }},
    {"attributes and nested elements carry no text",
     "<multicastSearchResult><productInfo devName=\"attr\"><devName><b>nested</b></devName></productInfo>"
     "</multicastSearchResult>",
     [](auto& d) { return d.devName.empty(); }},
    {"devName CDATA", productInfo("<devName><![CDATA[a<b]]></devName>"),
     [](auto& d) { return d.devName == "a<b"; }},
};

class SearchResultField : public ::testing::TestWithParam<FieldRow>
{};

} // namespace

TEST_P(SearchResultField, Conversion)
{
    auto d = DeviceManager::parseSearchResult(kResultMac, GetParam().xml.c_str());
    // Each row's document has the right root, so a missing record is a failure in itself, and
    // `check` needs one to look at.
    ASSERT_NE(d, nullptr);
    // `check` gives only a bool, so the document is printed to show which input failed.
    EXPECT_TRUE(GetParam().check(*d)) << GetParam().xml;
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchResultField, ::testing::ValuesIn(kFieldRows), zyn::test::RowName());

TEST(SearchResultTest, BootTimeDoesNotFollowTheProcessLocale)
{
    const std::string xml = productInfo("<bootTime>2020-01-02 03:04:05</bootTime>");
    const char* locales[] = {"de_DE.UTF-8", "tr_TR.UTF-8", "C"};
    for (const char* name : locales) {
        // `setlocale` gives null for a locale the machine lacks, which is then skipped; "C" exists
        // everywhere, so the loop body runs at least once.
        if (!std::setlocale(LC_ALL, name))
            continue;
        EXPECT_EQ(DeviceManager::parseSearchResult(kResultMac, xml.c_str())->bootTime, 1577930645) << name;
        EXPECT_EQ(zyn::searchResultInt(" 12"), 12) << name;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one. The checks in the loop are `EXPECT`, not `ASSERT`, so a failure still gets here.
    std::setlocale(LC_ALL, "C");
}

TEST(SearchResultTest, IntegerReader)
{
    EXPECT_EQ(zyn::searchResultInt(""), 0);
    EXPECT_EQ(zyn::searchResultInt("-"), 0);
    // Leading white space is skipped, a sign is taken, and reading stops at the first character
    // that is not a digit.
    EXPECT_EQ(zyn::searchResultInt("\t\n -12ab"), -12);
    EXPECT_EQ(zyn::searchResultInt("2147483647"), INT32_MAX);
    // One above the largest value clamps to it instead of wrapping to a negative number; the line
    // before shows that the limit itself is read exactly.
    EXPECT_EQ(zyn::searchResultInt("2147483648"), INT32_MAX);
    EXPECT_EQ(zyn::searchResultInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(zyn::searchResultInt(std::string(10000, '9')), INT32_MAX);
    EXPECT_EQ(zyn::searchResultInt("1 2"), 1);
    // 65536 is 0x10000, so its low 16 bits are 0.
    EXPECT_EQ(zyn::searchResultPort("65536"), 0);
}

// ---- the report dispatch ---------------------------------------------------------------------

namespace {

// googletest builds a new fixture for each test, so the registry and `events` start empty.
// `events` has no lock and the tests read it right after `report`, so they rely on the listeners
// having run on the calling thread before `searchCallback` returns.
class SearchReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::clearProgramSettings();
        reg.setAddedListener([this](const DeviceInfoPtr& d) { events.push_back("added " + d->mac); })
            .setChangedListener([this](const DeviceInfoPtr&, const DeviceInfoPtr& d) {
                events.push_back("changed " + d->mac);
            })
            .setRemovedListener([this](const DeviceInfoPtr& d) { events.push_back("removed " + d->mac); })
            .setSetReplyListener([this](const DeviceInfoPtr& d, int type) {
                // The record is null when the reply's document gives none, so it must be tested
                // before its `mac` is read.
                events.push_back("reply " + std::to_string(type) + " " + (d ? d->mac : "null"));
            });
    }

    // `mac` stays a pointer so that a null MAC can be reported; `xml` cannot be null here, only
    // empty.
    void report(const char* mac, int type, const std::string& xml)
    {
        DeviceManager::searchCallback(mac, type, xml.c_str(), &reg);
    }

    DeviceManager reg;
    std::vector<std::string> events;
};

} // namespace

TEST_F(SearchReportTest, ResultsAddChangeAndRemove)
{
    // Reported in lower case and announced in upper case: both spellings mean one device, which
    // the later reports in either case depend on.
    report("aa:bb:cc:00:00:01", PINDLE_REPORT_FOUND, kFull);
    ASSERT_EQ(events, std::vector<std::string>{"added AA:BB:CC:00:00:01"});
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:01")->mac, "AA:BB:CC:00:00:01");
    report("AA:BB:CC:00:00:01", PINDLE_REPORT_CHANGED, kFull);
    // A change report with the same content is not announced; the only event is still the first
    // "added".
    EXPECT_EQ(events.size(), 1u);
    // This document names only `devName`, so the new record differs from the stored one and the
    // change is announced.
    report("AA:BB:CC:00:00:01", PINDLE_REPORT_CHANGED, productInfo("<devName>other</devName>"));
    EXPECT_EQ(events.back(), "changed AA:BB:CC:00:00:01");
    // Removal goes by the MAC alone; the empty document does not matter.
    report("aa:bb:cc:00:00:01", PINDLE_REPORT_GONE, "");
    EXPECT_EQ(events.back(), "removed AA:BB:CC:00:00:01");
    EXPECT_EQ(reg.getDeviceCount(), 0u);
}

TEST_F(SearchReportTest, ReportsThatChangeNothing)
{
    report(kResultMac, PINDLE_REPORT_FOUND, kFull);
    events.clear();
    // A found report whose document gives no record adds nothing, whether the text is empty or has
    // another root.
    report("AA:BB:CC:00:00:02", PINDLE_REPORT_FOUND, "");
    report("AA:BB:CC:00:00:02", PINDLE_REPORT_FOUND, "<other/>");
    // These types leave the known device alone, with or without a usable document.
    report(kResultMac, 4, "");
    report(kResultMac, 9999, "");
    report(kResultMac, 0, kFull);
    report(kResultMac, -1, kFull);
    DeviceManager::searchCallback(kResultMac, PINDLE_REPORT_GONE, "", nullptr); // no registry: nothing
    EXPECT_TRUE(events.empty());
    // Still one: the second MAC was not added and the first was not lost.
    EXPECT_EQ(reg.getDeviceCount(), 1u);
}

namespace {

// MAC texts that are not the library's form: the report is dropped, whatever its type.
struct BadMacRow
{
    const char* name;
    const char* mac;
};

void PrintTo(const BadMacRow& row, std::ostream* os)
{
    *os << row.name;
}

// The accepted form is six pairs of hex digits parted by colons, and the whole text must match:
// blanks or line breaks around it are refused, not trimmed.
const BadMacRow kBadMacRows[] = {
    {"null", nullptr},
    {"empty", ""},
    {"five pairs", "AA:BB:CC:00:00"},
    {"trailing colon", "AA:BB:CC:00:00:01:"},
    {"dashes", "AA-BB-CC-00-00-01"},
    {"no separators", "AABBCC000001"},
    {"not hex", "AA:BB:CC:00:00:0G"},
    {"three digits in a pair", "AA:BB:CC:00:00:001"},
    {"leading blank", " AA:BB:CC:00:00:01"},
    {"trailing line break", "AA:BB:CC:00:00:01\n"},
};

// Uses `WithParamInterface` because `TestWithParam` is itself a `::testing::Test`, and
// `SearchReportTest` already brings that base in; two of them would be ambiguous.
class SearchReportBadMac : public SearchReportTest, public ::testing::WithParamInterface<BadMacRow>
{};

} // namespace

TEST_P(SearchReportBadMac, IsDropped)
{
    report(GetParam().mac, PINDLE_REPORT_FOUND, kFull);
    // The reply takes the other path, to the set-reply listener, which is called even when a
    // document cannot be read. A bad MAC has to stop it before that.
    report(GetParam().mac, PINDLE_REPORT_RESTORE_REPLY, kFull);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(reg.getDeviceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchReportBadMac, ::testing::ValuesIn(kBadMacRows), zyn::test::RowName());

TEST_F(SearchReportTest, ManualModeDropsEveryReport)
{
    // Adds a device before manual mode begins, so that the later gone report has something it
    // could wrongly remove.
    report(kResultMac, PINDLE_REPORT_FOUND, kFull);
    events.clear();
    reg.setManualMode(1);
    for (int type : {PINDLE_REPORT_FOUND, PINDLE_REPORT_GONE, PINDLE_REPORT_CHANGED,
                     PINDLE_REPORT_RESTORE_REPLY, PINDLE_REPORT_SETIP_REPLY, PINDLE_REPORT_TELNET_REPLY})
        report("AA:BB:CC:00:00:02", type, kFull);
    report(kResultMac, PINDLE_REPORT_GONE, "");
    EXPECT_TRUE(events.empty());
    reg.setManualMode(0);
    EXPECT_EQ(reg.getDeviceCount(), 1u);
    // The device counted above does not appear in `table(true)`.
    EXPECT_EQ(reg.table(true).size(), 0u);
}

TEST_F(SearchReportTest, SetCommandRepliesGoToTheSetReplyFunction)
{
    // The device is not in the registry, yet its reply is passed on, with the MAC in upper case.
    report("aa:bb:cc:00:00:05", PINDLE_REPORT_RESTORE_REPLY, kFull);
    // A document that does not parse still reaches the listener, with a null record, so the caller
    // learns that the command was answered.
    report(kResultMac, PINDLE_REPORT_TELNET_REPLY, "<bad");
    EXPECT_EQ(events, (std::vector<std::string>{"reply 10001 AA:BB:CC:00:00:05", "reply 10003 null"}));
    // A reply does not add its device, even when it carries a full document.
    EXPECT_EQ(reg.getDeviceCount(), 0u);
}

// Starting the library opens sockets: only inside a private network namespace.
TEST(SearchDriverTest, StopSearchIsSafeWithoutStartAndTwice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::platform::setSearchInterfaces({"lo"});
    DeviceManager reg;
    reg.stopSearch();
    EXPECT_FALSE(reg.isSearchStarted());
    // Taken as a base because the count belongs to the library, not to this registry; the checks
    // below look only at the difference.
    const unsigned before = SWL_InitCount();
    reg.setAutoSearchInterval(0);
    EXPECT_TRUE(reg.startSearch());
    EXPECT_TRUE(reg.isSearchStarted());
    EXPECT_EQ(SWL_InitCount(), before + 1);
    reg.stopSearch();
    // The second stop must not release the library again, or the count would end below `before`.
    reg.stopSearch();
    EXPECT_FALSE(reg.isSearchStarted());
    EXPECT_EQ(SWL_InitCount(), before);
}

// With an interval of 0, switching automatic search on is refused while switching it off still
// succeeds; `startSearch` does not need an interval, as the test above shows.
TEST(SearchDriverTest, AutoSearchNeedsAnInterval)
{
    DeviceManager reg;
    EXPECT_EQ(reg.autoSearchInterval(), 5);
    reg.setAutoSearchInterval(0);
    EXPECT_FALSE(reg.enableAutoSearch(true));
    EXPECT_TRUE(reg.enableAutoSearch(false));
}

// The process-wide registry left searching at exit: the exit path stops it while the library,
// the logger and the settings it reads are still there.
TEST(SearchDriverTest, ProcessRegistryExitsCleanlyWhileSearching)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::platform::setSearchInterfaces({"lo"});
    // The "threadsafe" style runs the test binary anew for the child instead of only forking, so
    // the child does not start from a copy of a process whose other threads are gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes tell the failures apart: 2 when `instance()` gives two objects, 3 when the
    // reported device was not stored. `_Exit` skips exit handlers and static destructors, so those
    // codes come through unchanged, whereas `std::exit(0)` runs them, and that is the path under
    // test. A crash during it ends the child by a signal, which does not match
    // `ExitedWithCode(0)`.
    EXPECT_EXIT(
        {
            DeviceManager& reg = DeviceManager::instance();
            if (&reg != &DeviceManager::instance())
                std::_Exit(2);
            reg.setAutoSearchInterval(1).setAddedListener([](const DeviceInfoPtr&) {});
            reg.startSearch();
            DeviceManager::searchCallback(kResultMac, PINDLE_REPORT_FOUND, kFull.c_str(), &reg);
            if (reg.getDeviceCount() != 1)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
